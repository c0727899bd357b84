// Serial ports: the code-to-termios mapping, the lineless backends, a pty
// with a peer, and a real line (a pty's terminal side opened as a device).
#include <chrono>
#include <cstring>

#include "serial_support.h"

namespace termcmd::sim::test {
namespace {

/// The mapping ///

TEST(SimPortCodes, EveryCombinationMapsToTermiosAndBack) {
    // Indexed by baud code, so the order of this array is the table under test: code 0 is 110
    // baud, code 3 is 1200 and code 7 is 19200.
    const speed_t speeds[] = {B110, B150, B300, B1200, B2400, B4800, B9600, B19200};
    const tcflag_t sizes[] = {CS6, CS7, CS8};
    const tcflag_t kept = CREAD | CLOCAL | HUPCL | CRTSCTS;
    int combinations = 0;
    for (uint8_t baud = 0; baud <= 7; ++baud)
        for (uint8_t parity = 0; parity <= 2; ++parity)
            for (uint8_t stop = 1; stop <= 2; ++stop)
                for (uint8_t data = 1; data <= 3; ++data) {
                    PortCodes codes{baud, parity, stop, data};
                    SCOPED_TRACE(::testing::Message() << int(baud) << "," << int(parity) << ","
                                                      << int(stop) << "," << int(data));
                    termios tio{};
                    // The structure starts with a speed the table lacks, both parity flags, CMSPAR
                    // and two stop bits. A mapping that set bits without clearing old ones would
                    // fail for 6,0,1,3, which needs all of those flags gone.
                    tio.c_iflag = IGNBRK;
                    tio.c_cflag = kept | CS5 | PARENB | PARODD | CMSPAR | CSTOPB;
                    cfsetspeed(&tio, B38400);
                    ASSERT_TRUE(ApplyPortCodes(codes, tio));
                    EXPECT_EQ(cfgetospeed(&tio), speeds[baud]);
                    EXPECT_EQ(cfgetispeed(&tio), speeds[baud]);
                    EXPECT_EQ(tio.c_cflag & CSIZE, sizes[data - 1]);
                    // Parity code 0 is none, 1 is odd and 2 is even, so PARENB goes with 1 and 2
                    // while PARODD goes with 1 alone.
                    EXPECT_EQ(bool(tio.c_cflag & PARENB), parity != 0);
                    EXPECT_EQ(bool(tio.c_cflag & PARODD), parity == 1);
                    EXPECT_FALSE(tio.c_cflag & CMSPAR);
                    EXPECT_EQ(bool(tio.c_cflag & CSTOPB), stop == 2);
                    EXPECT_EQ(tio.c_cflag & kept, kept);
                    EXPECT_EQ(tio.c_iflag, tcflag_t(IGNBRK));
                    EXPECT_EQ(PortCodesFromTermios(tio), codes);
                    ++combinations;
                }
    // 8 speeds, 3 parities, 2 stop codes and 3 data codes make 144.
    EXPECT_EQ(combinations, 144);
    EXPECT_EQ(BaudOfCode(3), 1200u);
    EXPECT_EQ(BaudOfCode(8), 0u);
}

TEST(SimPortCodes, CodesOutsideTheTableAreRefusedAndLeaveTermiosAlone) {
    const PortCodes valid{6, 0, 1, 3};
    // One field at a time runs through all 256 byte values while the other three stay valid, so a
    // refusal can be put down to that field alone.
    for (int field = 0; field < 4; ++field)
        for (int value = 0; value <= 255; ++value) {
            PortCodes codes = valid;
            uint8_t* slot[] = {&codes.baud, &codes.parity, &codes.stopBits, &codes.dataBits};
            *slot[field] = uint8_t(value);
            bool inTable = field == 0   ? value <= 7
                           : field == 1 ? value <= 2
                           : field == 2 ? value == 1 || value == 2
                                        : value >= 1 && value <= 3;
            termios tio{};
            cfsetspeed(&tio, B38400);
            tio.c_cflag |= CS5;
            // The bytes are compared below, so refused codes may not be applied in part: data code
            // 4 must be turned down before the valid baud code 6 has changed the speed.
            termios before = tio;
            EXPECT_EQ(ApplyPortCodes(codes, tio), inTable) << field << "=" << value;
            EXPECT_EQ(ValidPortCodes(codes), inTable);
            if (!inTable) {
                EXPECT_EQ(std::memcmp(&tio, &before, sizeof tio), 0);
            }
        }
}

TEST(SimPortCodes, SettingsTheTableLacksReadBackAsUnknown) {
    termios tio{};
    cfsetspeed(&tio, B38400);
    // Five data bits, CMSPAR and 38400 baud have no code. CSTOPB is clear, which is an ordinary
    // single stop bit, so that field alone still reads back as a valid code.
    tio.c_cflag = CS5 | PARENB | CMSPAR;
    PortCodes codes = PortCodesFromTermios(tio);
    EXPECT_EQ(codes.baud, kUnknownCode);
    EXPECT_EQ(codes.parity, kUnknownCode);
    EXPECT_EQ(codes.dataBits, kUnknownCode);
    EXPECT_EQ(codes.stopBits, 1);
}

/// Lineless backends ///

TEST(SimSerial, NoneTakesWritesAndReceivesNothing) {
    Terminal terminal(Port1(SerialKind::None));
    // Status 5 is the answer of a working port that has nothing to deliver, unlike 0xFFFF, which
    // stands for failure.
    Transfer in = Read(terminal, 1, 1);
    EXPECT_EQ(in.status, 5);
    EXPECT_EQ(in.bx, 0);
    Transfer out = Write(terminal, 1, "ABC");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.bx, 3);
    EXPECT_EQ(terminal.serialSent(1), "ABC");
    EXPECT_EQ(terminal.serialSent(2), "");
}

TEST(SimSerial, LoopbackBringsBackWhatWasWritten) {
    Terminal terminal(Port1(SerialKind::Loopback));
    Write(terminal, 1, "HELLO");
    Transfer first = Read(terminal, 1, 1);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.bx, 1);
    EXPECT_EQ(first.data, "H");
    Transfer rest = Read(terminal, 1, 10);
    EXPECT_EQ(rest.data, "ELLO");
    EXPECT_EQ(rest.bx, 4);
    EXPECT_EQ(Read(terminal, 1, 1).status, 5);
    EXPECT_EQ(Read(terminal, 2, 1).status, 5);  // port 2 has no loop
}

TEST(SimSerial, ScriptedInputIsWaitingAndInputEventsAddToIt) {
    Terminal terminal(Port1(SerialKind::Scripted, "XY"));
    terminal.pushSerial(1, "Z");
    // Two scripted bytes plus the pushed one. The push goes behind the script, hence XYZ below.
    EXPECT_EQ(terminal.queuedSerial(1), 3u);
    EXPECT_EQ(Read(terminal, 1, 5).data, "XYZ");
    EXPECT_EQ(Read(terminal, 1, 1).status, 5);
}

TEST(SimSerial, PortsOtherThanOneAndTwoFail) {
    Terminal terminal({});
    for (uint8_t port : {0, 3, 255}) {
        EXPECT_EQ(Read(terminal, port, 1).status, 0xFFFF);
        EXPECT_EQ(Write(terminal, port, "x").status, 0xFFFF);
        EXPECT_EQ(SetCodes(terminal, port, {6, 0, 1, 3}), 0xFFFF);
        PortCodes codes;
        EXPECT_EQ(GetCodes(terminal, port, codes), 0xFFFF);
        EXPECT_EQ(codes, (PortCodes{0xEE, 0xEE, 0xEE, 0xEE}));  // buffer untouched
    }
    EXPECT_THROW(terminal.pushSerial(3, "x"), std::invalid_argument);
}

TEST(SimSerial, AFailedPortAnswersFailureUntilTheFaultIsLifted) {
    Terminal terminal(Port1(SerialKind::Scripted, "A"));
    // The fault blocks the port without discarding its queue: the scripted A is refused here and
    // still delivered after the second event.
    terminal.post(PortFaultEvent{1, true});
    Transfer in = Read(terminal, 1, 1);
    EXPECT_EQ(in.status, 0xFFFF);
    EXPECT_EQ(in.bx, 0);
    EXPECT_EQ(Write(terminal, 1, "x").status, 0xFFFF);
    EXPECT_EQ(SetCodes(terminal, 1, {6, 0, 1, 3}), 0xFFFF);
    EXPECT_EQ(Read(terminal, 2, 1).status, 5);
    terminal.post(PortFaultEvent{1, false});
    EXPECT_EQ(Read(terminal, 1, 1).data, "A");
}

TEST(SimSerial, LinelessBackendsKeepAndReportTheCodesTheyAreGiven) {
    for (SerialKind kind : {SerialKind::None, SerialKind::Loopback, SerialKind::Scripted}) {
        Terminal terminal(Port1(kind));
        PortCodes codes;
        EXPECT_EQ(GetCodes(terminal, 1, codes), 0);
        EXPECT_EQ(codes, (PortCodes{6, 0, 1, 3}));
        EXPECT_EQ(SetCodes(terminal, 1, {7, 2, 2, 2}), 0);  // seven bits, even parity
        EXPECT_EQ(GetCodes(terminal, 1, codes), 0);
        EXPECT_EQ(codes, (PortCodes{7, 2, 2, 2}));
        // Baud code 8 and stop code 3 lie just past the table. Both calls are refused as a whole,
        // so the earlier 7,2,2,2 stays in force.
        EXPECT_EQ(SetCodes(terminal, 1, {8, 0, 1, 3}), 0xFFFF);
        EXPECT_EQ(SetCodes(terminal, 1, {6, 0, 3, 3}), 0xFFFF);
        EXPECT_EQ(terminal.portSettings(1), (PortCodes{7, 2, 2, 2}));
    }
}

/// Lines ///

TEST(SimSerialLine, PtyPeerExchangesBytesBothWays) {
    TerminalConfig config;
    // Index 1 is port 2. Port 1 keeps its default and therefore has no pty path.
    config.serial[1].kind = SerialKind::Pty;
    Terminal terminal(config);
    const std::string path = terminal.ptyPath(2);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(terminal.ptyPath(1), "");
    int peer = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0) << path;
    // Without raw mode the peer's line discipline would echo bytes back to the terminal and hold
    // incoming data until a newline, and the six bytes sent below contain none.
    MakeRaw(peer);

    ASSERT_EQ(write(peer, "PING\r", 5), 5);
    EXPECT_EQ(ReadTerminal(terminal, 2, 5), "PING\r");
    // The length is given because the string holds a zero byte: built from the literal alone it
    // would end after PO.
    Transfer out = Write(terminal, 2, std::string("PO\0NG\x1b", 6));
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.bx, 6);
    EXPECT_EQ(ReadPeer(peer, 6), std::string("PO\0NG\x1b", 6));
    EXPECT_EQ(terminal.serialSent(2), std::string("PO\0NG\x1b", 6));
    close(peer);

    // The line stays up for the next peer.
    EXPECT_EQ(Read(terminal, 2, 1).status, 5);
    EXPECT_EQ(Write(terminal, 2, "again").status, 0);
}

TEST(SimSerialLine, AFullLineAnswersBusyAndNeverLosesOrRepeatsBytes) {
    TerminalConfig config;
    config.serial[0].kind = SerialKind::Pty;
    Terminal terminal(config);
    // Nobody reads the peer side: the line fills up.
    std::string block(256, 'q');
    std::string taken;
    int busy = 0;
    // The loop stops at the first busy answer. Its limit of 2000 blocks, 512000 bytes, keeps the
    // test finite if the line never fills.
    for (int i = 0; i < 2000 && busy == 0; ++i) {
        Transfer out = Write(terminal, 1, block);
        if (out.status == 5) {
            // A busy write takes nothing, so its block stays out of the expected data. An accepted
            // block counts in full, even if part of it is still waiting in the terminal.
            EXPECT_EQ(out.bx, 0);
            ++busy;
        } else {
            ASSERT_EQ(out.status, 0);
            taken += block;
        }
    }
    ASSERT_EQ(busy, 1) << "the line never filled";
    EXPECT_EQ(terminal.serialSent(1), taken);

    int peer = open(terminal.ptyPath(1).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    std::string arrived = ReadPeer(peer, taken.size());
    // Accepted bytes may still be held back in the terminal, so draining the peer once may not be
    // enough. Each round lets a delay push more into the room just made.
    for (int i = 0; i < 100 && arrived.size() < taken.size(); ++i) {
        Delay(terminal, 1);  // delays offer the rest of a short write again
        arrived += ReadPeer(peer, taken.size() - arrived.size());
    }
    EXPECT_EQ(arrived.size(), taken.size());
    close(peer);
}

TEST(SimSerialLine, DeviceSettingsGoThroughTermiosAndReadBack) {
    PtyPair pty;
    Terminal terminal(Port1(SerialKind::Device, pty.path));
    EXPECT_EQ(SetCodes(terminal, 1, {3, 0, 2, 3}), 0);
    PortCodes codes;
    EXPECT_EQ(GetCodes(terminal, 1, codes), 0);
    EXPECT_EQ(codes, (PortCodes{3, 0, 2, 3}));
    // A second descriptor on the same device sees the same termios, so this shows that the
    // settings reached the line and were not just remembered by the terminal.
    int other = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    termios seen{};
    ASSERT_EQ(tcgetattr(other, &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), speed_t(B1200));
    EXPECT_TRUE(seen.c_cflag & CSTOPB);
    close(other);
    EXPECT_EQ(SetCodes(terminal, 1, {6, 0, 1, 9}), 0xFFFF);
    EXPECT_EQ(terminal.portSettings(1), (PortCodes{3, 0, 2, 3}));
}

TEST(SimSerialLine, DeviceThatCannotTakeASettingRefusesIt) {
    // Whether this kernel's ptys keep seven data bits with parity decides
    // what the device must answer: the setting must be there when it says 0.
    PtyPair probe;
    int side = open(probe.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(side, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(side, &tio), 0);
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS7 | PARENB;
    // tcsetattr succeeds if it could make any of the changes, so its result says little. Reading
    // the settings back shows what the pty kept.
    tcsetattr(side, TCSANOW, &tio);
    ASSERT_EQ(tcgetattr(side, &tio), 0);
    bool kept = (tio.c_cflag & CSIZE) == CS7 && (tio.c_cflag & PARENB);
    close(side);

    PtyPair pty;
    Terminal terminal(Port1(SerialKind::Device, pty.path));
    EXPECT_EQ(SetCodes(terminal, 1, {6, 2, 1, 2}), kept ? 0 : 0xFFFF);
    PortCodes codes;
    GetCodes(terminal, 1, codes);
    // The settings read back must agree with the answer: present after 0, absent after 0xFFFF.
    EXPECT_EQ(codes == (PortCodes{6, 2, 1, 2}), kept);
}

TEST(SimSerialLine, DeviceCarriesBytesAndIsRestoredOnClose) {
    PtyPair pty;
    // Opened before the terminal so that the original settings can be recorded, and kept open so
    // that they can be looked at again after the terminal is gone.
    int watcher = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(watcher, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);
    {
        // The inner block ends the terminal's life before the settings are read again, so its
        // destructor has to put them back.
        Terminal terminal(Port1(SerialKind::Device, pty.path));
        termios during{};
        ASSERT_EQ(tcgetattr(watcher, &during), 0);
        EXPECT_FALSE(during.c_lflag & (ECHO | ICANON));  // raw while the terminal has it
        ASSERT_EQ(write(pty.master, "abc", 3), 3);
        EXPECT_EQ(ReadTerminal(terminal, 1, 3), "abc");  // the watcher never reads
        EXPECT_EQ(Write(terminal, 1, "xyz").status, 0);
        EXPECT_EQ(ReadPeer(pty.master, 3), "xyz");
    }
    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(watcher);
}

TEST(SimSerialLine, DeviceSettingsComeBackForAProgramThatEndsWithoutUnwinding) {
    PtyPair pty;
    int watcher = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(watcher, &before), 0);
    // Still alive when the settings are compared, so the restore must come from the explicit call
    // and not from the destructor.
    Terminal terminal(Port1(SerialKind::Device, pty.path));
    EXPECT_EQ(SetCodes(terminal, 1, {3, 0, 2, 3}), 0);
    terminal.restoreSerialDevices();  // the terminal itself stays alive
    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // SetCodes changed the speed and the stop bits on top of raw mode, so both are compared as
    // well.
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag & CSTOPB, before.c_cflag & CSTOPB);
    close(watcher);
}

TEST(SimSerialLine, ADeviceThatHangsUpFailsAndNoLongerWakesDelays) {
    // Found gone by a read or by the poll of a delay: either way it fails
    // from then on, and HostDelay(0) waits its unit instead of spinning.
    for (bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "read first" : "delay first");
        PtyPair pty;
        TerminalConfig config = Port1(SerialKind::Device, pty.path);
        // A real clock is needed because the check below measures elapsed time with steady_clock.
        config.clock.kind = ClockKind::Real;
        config.delayUnitMs = 30;
        Terminal terminal(config);
        close(pty.master);  // the line is gone
        // PtyPair's destructor closes this member again; -1 keeps it from hitting a descriptor
        // number that has since been reused.
        pty.master = -1;
        if (readFirst) {
            EXPECT_EQ(Read(terminal, 1, 1).status, 0xFFFF);
        }
        auto start = std::chrono::steady_clock::now();
        Delay(terminal, 0);
        // A hung-up line makes poll return at once, so a delay that kept watching it would finish
        // well before the 30 ms unit.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
        EXPECT_EQ(Read(terminal, 1, 1).status, 0xFFFF);
        EXPECT_EQ(Write(terminal, 1, "x").status, 0xFFFF);
    }
}

TEST(SimSerialLine, DeviceThatCannotBeOpenedIsReportedWithPathAndReason) {
    TempDir dir;
    const std::string plain = dir.write("plain", "not a line");
    // The first path cannot be opened; the second is an ordinary file that exists but is no
    // terminal. Reasons are matched as parts of the message, so its other wording is free to
    // change.
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/nonexistent-termcmd-line", "No such file"},
        {plain, "not a serial line"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            Terminal terminal(Port1(SerialKind::Device, path));
            ADD_FAILURE() << path << " was opened";
        } catch (const ConfigError& error) {
            std::string message = error.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace termcmd::sim::test
