#include "serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace termcmd::sim {
namespace {

std::string Reason() {
    return std::strerror(errno);
}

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

}  // namespace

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
    ptySlave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (ptySlave_ < 0 || tcgetattr(ptySlave_, &tio) != 0 ||
        (MakeRaw(tio), tcsetattr(ptySlave_, TCSANOW, &tio)) != 0 ||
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
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw ConfigError(what + "cannot open: " + Reason());
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
        std::string reason = Reason();
        close(fd_);
        fd_ = -1;
        throw ConfigError(what + "not a serial line: " + reason);
    }
    saved_ = tio;
    MakeRaw(tio);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        std::string reason = Reason();
        close(fd_);
        fd_ = -1;
        throw ConfigError(what + "cannot set raw mode: " + reason);
    }
    restore_ = true;
}

void SerialLine::inject(const std::string& bytes) {
    input_.insert(input_.end(), bytes.begin(), bytes.end());
}

uint16_t SerialLine::read(char* buffer, uint16_t wanted, uint16_t& got) {
    got = 0;
    if (failed_) return HOST_STATUS_NO_SERVICE;
    while (got < wanted && !input_.empty()) {
        buffer[got++] = input_.front();
        input_.pop_front();
    }
    if (got < wanted && fd_ >= 0 && !gone_) {
        ssize_t n = ::read(fd_, buffer + got, wanted - got);
        if (n > 0)
            got = uint16_t(got + n);
        else if (n < 0 && !WouldBlock(errno) && got == 0)
            return HOST_STATUS_NO_SERVICE;
        // A quiet line and one that has hung up both read nothing: poll() tells.
        if (n == 0 && got == 0) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) polled(p.revents);
        }
    }
    if (got == 0 && gone_) return HOST_STATUS_NO_SERVICE;
    return got > 0 ? HOST_STATUS_OK : HOST_STATUS_NOT_READY;
}

void SerialLine::flush() {
    while (!pending_.empty() && fd_ >= 0) {
        ssize_t n = ::write(fd_, pending_.data(), pending_.size());
        if (n <= 0) return;
        pending_.erase(0, size_t(n));
    }
}

uint16_t SerialLine::write(const char* data, uint16_t count, uint16_t& taken) {
    taken = 0;
    if (failed_ || gone_) return HOST_STATUS_NO_SERVICE;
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

uint16_t SerialLine::setCodes(const PortCodes& codes) {
    if (failed_ || !ValidPortCodes(codes)) return HOST_STATUS_NO_SERVICE;
    if (kind_ != SerialKind::Device) {
        codes_ = codes;
        return HOST_STATUS_OK;
    }
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0 || !ApplyPortCodes(codes, tio)) return HOST_STATUS_NO_SERVICE;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return HOST_STATUS_NO_SERVICE;
    // tcsetattr succeeds when any part of the change was made: the device
    // must now report every code asked for.
    termios now{};
    if (tcgetattr(fd_, &now) != 0 || PortCodesFromTermios(now) != codes)
        return HOST_STATUS_NO_SERVICE;
    return HOST_STATUS_OK;
}

uint16_t SerialLine::getCodes(PortCodes& codes) const {
    if (failed_) return HOST_STATUS_NO_SERVICE;
    if (kind_ != SerialKind::Device) {
        codes = codes_;
        return HOST_STATUS_OK;
    }
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return HOST_STATUS_NO_SERVICE;
    codes = PortCodesFromTermios(tio);
    return HOST_STATUS_OK;
}

bool SerialLine::readable() const {
    if (!input_.empty()) return true;
    if (fd_ < 0 || failed_ || gone_) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && polled(p.revents);
}

bool SerialLine::polled(short revents) const {
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) gone_ = true;
    return !gone_ && (revents & POLLIN);
}

bool SerialLine::receive() {
    if (!canReceive()) return false;
    bool came = false;
    char buffer[512];
    while (input_.size() < kReceiveHeld) {
        ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, kReceiveHeld - input_.size()));
        if (n <= 0) break;
        input_.insert(input_.end(), buffer, buffer + n);
        came = true;
    }
    return came;
}

bool SerialLine::canReceive() const {
    return fd_ >= 0 && !failed_ && !gone_ && input_.size() < kReceiveHeld;
}

}  // namespace termcmd::sim
