// The simulated terminal: a complete host for the command module.
//
// A Terminal serves every host service of vectors 0x40-0x46 through one
// handler with the platform ABI's signature, and the terminal's real-mode
// memory through two memory callbacks. A program installs them with
// whatever SetInterruptHandler / SetRealModeMemory it has (the module
// linked in, or loaded with dlopen):
//
//     termcmd::sim::Terminal terminal(config);
//     terminal.install(SetInterruptHandler, SetRealModeMemory);
//     ModuleEntry(3, record);
//
// It models a two-row display (40 columns, or 16 on the narrow display)
// with a display mode per cell, a keyboard and a scanner queue, a sounder,
// a real or a virtual clock, host variables, validation files, two serial
// ports with a backend each, a printer, the input counters and keyboard
// control, and can trace every service call in one line.
//
// Everything runs on the caller's thread: the handler is called from
// inside ModuleEntry, and the input, observation and observer calls must
// come from that same thread (observers are called from inside the
// handler; they must not call ModuleEntry, nor let an exception out, which
// could not pass through the module).
//
// Time. With the virtual clock, time passes only through HostDelay (n
// delay units; HostDelay(0) counts 1 ms), and scheduled events are released
// as that time reaches them, in the order they were scheduled: the same
// inputs give the same run and the same trace. A module that waits repeats
// one pass: polls that find nothing, reads of the clock, variables and
// counters, and the same delay. Once two passes in a row have asked the same
// and been answered the same, the next delay lets the clock jump, by a whole
// number of that delay's own steps, to the first step at or after the next
// instant the module could see a difference: the next event due, the next
// whole second when the pass reads the clock (its texts change there; the
// hundredths in a time read's BL, which the module does not use, are not
// waited for), or the moment it would be starved. The module's time-outs
// count clock seconds, not delays, so it sees the same texts and ends its
// waits at the same instants as step by step; only the trace is shorter, by
// the passes jumped over (serviceCalls() too). The clock never jumps while
// input could come at any moment: with an input source, a pty or device
// line, or output still to go out on a line.
// With the real clock, HostDelay(n) sleeps n units. A HostDelay(0) that
// follows input polls which all found nothing (the module is waiting)
// returns as soon as new input arrives, otherwise just after the next whole
// second of the clock, when the clock texts change: input that lies queued
// and unread does not end it. Every other HostDelay(0) returns as soon as
// input is pending or one unit has passed. All of them wait in poll() on
// the program's input fd (setInputSource) and on the serial lines, so a
// waiting module never spins a core. Scheduled instants are then
// milliseconds since the terminal was made.
//
// Starvation. The module waits for input by polling and yielding with
// HostDelay. When a delay begins starvationMs of terminal time or more
// after the last input, the terminal calls onStarved on every observer, and
// again after each further starvationMs. The last input is the latest of:
// a key, packet or serial byte taken by the module; its read of a variable
// or counter that an event changed since it last read or wrote it; the
// release of a scheduled event; a delay begun while events were still
// scheduled. A record's entry (markEntry) is none, nor is the program's own
// setVariable or resetVariable (a script's directives), nor input that lies
// queued but unread: a module that waits for a key while a scanner packet
// lies unread is starved too. On the real clock the program's input source
// and a pty or device line that is still up count as input to come, as
// their peers may send at any moment, so the watch only ends a real-time
// wait that nothing could end. A program typically reports "waiting for
// input" and ends the process there, or posts input (a cancel key, say),
// which lets the module's wait finish. starvationMs 0 turns the check off.
// On the virtual clock bytes from a live line arrive when the peer sends
// them, so a virtual run with a live peer depends on the peer's timing.
//
// Live lines (pty, device). At every service call and all through every
// real wait the terminal takes the bytes waiting on each live line into the
// port's receive buffer (64 KiB; bytes beyond it are lost and told), so the
// kernel never holds them for long. Opening a device drops the input that
// waited on it. A line that hangs up answers failure; a device whose path
// comes back is opened again, at most once a second, with the settings in
// force. Observers hear of each of these through onSerialLine, as of
// settings a line did not take (a pty keeps 8 data bits and no parity; the
// settings of a pty port are its terminal side's).
//
// Trace. With trace on, every service call writes one line to the trace
// stream: "[seconds.ms] HostName arg=value ... -> status result=value ...",
// texts in double quotes with C escapes; accesses to real-mode memory are
// traced the same way.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"
#include "termcmd/sim/events.h"
#include "termcmd/sim/observer.h"
#include "termcmd/sim/port_codes.h"
#include "termcmd/sim/terminal_config.h"
#include "termcmd/sim/variables_file.h"

namespace termcmd::sim {

/// The terminal ///

class Terminal {
  public:
    // Opens what the configuration names (devices, ptys, the validation
    // directory); throws ConfigError when it cannot.
    explicit Terminal(TerminalConfig config);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    /// The platform boundary ///

    // The handler for vectors 0x40-0x46; context is the Terminal.
    static void Handler(void* context, uint8_t vector, Registers* regs);
    // Real-mode memory; context is the Terminal.
    static uint8_t MemoryRead(void* context, uint16_t segment, uint16_t offset);
    static void MemoryWrite(void* context, uint16_t segment, uint16_t offset, uint8_t value);

    // Installs this terminal with the module's two installing functions.
    template <class SetHandlerFn, class SetMemoryFn>
    void install(SetHandlerFn setInterruptHandler, SetMemoryFn setRealModeMemory) {
        setInterruptHandler(&Terminal::Handler, this);
        setRealModeMemory(&Terminal::MemoryRead, &Terminal::MemoryWrite, this);
    }

    // One service call, as the handler makes it.
    void serve(uint8_t vector, Registers& regs);

    // The program is about to call the module's entry: the module's passes
    // (see Time) start afresh; the stretch without input goes on.
    void markEntry();

    // A check at every service call, before it is served, for a program
    // that ends a run from outside (a signal handler sets the flag): while
    // *flag is not 0, onSet is called, which may end the process; when it
    // returns, the call is served. A null flag removes the check.
    void setInterruptCheck(const volatile std::sig_atomic_t* flag, std::function<void()> onSet);

    void addObserver(TerminalObserver* observer);
    void removeObserver(TerminalObserver* observer);

    /// Input ///

    void post(const Event& event);               // takes effect now
    void schedule(uint64_t dueMs, Event event);  // at that instant of terminal time
    // An instant at which the program looks at the terminal from an observer
    // (onDelay) and may schedule input then: the virtual clock's jumps stop
    // there and, until it has passed, the module is not starved, as while
    // events are scheduled; its passing starts the stretch without input, as
    // an event's release does. It brings no input and is no scheduled event.
    void wakeAt(uint64_t ms);
    // Asked from an observer's onDelay: the module waits for input. The
    // calls since its last delay were polls that found nothing and calls
    // that only looked, and no input came meanwhile (see Time).
    bool waitsForInput() const;
    void pushKey(uint16_t keyWord) { post(KeyEvent{keyWord}); }
    void pushScan(uint8_t type, uint8_t flag, const std::string& data) {
        post(ScanEvent{type, flag, data});
    }
    void pushSerial(int port, const std::string& bytes) { post(SerialEvent{port, bytes}); }
    // The program's own setting of a variable (a script's directive, say):
    // like posting the event, but the module's read of it is no input taken
    // (see Starvation).
    void setVariable(uint16_t number, const std::string& text);
    void resetVariable(uint16_t number);
    void stepCounter(int counter, uint32_t steps = 1) { post(CounterStepEvent{counter, steps}); }
    void setCounter(int counter, uint32_t value) { post(CounterSetEvent{counter, value}); }
    void printerFault(const PrinterFaultEvent& fault) { post(fault); }

    // Reads of the variable answer `status`; writes answer `status`
    // (HOST_STATUS_FAILED, or HOST_STATUS_REFUSED). Nothing is read or
    // changed while it stands.
    void failVariableReads(uint16_t number, uint16_t status = HOST_STATUS_FAILED);
    void failVariableWrites(uint16_t number, uint16_t status = HOST_STATUS_FAILED);
    void clearVariableFailures(uint16_t number);

    // Variables from a file (see variables_file.h): each listed variable
    // takes the file's text; others keep theirs. Throws ConfigError.
    void loadVariables(const std::string& path);
    void saveVariables(const std::string& path) const;

    // The program's own input, typically the keyboard of a real-time run:
    // whenever `fd` is readable (checked by every input service and waited
    // for in HostDelay) the terminal calls onReadable, which reads it and
    // posts input. fd -1 removes the source; a program removes it at the
    // end of its input, or an fd at its end would count as readable for ever.
    // A source that only wakes the program (`bringsInput` false: the pipe
    // its signal handler writes to) is no input to come: a wait with nothing
    // else to come is still reported starved.
    void setInputSource(int fd, std::function<void()> onReadable, bool bringsInput = true);

    // True while a key, packet or serial byte is queued or an event is
    // scheduled.
    bool pendingInput() const;
    size_t queuedKeys() const;
    size_t queuedPackets() const;
    size_t queuedSerial(int port) const;
    size_t scheduledEvents() const;

    /// Observation ///

    const TerminalConfig& config() const;
    int rows() const;
    int columns() const;
    std::string displayRow(int row) const;
    std::vector<uint8_t> displayModes(int row) const;  // the display mode of each cell
    // The row's cells into `cells` and, per cell, '1' into `highlighted`
    // where its display mode is not 0 and '0' elsewhere, in their own
    // storage.
    void displayRowInto(int row, std::string& cells, std::string& highlighted) const;
    CursorState cursor() const;
    // Command bytes the direct-cursor model's display controller received.
    const std::vector<uint8_t>& controllerCommands() const;

    std::string serialSent(int port) const;  // every byte the port took
    std::string ptyPath(int port) const;     // the peer's path of a pty port, else empty
    // Puts every serial device's settings back as they were when it was
    // opened, for a program that must end without unwinding (the module
    // still inside a wait); the lines stay open.
    void restoreSerialDevices() const;
    PortCodes portSettings(int port) const;  // as HostGetPortSettings would report them
    std::string printed() const;             // everything the printer took
    const std::vector<ToneCall>& tones() const;
    const std::vector<ToneSetupCall>& toneSetups() const;
    const std::vector<KeyboardControlCall>& keyboardControls() const;
    const std::vector<VariableWrite>& variableWrites() const;

    std::string variable(uint16_t number) const;
    const VariableMap& variables() const;
    std::set<uint16_t> changedVariables() const;  // written or reset by the module
    uint32_t counter(int counter) const;
    std::map<int, uint32_t> counters() const;

    uint64_t nowMs() const;       // terminal time since the terminal was made
    CivilTime clockTime() const;  // the clock's present date and time
    uint64_t serviceCalls() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    const volatile std::sig_atomic_t* interruptFlag_ = nullptr;
    std::function<void()> onInterrupt_;
};

// The host service's name for a vector and function ("HostGetKey"), or
// an empty text for one the terminal does not provide.
const char* ServiceName(uint8_t vector, uint8_t function);

// True for a validation file name the terminal will look up: not empty,
// no '/' or '\\', not starting with '.'.
bool SafeValidationName(const std::string& name);

}  // namespace termcmd::sim
