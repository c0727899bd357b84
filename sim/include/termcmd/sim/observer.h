// What the simulated terminal records of the module's calls, and the
// observer it tells of them as they happen.
#pragma once

#include <cstdint>
#include <string>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/events.h"
#include "termcmd/sim/port_codes.h"

namespace termcmd::sim {

/// Observation ///

struct ToneCall {
    uint8_t tone = 0;
    uint8_t duration = 0;
    uint64_t atMs = 0;
};

struct ToneSetupCall {
    uint8_t bl = 0;
    uint16_t cx = 0;
    uint64_t atMs = 0;
};

struct KeyboardControlCall {
    uint8_t al = 0;
    uint8_t bh = 0;
    uint8_t bl = 0;
};

// A variable service call of the module: a write (with its status,
// HOST_STATUS_OK when the text was appended) or a reset.
struct VariableWrite {
    uint16_t number = 0;
    std::string text;
    uint16_t status = HOST_STATUS_OK;
    bool reset = false;
};

struct DisplayChange {
    enum class Kind { Text, Clear, CursorMove, CursorShape, CursorVisibility };
    Kind kind = Kind::Text;
    int row = 0;
    int column = 0;
    int count = 0;  // Text: characters that landed on the display
};

struct CursorState {
    int row = 0;
    int column = 0;
    uint8_t shape = HOST_CURSOR_SHOWN;
    bool visible = true;
};

// Something that happened to a live serial line (a pty or a device) rather
// than to the module's calls.
struct SerialLineNotice {
    enum class Kind {
        Overflow,  // `count` bytes came while the receive buffer was full and were lost
        HungUp,    // the far side went away; transfers answer failure until it returns
        Returned,  // the device's path came back and was opened again with the line's settings
        Refused,   // a transfer or setting answered failure because the line is hung up
        NotTaken,  // the line did not take the settings `detail` names ("7 data bits, parity even")
    };
    Kind kind = Kind::Overflow;
    int port = 1;
    uint64_t atMs = 0;  // terminal time
    uint64_t count = 0;
    std::string detail;
};

class Terminal;

// Told of everything the module does to the outside world. Every method
// has an empty default.
class TerminalObserver {
  public:
    virtual ~TerminalObserver() = default;
    virtual void onDisplayChanged(const Terminal&, const DisplayChange&) {}
    virtual void onSerialSent(const Terminal&, int /*port*/, const std::string& /*bytes*/) {}
    // Bytes came into the port's receive buffer: posted or scheduled serial
    // input, a loopback port's own output, or what a pty or device line
    // brought. The bytes a line brought that did not fit are not among them.
    virtual void onSerialReceived(const Terminal&, int /*port*/, const std::string& /*bytes*/) {}
    virtual void onPrinted(const Terminal&, const std::string& /*text*/) {}
    // The printer file could not take a print, which answered
    // HOST_STATUS_DEVICE_ERROR; `reason` names the file and the fault.
    virtual void onPrintFailed(const Terminal&, const std::string& /*reason*/) {}
    virtual void onTone(const Terminal&, const ToneCall&) {}
    virtual void onToneSetup(const Terminal&, const ToneSetupCall&) {}
    virtual void onKeyboardControl(const Terminal&, const KeyboardControlCall&) {}
    virtual void onVariableWritten(const Terminal&, const VariableWrite&) {}
    virtual void onCounterSet(const Terminal&, int /*counter*/, uint32_t /*value*/) {}
    virtual void onPortSettings(const Terminal&, int /*port*/, const PortCodes&) {}
    virtual void onSerialLine(const Terminal&, const SerialLineNotice&) {}
    // A scheduled event took effect: its instant came (schedule), at once
    // when it was due already. Input posted directly (post) is not told.
    virtual void onInputReleased(const Terminal&, const Event&) {}
    // A key or a scanner packet that the module took and threw away unread:
    // its next call that was more than a look (a poll that found nothing, a
    // read of the clock, a variable or a counter, a delay) polled the same
    // device again. This is how a field's start drains the packets that
    // came before it, and how a wait for the cancel key drops every other
    // key. The event is the key (KeyEvent) or the packet as stored
    // (ScanEvent).
    virtual void onInputDiscarded(const Terminal&, const Event&) {}
    // The module calls HostDelay: it lets the user see the display. Called
    // before the delay passes and before the starvation check.
    virtual void onDelay(Terminal&, uint16_t /*units*/) {}
    virtual void onStarved(Terminal&) {}
};

}  // namespace termcmd::sim
