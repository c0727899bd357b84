/*
 * Carries the bytes of two serial ports between the terminal and a pty, a real device, a script or
 * a loopback. Received bytes collect in input_, filled by take() after a poll or by inject(), and
 * read() hands them out in order; write() sends a block and leaves any unsent tail in pending_ for
 * flush(). Port codes are applied to the live line's termios and read back to see what it really
 * holds. When a device hangs up its descriptor is closed, calls are refused, and retry() opens the
 * path again at most once a second with the settings last in force.
 */
#include "serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace termcmd::sim {
namespace {

// Reads errno, so it has to be called before a close() or another system call can overwrite it.
std::string Reason() {
    return std::strerror(errno);
}

// EINTR counts too: an interrupted transfer moved nothing and can be tried again later, so it is
// no failure of the line.
bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Raw byte transfer: no echo, no line editing, no translation, reads that
// never wait.
void MakeRaw(termios& tio) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

// poll() reports these three whether or not they were asked for, so waiting for POLLIN alone still
// notices a hang-up.
constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

// The codes of `wanted` that `held` lacks, by name: "7 data bits, parity even".
std::string Missing(const PortCodes& wanted, const PortCodes& held) {
    static const char* const kParity[] = {"no parity", "parity odd", "parity even"};
    std::string names;
    // A field read back from a device that holds no code of the table is
    // not asked for again.
    auto differs = [](uint8_t want, uint8_t have) { return want != kUnknownCode && want != have; };
    auto add = [&names](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
    if (differs(wanted.dataBits, held.dataBits))
        add(std::to_string(wanted.dataBits + 5) + " data bits");
    // The parity code is the index into kParity; differs() has already ruled out kUnknownCode,
    // which has no entry there.
    if (differs(wanted.parity, held.parity)) add(kParity[wanted.parity]);
    if (differs(wanted.stopBits, held.stopBits))
        add(wanted.stopBits == 1 ? "1 stop bit" : "2 stop bits");
    if (differs(wanted.baud, held.baud)) add(std::to_string(BaudOfCode(wanted.baud)) + " baud");
    return names;
}

// Two ports given one device would each take bytes the other expects.
void CheckDistinctDevices(const std::array<SerialConfig, 2>& configs) {
    if (configs[0].kind != SerialKind::Device || configs[1].kind != SerialKind::Device) return;
    const std::string& first = configs[0].devicePath;
    const std::string& second = configs[1].devicePath;
    struct stat a {
    }, b{};
    bool same = first == second;
    // The inode comparison catches links to one node, the st_rdev comparison two separate nodes of
    // one character device. If either path cannot be examined they count as different, and opening
    // them reports the error.
    if (!same && stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0)
        same = (a.st_dev == b.st_dev && a.st_ino == b.st_ino) ||
               (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev);
    if (same)
        throw ConfigError("serial port 2: " + second + " is the device of serial port 1 (" + first +
                          "); each port needs a line of its own");
}

}  // namespace

// The check runs before either port is opened. If port 2 then throws, port 1 is destroyed on the
// way out, which puts its device's settings back.
SerialLines OpenSerialLines(const std::array<SerialConfig, 2>& configs) {
    CheckDistinctDevices(configs);
    return {std::make_unique<SerialLine>(1, configs[0]),
            std::make_unique<SerialLine>(2, configs[1])};
}

// A throw from here skips the destructor, so openPty() and openDevice() close their own
// descriptors before throwing. The configured codes are applied to a pty; a device gets only raw
// mode and keeps its speed.
SerialLine::SerialLine(int port, const SerialConfig& config)
    : port_(port), kind_(config.kind), devicePath_(config.devicePath), codes_(config.settings) {
    if (!ValidPortCodes(codes_))
        throw ConfigError("serial port " + std::to_string(port) +
                          ": initial settings hold a code outside the table");
    if (kind_ == SerialKind::Pty) openPty();
    if (kind_ == SerialKind::Device) openDevice(config.devicePath);
    if (kind_ == SerialKind::Scripted) inject(config.script);
}

void SerialLine::restoreDevice() const {
    if (fd_ >= 0 && restore_) tcsetattr(fd_, TCSANOW, &saved_);
}

// The settings go back first, since that needs the descriptor still open.
SerialLine::~SerialLine() {
    restoreDevice();
    if (fd_ >= 0) close(fd_);
    if (ptySlave_ >= 0) close(ptySlave_);
}

void SerialLine::openPty() {
    const std::string what = "serial port " + std::to_string(port_) + ": pty: ";
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw ConfigError(what + "posix_openpt: " + Reason());
    char name[256];
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0 || ptsname_r(fd_, name, sizeof name) != 0) {
        std::string reason = Reason();
        close(fd_);
        fd_ = -1;
        throw ConfigError(what + reason);
    }
    ptyPath_ = name;
    // The slave side stays open for the whole life of the line: it is where the settings are
    // applied, and it keeps the master from reporting a hang-up whenever no other program has the
    // pty open.
    ptySlave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    // Only the result of tcsetattr, last in the comma expression, is compared with 0. MakeRaw has
    // to precede ApplyPortCodes because cfmakeraw resets the line to 8 data bits without parity.
    if (ptySlave_ < 0 || tcgetattr(ptySlave_, &tio) != 0 ||
        (MakeRaw(tio), ApplyPortCodes(codes_, tio), tcsetattr(ptySlave_, TCSANOW, &tio)) != 0 ||
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK) != 0) {
        std::string reason = Reason();
        if (ptySlave_ >= 0) close(ptySlave_);
        close(fd_);
        fd_ = ptySlave_ = -1;
        throw ConfigError(what + ptyPath_ + ": " + reason);
    }
}

void SerialLine::openDevice(const std::string& path) {
    const std::string what = "serial port " + std::to_string(port_) + ": " + path + ": ";
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the controlling terminal of the process.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw ConfigError(what + "cannot open: " + Reason());
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
        std::string reason = Reason();
        close(fd_);
        fd_ = -1;
        throw ConfigError(what + "not a serial line: " + reason);
    }
    // Copied before raw mode is set, so that restoreDevice() can return the device as it was
    // found.
    saved_ = tio;
    MakeRaw(tio);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        std::string reason = Reason();
        close(fd_);
        fd_ = -1;
        throw ConfigError(what + "cannot set raw mode: " + reason);
    }
    restore_ = true;
    // What the device holds after the change, not what was asked; retry() applies this to the
    // device when it comes back.
    tcgetattr(fd_, &inForce_);
    // Bytes that waited on the device before the run are not its input.
    tcflush(fd_, TCIFLUSH);
}

void SerialLine::inject(const std::string& bytes) {
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    if (received_ && !bytes.empty()) received_(bytes);
}

uint16_t SerialLine::read(char* buffer, uint16_t wanted, uint16_t& got) {
    got = 0;
    if (failed_) return HOST_STATUS_NO_SERVICE;
    while (got < wanted && !input_.empty()) {
        buffer[got++] = input_.front();
        input_.pop_front();
    }
    // Bytes received before a hang-up are still delivered; the refusal comes only once input_ is
    // empty.
    if (got > 0) return HOST_STATUS_OK;
    if (gone_) return refused();
    return HOST_STATUS_NOT_READY;
}

void SerialLine::flush() {
    while (!pending_.empty() && fd_ >= 0) {
        ssize_t n = ::write(fd_, pending_.data(), pending_.size());
        // Whatever the kernel does not take now stays in pending_ for the next flush. An error
        // ends the loop as well and is not reported here.
        if (n <= 0) return;
        pending_.erase(0, size_t(n));
    }
}

// A block is accepted whole or not at all. If the kernel takes 60 of 100 bytes, the other 40 go to
// pending_ and taken is 100; the next write answers HOST_STATUS_NOT_READY until those 40 are out,
// which keeps blocks in order.
uint16_t SerialLine::write(const char* data, uint16_t count, uint16_t& taken) {
    taken = 0;
    if (failed_) return HOST_STATUS_NO_SERVICE;
    if (gone_) return refused();
    if (kind_ == SerialKind::Loopback) inject(std::string(data, count));
    if (fd_ >= 0 && count > 0) {
        flush();
        if (!pending_.empty()) return HOST_STATUS_NOT_READY;
        ssize_t n = ::write(fd_, data, count);
        if (n < 0) {
            if (!WouldBlock(errno)) return HOST_STATUS_NO_SERVICE;
            return HOST_STATUS_NOT_READY;
        }
        if (n == 0) return HOST_STATUS_NOT_READY;
        pending_.assign(data + n, size_t(count - n));
    }
    if (keepRecords_) sent_.append(data, count);
    taken = count;
    return HOST_STATUS_OK;
}

int SerialLine::settingsFd() const {
    if (kind_ == SerialKind::Device) return fd_;
    return kind_ == SerialKind::Pty ? ptySlave_ : -1;
}

uint16_t SerialLine::setCodes(const PortCodes& codes) {
    if (failed_ || !ValidPortCodes(codes)) return HOST_STATUS_NO_SERVICE;
    if (!live()) {
        codes_ = codes;
        return HOST_STATUS_OK;
    }
    if (gone_) return refused();
    const int fd = settingsFd();
    termios tio{};
    // Starting from the line's present termios keeps the raw mode flags; only the port codes
    // change.
    if (tcgetattr(fd, &tio) != 0 || !ApplyPortCodes(codes, tio)) return HOST_STATUS_NO_SERVICE;
    const bool set = tcsetattr(fd, TCSANOW, &tio) == 0;
    // Kept now, because the tcgetattr below may change errno.
    const std::string reason = set ? std::string() : Reason();
    // tcsetattr succeeds when any part of the change was made (a pty keeps
    // 8 data bits and no parity whatever it is asked): the line must now
    // hold every code asked for.
    if (tcgetattr(fd, &inForce_) != 0) return HOST_STATUS_NO_SERVICE;
    // For example, 7 data bits (code 2) asked of a pty that stays at 8 gives "7 data bits", a
    // NotTaken notice and HOST_STATUS_NO_SERVICE, although tcsetattr succeeded.
    std::string missing = Missing(codes, PortCodesFromTermios(inForce_));
    if (missing.empty() && set) return HOST_STATUS_OK;
    notify(SerialLineNotice::Kind::NotTaken, 0,
           missing.empty() ? "the settings (" + reason + ")" : missing);
    return HOST_STATUS_NO_SERVICE;
}

uint16_t SerialLine::getCodes(PortCodes& codes) const {
    if (failed_) return HOST_STATUS_NO_SERVICE;
    if (!live()) {
        codes = codes_;
        return HOST_STATUS_OK;
    }
    termios tio{};
    const int fd = settingsFd();
    // A device that hung up has no descriptor, so its settings cannot be read until it returns.
    if (fd < 0 || tcgetattr(fd, &tio) != 0) return HOST_STATUS_NO_SERVICE;
    codes = PortCodesFromTermios(tio);
    return HOST_STATUS_OK;
}

// Waiting bytes are read before a hang-up is acted on, because hangUp() closes a device and its
// last bytes would be lost. The result tells the scheduler whether new input was stored, which
// ends a wait for new input.
bool SerialLine::take(short revents) {
    std::string stored;
    uint64_t over = 0;
    if (revents & POLLIN) {
        // A sender that never pauses is read for a while and then left to
        // the next drain, so that the terminal goes on meanwhile.
        char buffer[4096];
        for (size_t taken = 0; taken < 2 * kReceiveHeld;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                // A real read error joins the hang-up bits, so it is handled at the end like one
                // that poll() reported.
                if (n < 0 && !WouldBlock(errno)) revents |= POLLERR;
                break;
            }
            taken += size_t(n);
            // With room for 10 bytes and 25 read, 10 are stored and 15 are dropped and counted for
            // the Overflow notice.
            size_t fit = std::min(size_t(n), kReceiveHeld - input_.size());
            input_.insert(input_.end(), buffer, buffer + fit);
            stored.append(buffer, fit);
            over += size_t(n) - fit;
        }
    }
    if (received_ && !stored.empty()) received_(stored);
    if (over > 0) notify(SerialLineNotice::Kind::Overflow, over);
    if (revents & kHungUp) hangUp();
    return !stored.empty();
}

void SerialLine::hangUp() {
    gone_ = true;
    // Each hang-up allows one new Refused notice.
    refusalTold_ = false;
    pending_.clear();  // the rest of a block for a far side that is gone
    if (kind_ == SerialKind::Device) {
        close(fd_);
        fd_ = -1;
        restore_ = false;
        nextRetry_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    notify(SerialLineNotice::Kind::HungUp);
}

void SerialLine::retry() {
    if (!awaitsReturn()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextRetry_) return;
    // Set before the attempt, so a failed one also waits a full second; the scheduler shortens its
    // sleep to this instant.
    nextRetry_ = now + std::chrono::seconds(1);
    int fd = open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    termios before{};
    pollfd p{fd, POLLIN, 0};
    // A path that is there while its far side is still away hangs up at once.
    if (tcgetattr(fd, &before) != 0 || tcsetattr(fd, TCSANOW, &inForce_) != 0 ||
        (poll(&p, 1, 0) > 0 && (p.revents & kHungUp))) {
        close(fd);
        return;
    }
    tcflush(fd, TCIFLUSH);
    fd_ = fd;
    // No member changes until every check has passed, so a failed attempt leaves the line gone.
    // The settings found on the returned device become the ones restored at the end.
    saved_ = before;
    restore_ = true;
    gone_ = false;
    notify(SerialLineNotice::Kind::Returned);
    termios held{};
    if (tcgetattr(fd_, &held) != 0) return;
    std::string missing = Missing(PortCodesFromTermios(inForce_), PortCodesFromTermios(held));
    if (!missing.empty()) notify(SerialLineNotice::Kind::NotTaken, 0, missing);
}

// Every refused call gets the status, but only the first after a hang-up sends a notice, so a
// module that keeps trying does not flood the listener.
uint16_t SerialLine::refused() {
    if (!refusalTold_) notify(SerialLineNotice::Kind::Refused);
    refusalTold_ = true;
    return HOST_STATUS_NO_SERVICE;
}

void SerialLine::notify(SerialLineNotice::Kind kind, uint64_t count, std::string detail) {
    if (report_) report_(SerialLineNotice{kind, port_, 0, count, std::move(detail)});
}

}  // namespace termcmd::sim
