// One serial port of the terminal and its backend.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/terminal_config.h"

namespace termcmd::sim {

class SerialLine {
  public:
    // Opens the backend's line (a pty pair, a device); throws ConfigError.
    SerialLine(int port, const SerialConfig& config);
    ~SerialLine();
    // Puts a device's settings back as they were before the line was opened.
    void restoreDevice() const;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Stores at most `wanted` bytes; `got` is how many. HOST_STATUS_NOT_READY
    // when nothing was received.
    uint16_t read(char* buffer, uint16_t wanted, uint16_t& got);
    // Takes the whole block (HOST_STATUS_OK, taken = count) or nothing
    // (HOST_STATUS_NOT_READY while the line cannot take it now,
    // HOST_STATUS_NO_SERVICE when it failed).
    uint16_t write(const char* data, uint16_t count, uint16_t& taken);
    uint16_t setCodes(const PortCodes& codes);
    uint16_t getCodes(PortCodes& codes) const;

    void inject(const std::string& bytes);  // input that arrives as if from the line
    void setFailed(bool failed) { failed_ = failed; }
    // Offers bytes a short write left over to the line again.
    void flush();

    size_t queued() const { return input_.size(); }
    bool readable() const;  // queued input or bytes waiting on the line
    // Takes what poll() reported for fd(); true when bytes are waiting.
    bool polled(short revents) const;
    // Moves the bytes waiting on the line into the port's own input, at most
    // kReceiveHeld of them held there; true when any came. A wait that must
    // notice bytes arriving takes them in, so those already there no longer
    // keep poll() from sleeping.
    bool receive();
    // The line is worth polling for bytes to take in.
    bool canReceive() const;
    static constexpr size_t kReceiveHeld = 4096;
    int fd() const { return fd_; }
    bool hasLine() const { return fd_ >= 0; }
    // A line that hung up or failed (a device unplugged, the far side of its
    // pty closed) is gone for good: it answers failure and is not waited on.
    bool gone() const { return gone_; }
    bool outputPending() const { return !pending_.empty(); }
    const std::string& sent() const { return sent_; }  // while keepRecords is on
    void keepRecords(bool keep) { keepRecords_ = keep; }
    const std::string& ptyPath() const { return ptyPath_; }

  private:
    void openPty();
    void openDevice(const std::string& path);

    int port_;
    SerialKind kind_;
    int fd_ = -1;        // the master of a pty, or the device
    int ptySlave_ = -1;  // held open so that the line stays up between peers
    bool restore_ = false;
    termios saved_{};
    std::string ptyPath_;
    std::string devicePath_;
    PortCodes codes_{};  // of lineless backends
    std::deque<char> input_;
    std::string pending_;  // taken but not yet on the line
    std::string sent_;
    bool keepRecords_ = true;
    bool failed_ = false;
    mutable bool gone_ = false;  // found by poll(), which the const checks make
};

// Port 1 is [0], port 2 [1].
using SerialLines = std::array<std::unique_ptr<SerialLine>, 2>;

// The line of port 1 or 2; null for any other port.
inline SerialLine* PortLine(const SerialLines& lines, int port) {
    return port == 1 || port == 2 ? lines[size_t(port - 1)].get() : nullptr;
}

}  // namespace termcmd::sim
