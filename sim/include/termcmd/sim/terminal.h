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
// inputs give the same run and the same trace. With the real clock,
// HostDelay(n) sleeps n units and HostDelay(0) returns as soon as input is
// pending or one unit has passed; both wait in poll() on the program's
// input fd (setInputSource) and on the serial lines, so a waiting module
// never spins a core. Scheduled instants are then milliseconds since the
// terminal was made.
//
// Starvation (virtual clock only). The module waits for input by polling
// and yielding with HostDelay. When a delay begins starvationMs of virtual
// time or more after the last input, the terminal calls onStarved on every
// observer, and again after each further starvationMs. The last input is
// the latest of: a key, packet or serial byte taken by the module, input
// posted or released, a delay begun while events were still scheduled, and
// markEntry(). Input that lies queued but unread does not count, so a
// module that waits for a key while a scanner packet lies unread is starved
// too. A program typically reports "waiting for input" and ends the process
// there, or posts input (a cancel key, say), which lets the module's wait
// finish. starvationMs 0 turns the check off. Bytes from a live line (pty,
// device) arrive when the peer sends them, so a virtual run with a live
// peer depends on the peer's timing.
//
// Trace. With trace on, every service call writes one line to the trace
// stream: "[seconds.ms] HostName arg=value ... -> status result=value ...",
// texts in double quotes with C escapes; accesses to real-mode memory are
// traced the same way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "termcmd/platform_abi.h"
#include "termcmd/sim/port_codes.h"
#include "termcmd/sim/variables_file.h"

namespace termcmd::sim {

// A configuration the terminal cannot run with: a device or a file that
// cannot be opened, a directory that does not exist. The message names the
// path and the reason.
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Configuration ///

// Standard: 2 rows x 40 columns, display kind 0. Narrow: 2 x 16, kind 1.
enum class DisplayKind { Standard, Narrow };

// DirectCursor: the model whose memory holds "01" at E000:0028 and whose
// display controller takes command bytes at B000:0000.
enum class TerminalModel { Standard, DirectCursor };

enum class SerialKind {
    None,      // nothing arrives; writes are taken
    Loopback,  // what is written arrives back
    Pty,       // a pseudo-terminal; ptyPath() names its peer side
    Device,    // a real serial device at devicePath
    Scripted,  // `script` is waiting from the start; more with SerialEvent
};

struct SerialConfig {
    SerialKind kind = SerialKind::None;
    std::string devicePath;  // Device
    std::string script;      // Scripted
    // The codes a lineless backend (every kind but Device) reports until
    // the module sets others: 9600 baud, no parity, 1 stop bit, 8 data bits.
    PortCodes settings{};
};

enum class PrinterKind {
    None,    // no printer: every print answers 3
    File,    // appended to `path`; a file that cannot be written answers 7
    Stdout,  // written to `stream` (standard output when null)
};

struct PrinterConfig {
    PrinterKind kind = PrinterKind::None;
    std::string path;
    std::ostream* stream = nullptr;
};

// A local date and time; year in full (2026, not 26).
struct CivilTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

enum class ClockKind {
    Real,     // the PC's local time; delays sleep
    Virtual,  // starts at `start`; time passes only through delays
};

struct ClockConfig {
    ClockKind kind = ClockKind::Virtual;
    CivilTime start{};
};

struct TerminalConfig {
    DisplayKind display = DisplayKind::Standard;
    TerminalModel model = TerminalModel::Standard;
    std::array<SerialConfig, 2> serial{};  // [0] is port 1, [1] port 2
    PrinterConfig printer{};
    // The directory of the validation files; empty: there are none, and
    // every look-up answers 1 (file not found).
    std::string validationDir;
    ClockConfig clock{};
    unsigned delayUnitMs = 10;      // one HostDelay unit
    uint64_t starvationMs = 60000;  // see Starvation above; 0: never
    bool trace = false;
    std::ostream* traceStream = nullptr;  // standard error when null
};

/// Input events ///

struct KeyEvent {
    uint16_t keyWord = 0;  // low byte the key code, high byte the character
};

// A scanner packet as the module receives it: type, flag, length, data.
struct ScanEvent {
    uint8_t type = 0;
    uint8_t flag = 0;
    std::string data;
};

struct SerialEvent {
    int port = 1;  // 1 or 2
    std::string bytes;
};

// Replaces a variable's text (at most 255 characters).
struct VariableSetEvent {
    uint16_t number = 0;
    std::string text;
};

struct VariableResetEvent {
    uint16_t number = 0;
};

// Input pulses on a counter (0-7, 100-107); the count wraps at 2^32.
struct CounterStepEvent {
    int counter = 0;
    uint32_t steps = 1;
};

struct CounterSetEvent {
    int counter = 0;
    uint32_t value = 0;
};

// Printer faults. Status bits stand in the printer status word until
// changed or cleared. A print fault makes prints answer `result` (6 buffer
// full, 3 not a printer port, 7 device error, or any other value) for the
// next `attempts` prints, or for `spanMs` of terminal time from the event,
// or, with both 0, until cleared. A new print fault replaces the last one;
// Clear removes every fault.
struct PrinterFaultEvent {
    enum class Kind { Clear, StatusBits, PrintResult };
    Kind kind = Kind::Clear;
    uint16_t statusBits = 0;  // 0x04 out of paper, 0x08 device error, 0x20 not a printer port
    uint16_t result = 0;
    uint32_t attempts = 0;
    uint64_t spanMs = 0;

    static PrinterFaultEvent Ok() { return {}; }
    static PrinterFaultEvent Status(uint16_t bits) { return {Kind::StatusBits, bits, 0, 0, 0}; }
    static PrinterFaultEvent BufferFullFor(uint32_t attempts) {
        return {Kind::PrintResult, 0, 6, attempts, 0};
    }
    static PrinterFaultEvent BufferFullDuring(uint64_t spanMs) {
        return {Kind::PrintResult, 0, 6, 0, spanMs};
    }
    static PrinterFaultEvent Result(uint16_t result, uint32_t attempts = 0) {
        return {Kind::PrintResult, 0, result, attempts, 0};
    }
};

// A serial port that fails (device gone, I/O error): its reads, writes and
// settings answer 0xFFFF until the fault is lifted.
struct PortFaultEvent {
    int port = 1;
    bool failed = true;
};

using Event = std::variant<KeyEvent, ScanEvent, SerialEvent, VariableSetEvent, VariableResetEvent,
                           CounterStepEvent, CounterSetEvent, PrinterFaultEvent, PortFaultEvent>;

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

// A variable service call of the module: a write (with its status, 0 when
// the text was appended) or a reset.
struct VariableWrite {
    uint16_t number = 0;
    std::string text;
    uint16_t status = 0;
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
    uint8_t shape = 3;
    bool visible = true;
};

class Terminal;

// Told of everything the module does to the outside world. Every method
// has an empty default.
class TerminalObserver {
  public:
    virtual ~TerminalObserver() = default;
    virtual void onDisplayChanged(const Terminal&, const DisplayChange&) {}
    virtual void onSerialSent(const Terminal&, int /*port*/, const std::string& /*bytes*/) {}
    virtual void onPrinted(const Terminal&, const std::string& /*text*/) {}
    virtual void onTone(const Terminal&, const ToneCall&) {}
    virtual void onToneSetup(const Terminal&, const ToneSetupCall&) {}
    virtual void onKeyboardControl(const Terminal&, const KeyboardControlCall&) {}
    virtual void onVariableWritten(const Terminal&, const VariableWrite&) {}
    virtual void onCounterSet(const Terminal&, int /*counter*/, uint32_t /*value*/) {}
    virtual void onPortSettings(const Terminal&, int /*port*/, const PortCodes&) {}
    // The module calls HostDelay: it lets the user see the display. Called
    // before the delay passes and before the starvation check.
    virtual void onDelay(Terminal&, uint16_t /*units*/) {}
    virtual void onStarved(Terminal&) {}
};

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

    // The program is about to call the module's entry: the stretch without
    // input (see Starvation) starts anew.
    void markEntry();

    void addObserver(TerminalObserver* observer);
    void removeObserver(TerminalObserver* observer);

    /// Input ///

    void post(const Event& event);               // takes effect now
    void schedule(uint64_t dueMs, Event event);  // at that instant of terminal time
    void pushKey(uint16_t keyWord) { post(KeyEvent{keyWord}); }
    void pushScan(uint8_t type, uint8_t flag, const std::string& data) {
        post(ScanEvent{type, flag, data});
    }
    void pushSerial(int port, const std::string& bytes) { post(SerialEvent{port, bytes}); }
    void setVariable(uint16_t number, const std::string& text) {
        post(VariableSetEvent{number, text});
    }
    void resetVariable(uint16_t number) { post(VariableResetEvent{number}); }
    void stepCounter(int counter, uint32_t steps = 1) { post(CounterStepEvent{counter, steps}); }
    void setCounter(int counter, uint32_t value) { post(CounterSetEvent{counter, value}); }
    void printerFault(const PrinterFaultEvent& fault) { post(fault); }

    // Reads of the variable answer `status` (1); writes answer `status`
    // (1 failed, 6 refused). Nothing is read or changed while it stands.
    void failVariableReads(uint16_t number, uint16_t status = 1);
    void failVariableWrites(uint16_t number, uint16_t status = 1);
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
    void setInputSource(int fd, std::function<void()> onReadable);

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
};

// The host service's name for a vector and function ("HostGetKey"), or
// an empty text for one the terminal does not provide.
const char* ServiceName(uint8_t vector, uint8_t function);

// True for a validation file name the terminal will look up: not empty,
// no '/' or '\\', not starting with '.'.
bool SafeValidationName(const std::string& name);

}  // namespace termcmd::sim
