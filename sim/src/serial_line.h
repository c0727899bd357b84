// One serial port of the terminal and its backend.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/observer.h"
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

    // Stores at most `wanted` bytes of the receive buffer (which take()
    // fills); `got` is how many. HOST_STATUS_NOT_READY when nothing was
    // received.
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

    // Where the line tells what happened to it (hang-ups, lost bytes,
    // settings it did not take); the notice's time is left for the caller.
    void onNotice(std::function<void(const SerialLineNotice&)> report) {
        report_ = std::move(report);
    }
    // Where the line tells the bytes that came into its receive buffer, from
    // inject() or from the line itself.
    void onReceived(std::function<void(const std::string&)> report) {
        received_ = std::move(report);
    }

    size_t queued() const { return input_.size(); }
    // A pty or a device: bytes arrive whenever the far side sends them.
    bool live() const { return kind_ == SerialKind::Pty || kind_ == SerialKind::Device; }
    // The fd to watch for bytes arriving; -1 while there is none to take in
    // (no line, a failed port, a line that hung up).
    int watchFd() const { return fd_ >= 0 && !failed_ && !gone_ ? fd_ : -1; }
    // Takes what poll() reported for watchFd(): the bytes waiting move into
    // the port's receive buffer, which holds kReceiveHeld of them; those that
    // do not fit are lost and told as an overflow. A hang-up is told and
    // closes a device. True when bytes were stored.
    bool take(short revents);
    static constexpr size_t kReceiveHeld = 64 * 1024;
    // A device that hung up is opened again, at most once a second, when its
    // path is there again; the settings in force are applied to it anew.
    bool awaitsReturn() const { return gone_ && kind_ == SerialKind::Device && !failed_; }
    void retry();
    std::chrono::steady_clock::time_point nextRetry() const { return nextRetry_; }

    int fd() const { return fd_; }
    bool hasLine() const { return fd_ >= 0; }
    // A line that hung up or failed (a device unplugged, the far side of its
    // pty closed) answers failure and is not waited on until it returns,
    // which only a device does.
    bool gone() const { return gone_; }
    bool outputPending() const { return !pending_.empty(); }
    const std::string& sent() const { return sent_; }  // while keepRecords is on
    void keepRecords(bool keep) { keepRecords_ = keep; }
    const std::string& ptyPath() const { return ptyPath_; }

  private:
    void openPty();
    void openDevice(const std::string& path);
    // The fd whose termios holds the line's settings: the device, or the
    // terminal side of a pty; -1 for lineless backends and a closed device.
    int settingsFd() const;
    void hangUp();
    // Tells the first refusal after each hang-up.
    uint16_t refused();
    void notify(SerialLineNotice::Kind kind, uint64_t count = 0, std::string detail = {});

    int port_;
    SerialKind kind_;
    int fd_ = -1;        // the master of a pty, or the device
    int ptySlave_ = -1;  // held open so that the line stays up between peers
    bool restore_ = false;
    termios saved_{};    // a device's settings before the terminal had it
    termios inForce_{};  // the line's settings, put back on a device that returns
    std::string ptyPath_;
    std::string devicePath_;
    PortCodes codes_{};  // of lineless backends
    std::deque<char> input_;
    std::string pending_;  // taken but not yet on the line
    std::string sent_;
    bool keepRecords_ = true;
    bool failed_ = false;
    bool gone_ = false;
    bool refusalTold_ = false;
    std::chrono::steady_clock::time_point nextRetry_{};
    std::function<void(const SerialLineNotice&)> report_;
    std::function<void(const std::string&)> received_;
};

// Port 1 is [0], port 2 [1].
using SerialLines = std::array<std::unique_ptr<SerialLine>, 2>;

// Opens the lines of both ports; throws ConfigError when both name one
// device (the same path, the same file, or the same device number).
SerialLines OpenSerialLines(const std::array<SerialConfig, 2>& configs);

// The line of port 1 or 2; null for any other port.
inline SerialLine* PortLine(const SerialLines& lines, int port) {
    return port == 1 || port == 2 ? lines[size_t(port - 1)].get() : nullptr;
}

}  // namespace termcmd::sim
