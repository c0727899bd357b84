// Helpers of the serial tests: the transfers and settings at the register
// level, reads on either side of a line, and a pty pair whose terminal side
// a test opens as a device.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "sim_support.h"

namespace termcmd::sim::test {

/// Register helpers ///

struct Transfer {
    uint16_t status;
    uint16_t bx;
    std::string data;
};

inline Transfer Read(Terminal& terminal, uint8_t port, uint16_t wanted) {
    char buffer[512];
    Registers r = In(0x10, port);
    r.bx = wanted;
    r.dx_cx = buffer;
    r = Serve(terminal, 0x45, r);
    return {r.ax, r.bx, std::string(buffer, r.bx <= sizeof buffer ? r.bx : 0)};
}

inline Transfer Write(Terminal& terminal, uint8_t port, const std::string& data) {
    Registers r = In(0x11, port);
    r.bx = uint16_t(data.size());
    r.dx_cx = const_cast<char*>(data.data());
    r = Serve(terminal, 0x45, r);
    return {r.ax, r.bx, {}};
}

inline uint16_t SetCodes(Terminal& terminal, uint8_t port, PortCodes c) {
    Registers r = In(0x12, port);
    r.bx = uint16_t(c.parity << 8 | c.baud);
    r.cx = uint16_t(c.dataBits << 8 | c.stopBits);
    return Serve(terminal, 0x45, r).ax;
}

inline uint16_t GetCodes(Terminal& terminal, uint8_t port, PortCodes& c) {
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    Registers r = In(0x13, port);
    r.dx_cx = bytes;
    r = Serve(terminal, 0x45, r);
    c = {bytes[0], bytes[1], bytes[2], bytes[3]};
    return r.ax;
}

inline TerminalConfig Port1(SerialKind kind, const std::string& text = {}) {
    TerminalConfig config;
    config.serial[0].kind = kind;
    if (kind == SerialKind::Device) config.serial[0].devicePath = text;
    if (kind == SerialKind::Scripted) config.serial[0].script = text;
    return config;
}

// Reads from fd until `size` bytes came or a second passed without any.
inline std::string ReadPeer(int fd, size_t size) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (got.size() < size && poll(&p, 1, 1000) > 0) {
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

// Reads from the terminal's port until `size` bytes came or a second passed.
inline std::string ReadTerminal(Terminal& terminal, uint8_t port, size_t size) {
    std::string got;
    for (int tries = 0; got.size() < size && tries < 200; ++tries) {
        Transfer in = Read(terminal, port, 64);
        if (in.status == 0)
            got += in.data;
        else
            usleep(5000);
    }
    return got;
}

inline void MakeRaw(int fd) {
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
}

// A pseudo-terminal whose terminal side the test opens as a "device".
struct PtyPair {
    PtyPair() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        char name[256];
        EXPECT_EQ(ptsname_r(master, name, sizeof name), 0);
        path = name;
    }
    ~PtyPair() { close(master); }
    int master = -1;
    std::string path;
};

}  // namespace termcmd::sim::test
