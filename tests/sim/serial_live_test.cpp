// Live lines (a pty, a device): bytes are taken in as they come and never
// lost unseen, stale input is dropped at open, a device that hangs up is
// told and opened again when it returns, one device cannot serve both
// ports, and settings a line does not take are named.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <vector>

#include "../support/socat_pair.h"
#include "serial_support.h"

namespace termcmd::sim::test {
namespace {

using termcmd::test::HaveSocat;
using termcmd::test::SocatPair;
using Kind = SerialLineNotice::Kind;
using Steady = std::chrono::steady_clock;

// Keeps a copy of each notice in the order told, so tests can check both the sequence and the
// details after the calls that caused them.
struct NoticeLog : TerminalObserver {
    void onSerialLine(const Terminal&, const SerialLineNotice& notice) override {
        notices.push_back(notice);
    }
    std::vector<Kind> kinds() const {
        std::vector<Kind> seen;
        for (const SerialLineNotice& n : notices)
            seen.push_back(n.kind);
        return seen;
    }
    bool has(Kind kind) const {
        for (const SerialLineNotice& n : notices)
            if (n.kind == kind) return true;
        return false;
    }
    std::vector<SerialLineNotice> notices;
};

// The real clock makes delays take real time, which bytes and hang-ups from outside the terminal
// need in order to arrive.
TerminalConfig RealDevice(const std::string& path) {
    TerminalConfig config = Port1(SerialKind::Device, path);
    config.clock.kind = ClockKind::Real;
    return config;
}

// The pattern repeats every 251 bytes, which does not divide the 512 byte reads. Byte 512 is 10,
// not 0, so a lost or swapped block shows up in the comparison.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

TEST(SimLiveLine, ABurstWhileTheModuleWaitsIsTakenInAndOnlyWhatDoesNotFitIsLost) {
    // The receive buffer holds 65536 bytes. The first size, 61440, fits; the second, 70536, is
    // 5000 too many.
    const size_t held = 64 * 1024;
    for (size_t size : {size_t(60 * 1024), held + 5000}) {
        SCOPED_TRACE(size);
        PtyPair pty;
        // Writer and terminal share one thread. A blocking write into a full pty would stop here
        // for good, as the delay that drains it would not be reached.
        fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
        Terminal terminal(RealDevice(pty.path));
        NoticeLog log;
        terminal.addObserver(&log);
        const std::string sent = Pattern(size);
        // The module only waits, unit by unit, and reads nothing meanwhile.
        size_t written = 0;
        const auto deadline = Steady::now() + std::chrono::seconds(5);
        // Each round writes what the pty takes and then serves one delay. A write that finds it
        // full returns -1 and is tried again next round, until five seconds have passed.
        while (written < size && Steady::now() < deadline) {
            ssize_t n = write(pty.master, sent.data() + written, size - written);
            if (n > 0) written += size_t(n);
            Delay(terminal, 1);
        }
        // Further delays bring in bytes that are still in the pty after the last write.
        for (int i = 0; i < 20; ++i)
            Delay(terminal, 1);
        ASSERT_EQ(written, size) << "the kernel filled up: the terminal did not take bytes in";
        EXPECT_EQ(terminal.queuedSerial(1), std::min(size, held));
        // The loss may be told in several notices, so their counts are added up: 70536 - 65536 =
        // 5000 for the larger burst, none for the smaller.
        uint64_t lost = 0;
        for (const SerialLineNotice& n : log.notices) {
            EXPECT_EQ(n.kind, Kind::Overflow);
            EXPECT_EQ(n.port, 1);
            lost += n.count;
        }
        EXPECT_EQ(lost, size > held ? size - held : 0);
        std::string got;
        for (Transfer in = Read(terminal, 1, 512); in.status == 0; in = Read(terminal, 1, 512))
            got += in.data;
        // When the buffer is full the newest bytes are dropped and the oldest kept. Comparing
        // inside EXPECT_TRUE keeps a failure from printing 64 KiB of binary.
        EXPECT_TRUE(got == sent.substr(0, held)) << "the first bytes in their order";
    }
}

TEST(SimLiveLine, BytesWaitingBeforeTheLineIsOpenedAreDropped) {
    PtyPair pty;
    ASSERT_EQ(write(pty.master, "OLD", 3), 3);
    // Making the terminal opens the line, which separates the two writes: only what comes after
    // this counts as input.
    Terminal terminal(Port1(SerialKind::Device, pty.path));
    ASSERT_EQ(write(pty.master, "NEW", 3), 3);
    EXPECT_EQ(ReadTerminal(terminal, 1, 3), "NEW");
    EXPECT_EQ(Read(terminal, 1, 8).status, HOST_STATUS_NOT_READY);
}

// Every way bytes come into a receive buffer is told, as it happens: posted
// and scheduled input, a loopback port's own output, what a line brings.
TEST(SimLiveLine, TheObserverHearsOfEveryByteReceivedAndNoOther) {
    struct Received : TerminalObserver {
        void onSerialReceived(const Terminal&, int port, const std::string& bytes) override {
            heard += std::to_string(port) + ":" + bytes + " ";
        }
        std::string heard;
    } log;
    PtyPair pty;
    TerminalConfig config = Port1(SerialKind::Device, pty.path);
    config.serial[1].kind = SerialKind::Loopback;
    Terminal terminal(config);
    terminal.addObserver(&log);
    // A posted event is heard at once, without a delay, whereas the scheduled one below waits
    // until the clock reaches its time.
    terminal.post(SerialEvent{2, "EV"});
    EXPECT_EQ(log.heard, "2:EV ");
    terminal.schedule(terminal.nowMs() + 1, SerialEvent{1, std::string("\0\xFF", 2)});
    Delay(terminal, 1);
    EXPECT_EQ(log.heard, "2:EV 1:" + std::string("\0\xFF", 2) + " ");
    EXPECT_EQ(Write(terminal, 2, "LB").status, HOST_STATUS_OK);
    // What port 1 sends goes out to the device and is not heard, while the same call on the
    // loopback port 2 is heard as input.
    EXPECT_EQ(Write(terminal, 1, "OUT").status, HOST_STATUS_OK);
    ASSERT_EQ(write(pty.master, "PT", 2), 2);
    // Asks for one byte more than the four expected, so a stray fifth, such as an echo of the
    // output, would show.
    EXPECT_EQ(ReadTerminal(terminal, 1, 5), std::string("\0\xFF", 2) + "PT");
    EXPECT_EQ(log.heard, "2:EV 1:" + std::string("\0\xFF", 2) + " 2:LB 1:PT ");
}

// Serves HostDelay(units) until `done` holds or about `seconds` passed.
template <class Done>
bool DelayUntil(Terminal& terminal, Done done, int seconds = 4) {
    // The delays are what make the terminal look at its line, so sleeping alone would not bring
    // the notices. The condition is checked once more after the deadline, so a change in the last
    // delay still counts.
    const auto deadline = Steady::now() + std::chrono::seconds(seconds);
    while (!done() && Steady::now() < deadline)
        Delay(terminal, 5);
    return done();
}

TEST(SimLiveLine, ADeviceThatHangsUpIsToldAndWorksAgainWithItsSettingsWhenItReturns) {
    if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
    TempDir dir;
    SocatPair socat(dir.path());
    ASSERT_TRUE(socat.start());
    Terminal terminal(RealDevice(socat.device));
    NoticeLog log;
    terminal.addObserver(&log);
    // Set before the hang-up so that the codes can be compared after the return, when no further
    // call has set them.
    EXPECT_EQ(SetCodes(terminal, 1, {3, 0, 2, 3}), 0);  // 1200 baud, 2 stop bits
    int peer = socat.openPeer();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "ONE", 3), 3);
    EXPECT_EQ(ReadTerminal(terminal, 1, 3), "ONE");
    close(peer);

    socat.stop();
    ASSERT_TRUE(DelayUntil(terminal, [&] { return log.has(Kind::HungUp); }));
    // Both directions answer 0xFFFF while the device is gone, but the two refused calls together
    // add just one notice.
    EXPECT_EQ(Read(terminal, 1, 1).status, 0xFFFF);
    EXPECT_EQ(Write(terminal, 1, "x").status, 0xFFFF);
    EXPECT_EQ(log.kinds(), (std::vector<Kind>{Kind::HungUp, Kind::Refused}))
        << "one refusal told for the hang-up";
    const uint64_t hungUpAt = log.notices[0].atMs;

    // The device comes back under the same path and the same terminal has to pick it up during its
    // delays.
    ASSERT_TRUE(socat.start());
    ASSERT_TRUE(DelayUntil(terminal, [&] { return log.has(Kind::Returned); }));
    EXPECT_EQ(log.kinds(), (std::vector<Kind>{Kind::HungUp, Kind::Refused, Kind::Returned}));
    EXPECT_GE(log.notices[2].atMs, hungUpAt);
    PortCodes codes;
    EXPECT_EQ(GetCodes(terminal, 1, codes), 0);
    EXPECT_EQ(codes, (PortCodes{3, 0, 2, 3})) << "the settings in force are applied again";
    peer = socat.openPeer();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "TWO", 3), 3);
    EXPECT_EQ(ReadTerminal(terminal, 1, 3), "TWO");
    // Input was checked above; this covers the other direction on the reopened line.
    EXPECT_EQ(Write(terminal, 1, "BACK").status, 0);
    EXPECT_EQ(ReadPeer(peer, 4), "BACK");
    close(peer);
}

TEST(SimLiveLine, OneDeviceForBothPortsIsRefused) {
    PtyPair pty, other;
    TempDir dir;
    const std::string link = dir.path() + "/link";
    // The link and the real path differ as text, so comparing the configured paths is not enough
    // to find the clash.
    ASSERT_EQ(symlink(pty.path.c_str(), link.c_str()), 0);
    std::vector<std::string> sameDevice = {pty.path, link};
    struct stat st {};
    ASSERT_EQ(stat(pty.path.c_str(), &st), 0);
    const std::string node = dir.path() + "/node";  // another file with the same device number
    // Making a device node needs privileges and may be forbidden even to root, so this case joins
    // the list only when it works. The node is a separate file, and only its device number ties it
    // to the pty.
    if (geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0600, st.st_rdev) == 0)
        sameDevice.push_back(node);
    for (const std::string& second : sameDevice) {
        SCOPED_TRACE(second);
        TerminalConfig config = Port1(SerialKind::Device, pty.path);
        config.serial[1].kind = SerialKind::Device;
        config.serial[1].devicePath = second;
        try {
            Terminal terminal(config);
            ADD_FAILURE() << "both ports were given one device";
        } catch (const ConfigError& error) {
            std::string message = error.what();
            // The message has to name the second port with its path as configured, and also the
            // path of the device it clashes with.
            EXPECT_NE(message.find("serial port 2: " + second), std::string::npos) << message;
            EXPECT_NE(message.find(pty.path), std::string::npos) << message;
        }
    }
    // Two different ptys are accepted, which shows that the refusals above come from the shared
    // device and not from using two device lines.
    TerminalConfig config = Port1(SerialKind::Device, pty.path);
    config.serial[1].kind = SerialKind::Device;
    config.serial[1].devicePath = other.path;
    EXPECT_NO_THROW(Terminal terminal(config));
}

// Linux ptys keep 8 data bits and no parity whatever they are asked; the
// speed and the stop bits they keep.
TEST(SimLiveLine, SettingsALineDoesNotTakeAreNamedAndWhatItHoldsIsShown) {
    PtyPair probe;
    {
        // The four codes are speed, parity, stop bits and data bits. Zero here means the pty took
        // 7 bits with parity, and the refusals expected below could not happen.
        Terminal terminal(Port1(SerialKind::Device, probe.path));
        if (SetCodes(terminal, 1, {6, 2, 1, 2}) == 0)
            GTEST_SKIP() << "this kernel's ptys take 7 data bits with parity";
    }
    for (SerialKind kind : {SerialKind::Device, SerialKind::Pty}) {
        SCOPED_TRACE(int(kind));
        PtyPair pty;
        Terminal terminal(Port1(kind, pty.path));
        NoticeLog log;
        terminal.addObserver(&log);
        // The call fails as a whole, yet the parts the line can take stay in force: speed 7 and
        // one stop bit are kept, while parity falls back from 2 to 0 and data bits from 2 to 3.
        EXPECT_EQ(SetCodes(terminal, 1, {7, 2, 1, 2}), 0xFFFF);  // 19200 baud, 7E1
        ASSERT_EQ(log.notices.size(), 1u);
        EXPECT_EQ(log.notices[0].kind, Kind::NotTaken);
        EXPECT_EQ(log.notices[0].detail, "7 data bits, parity even");
        EXPECT_EQ(terminal.portSettings(1), (PortCodes{7, 0, 1, 3})) << "what the line holds";

        EXPECT_EQ(SetCodes(terminal, 1, {3, 0, 2, 3}), 0);
        // The count is still one because settings that are taken in full give no notice.
        EXPECT_EQ(log.notices.size(), 1u);
        EXPECT_EQ(terminal.portSettings(1), (PortCodes{3, 0, 2, 3}));
        if (kind == SerialKind::Pty) {
            // Both ends of a pty share one set of line settings, so the peer's side shows what
            // really reached the kernel. O_NOCTTY keeps the pty from becoming the test's
            // controlling terminal.
            int peer = open(terminal.ptyPath(1).c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(peer, 0);
            termios seen{};
            ASSERT_EQ(tcgetattr(peer, &seen), 0);
            EXPECT_EQ(cfgetospeed(&seen), speed_t(B1200));
            EXPECT_TRUE(seen.c_cflag & CSTOPB);
            close(peer);
        }
    }
}

}  // namespace
}  // namespace termcmd::sim::test
