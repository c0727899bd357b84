#include "termcmd/sim/terminal.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "services.h"
#include "terminal_devices.h"
#include "trace.h"

namespace termcmd::sim {
namespace {

// The delay unit is checked before the clock, as a configuration's faults
// are reported in the order the terminal takes its parts.
const ClockConfig& CheckedClock(const TerminalConfig& config) {
    if (config.delayUnitMs == 0) throw ConfigError("delay unit: must be at least 1 ms");
    return config.clock;
}

// Gives the trace a name for a call with no service row: vector 0x21 and function 5 make "unknown
// vector 0x21 function 0x05".
std::string UnknownServiceName(uint8_t vector, uint8_t function) {
    return "unknown vector " + Hex(vector, 2) + " function " + Hex(function, 2);
}

// The multiplier is odd, so from one digest two different values always lead to two different
// results. The product wraps at 64 bits, and the order in which values are mixed matters.
uint64_t Mix(uint64_t digest, uint64_t value) {
    return (digest ^ value) * 0x100000001B3u;
}

// What one call tells the scheduler of a waiting module: only polls that
// found nothing and reads of the clock, variables and counters merely look.
// The digest holds the call's registers and the text it gave back, but not
// the hundredths a time read gives in BL, which the module does not use;
// it is made only while the scheduler would compare it. Whether the call
// only looked.
bool NoteCall(Scheduler& scheduler, const ServiceRow* row, const Registers& in,
              const Registers& out) {
    const uint16_t code = row ? row->code : 0;
    bool looksOnly = false, readsClock = false, givesText = false;
    switch (code) {
        case HOST_DELAY:
            return true;  // it ends a pass
        case HOST_GET_KEY:
        case HOST_READ_SCANNER:
        case HOST_SERIAL_READ:
            looksOnly = out.ax == HOST_STATUS_NOT_READY;
            break;
        case HOST_GET_TIME:
        case HOST_GET_DATE:
            looksOnly = readsClock = givesText = true;
            break;
        case HOST_GET_VARIABLE:
        case HOST_GET_VARIABLE_EX:
            looksOnly = givesText = true;
            break;
        case HOST_READ_COUNTER:
            looksOnly = true;
            break;
        default:
            break;
    }
    if (!looksOnly) {
        scheduler.noteCall(false, false, 0);
        return false;
    }
    if (!scheduler.wantsDigest()) {
        scheduler.noteCall(true, readsClock, 0);
        return true;
    }
    auto words = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        return uint64_t(a) | uint64_t(b) << 16 | uint64_t(c) << 32 | uint64_t(d) << 48;
    };
    uint64_t digest = Mix(code, words(in.ax, in.bx, in.cx, in.dx));
    digest = Mix(digest, words(out.ax, out.cx, out.dx, code != HOST_GET_TIME ? out.bx : 0));
    if (givesText && out.ax == HOST_STATUS_OK && in.es_bx != nullptr) {
        const char* text = static_cast<const char*>(in.es_bx);
        const size_t length = strnlen(text, kTextBuffer);
        size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, text + i, 8);
            digest = Mix(digest, word);
        }
        for (; i < length; ++i)
            digest = Mix(digest, uint8_t(text[i]));
        digest = Mix(digest, length);
    }
    scheduler.noteCall(true, readsClock, digest);
    return true;
}

}  // namespace

// Uses the same lookup as serve, so both agree on what is known. An unknown pair gives an empty
// string, not a null pointer.
const char* ServiceName(uint8_t vector, uint8_t function) {
    const ServiceRow* row = FindService(HostServiceOf(vector, function));
    return row ? HostServiceName(row->code) : "";
}

/// The devices ///

struct Terminal::Impl : TerminalDevices {
    using TerminalDevices::TerminalDevices;
};

TerminalDevices::TerminalDevices(Terminal& o, TerminalConfig cfg)
    : owner(o),
      config(std::move(cfg)),
      validation(config.validationDir),
      clock(CheckedClock(config)),
      printer(config.printer),
      lines(OpenSerialLines(config.serial)),
      display(config.display, config.model,
              [this](const DisplayChange& change) {
                  notify([&](TerminalObserver& ob) { ob.onDisplayChanged(owner, change); });
              }),
      scheduler(clock, lines, input, config.delayUnitMs, config.starvationMs,
                [this](const Event& event) {
                    apply(event);
                    notify([&](TerminalObserver& o) { o.onInputReleased(owner, event); });
                }) {
    if (config.trace) trace = config.traceStream ? config.traceStream : &std::cerr;
    variables.keepRecords(config.keepRecords);
    sounder.keepRecords(config.keepRecords);
    printer.keepRecords(config.keepRecords);
    for (int port = 1; port <= 2; ++port) {
        SerialLine& line = *lines[port - 1];
        line.keepRecords(config.keepRecords);
        line.onNotice([this](SerialLineNotice notice) {
            notice.atMs = clock.nowMs();
            notify([&](TerminalObserver& o) { o.onSerialLine(owner, notice); });
        });
        line.onReceived([this, port](const std::string& bytes) {
            notify([&](TerminalObserver& o) { o.onSerialReceived(owner, port, bytes); });
        });
    }
}

// Runs before an event is applied or queued, because apply uses the line of a port without a null
// check. A text of 255 characters passes and one of 256 throws; kinds of event not tested here are
// accepted as they are.
void TerminalDevices::Validate(const Event& event) {
    auto port = [](int p) {
        if (p != 1 && p != 2)
            throw std::invalid_argument("serial port " + std::to_string(p) + ": not 1 or 2");
    };
    auto counter = [](int c) {
        if (!HostCounterExists(c))
            throw std::invalid_argument("counter " + std::to_string(c) + ": not 0-7 or 100-107");
    };
    if (auto* e = std::get_if<SerialEvent>(&event)) port(e->port);
    if (auto* e = std::get_if<PortFaultEvent>(&event)) port(e->port);
    if (auto* e = std::get_if<CounterStepEvent>(&event)) counter(e->counter);
    if (auto* e = std::get_if<CounterSetEvent>(&event)) counter(e->counter);
    if (auto* e = std::get_if<VariableSetEvent>(&event)) {
        if (e->text.size() > HOST_VARIABLE_TEXT_MAX || e->text.find('\0') != std::string::npos)
            throw std::invalid_argument("variable " + std::to_string(e->number) +
                                        ": text longer than 255 characters or holding a NUL");
    }
}

void TerminalDevices::noteTakingOf(uint16_t code, bool looksOnly, uint16_t status,
                                   uint16_t keyWord) {
    if (code == HOST_DELAY) return;
    const Taken polled = code == HOST_GET_KEY        ? Taken::Key
                         : code == HOST_READ_SCANNER ? Taken::Packet
                                                     : Taken::None;
    if (taken != Taken::None && polled == taken) {
        const Event dropped =
            taken == Taken::Key ? Event(KeyEvent{takenKey}) : Event(std::move(takenPacket));
        notify([&](TerminalObserver& o) { o.onInputDiscarded(owner, dropped); });
        taken = Taken::None;
    } else if (!looksOnly) {
        taken = Taken::None;  // it did something, with the input or after it
    }
    if (polled != Taken::None && status == HOST_STATUS_OK) {
        taken = polled;
        takenKey = keyWord;
        if (polled == Taken::Packet) takenPacket = input.lastPacket();
    }
}

// The visitor needs an overload for each kind of event, so a kind added to Event does not compile
// until it is handled here.
void TerminalDevices::apply(const Event& event, bool asInput) {
    struct Visitor {
        TerminalDevices& t;
        bool asInput;
        void operator()(const KeyEvent& e) { t.input.pushKey(e.keyWord); }
        void operator()(const ScanEvent& e) { t.input.pushPacket(e); }
        void operator()(const SerialEvent& e) { t.line(e.port)->inject(e.bytes); }
        void operator()(const VariableSetEvent& e) {
            t.variables.set(e.number, e.text);
            // A setting made by the program skips this step, so the scheduler is not told that the
            // variable came as input. The counter events have no such distinction and always
            // report.
            if (asInput) t.scheduler.variableCame(e.number);
        }
        void operator()(const VariableResetEvent& e) {
            t.variables.clear(e.number);
            if (asInput) t.scheduler.variableCame(e.number);
        }
        void operator()(const CounterStepEvent& e) {
            t.counters.step(e.counter, e.steps);
            t.scheduler.counterCame(e.counter);
        }
        void operator()(const CounterSetEvent& e) {
            t.counters.set(e.counter, e.value);
            t.scheduler.counterCame(e.counter);
        }
        void operator()(const PrinterFaultEvent& e) { t.printer.fault(e, t.clock.nowMs()); }
        void operator()(const PortFaultEvent& e) { t.line(e.port)->setFailed(e.failed); }
    };
    std::visit(Visitor{*this, asInput}, event);
    // Told last, once the device holds the input, and for settings by the program too.
    scheduler.inputArrived();
}

/// The platform boundary ///

Terminal::Terminal(TerminalConfig config)
    : impl_(std::make_unique<Impl>(*this, std::move(config))) {}

// Defined here, where Impl is a complete type, because destroying the owned Impl needs its
// definition.
Terminal::~Terminal() = default;

// The context must be the Terminal pointer itself, as it is cast back from void. With a null
// context or null registers the call is dropped and the registers stay as they were.
void Terminal::Handler(void* context, uint8_t vector, Registers* regs) {
    if (context == nullptr || regs == nullptr) return;
    static_cast<Terminal*>(context)->serve(vector, *regs);
}

uint8_t Terminal::MemoryRead(void* context, uint16_t segment, uint16_t offset) {
    if (context == nullptr) return 0;
    Impl& t = *static_cast<Terminal*>(context)->impl_;
    t.scheduler.noteCall(false, false, 0);
    t.noteTaking(0, false, 0, 0);
    uint8_t value = t.display.memoryRead(segment, offset);
    if (t.trace) TraceMemory(*t.trace, t.clock.nowMs(), false, segment, offset, value);
    return value;
}

void Terminal::MemoryWrite(void* context, uint16_t segment, uint16_t offset, uint8_t value) {
    if (context == nullptr) return;
    Impl& t = *static_cast<Terminal*>(context)->impl_;
    t.scheduler.noteCall(false, false, 0);
    t.noteTaking(0, false, 0, 0);
    if (t.trace) TraceMemory(*t.trace, t.clock.nowMs(), true, segment, offset, value);
    t.display.memoryWrite(segment, offset, value);
}

// The one place a call is traced: with tracing off no text is built.
void Terminal::serve(uint8_t vector, Registers& regs) {
    if (interruptFlag_ != nullptr && *interruptFlag_ != 0) onInterrupt_();
    Impl& t = *impl_;
    ++t.calls;
    if (!t.clock.isVirtual()) t.scheduler.releaseDue();
    t.scheduler.drainLines();
    const uint8_t function = HostHigh(regs.ax);
    const ServiceRow* row = FindService(HostServiceOf(vector, function));
    const Registers in = regs;
    const uint16_t status = row ? row->serve(t, regs) : uint16_t(HOST_STATUS_NO_SERVICE);
    regs.ax = status;
    const bool looksOnly = NoteCall(t.scheduler, row, in, regs);
    if (row) t.noteTaking(row->code, looksOnly, status, regs.bx);
    if (t.trace == nullptr) return;
    TraceLine line;
    if (row) row->trace(TracedCall{t, in, regs, status}, line);
    line.write(*t.trace, t.clock.nowMs(),
               row ? HostServiceName(row->code) : UnknownServiceName(vector, function), status);
}

void Terminal::markEntry() {
    impl_->taken = Impl::Taken::None;
    impl_->scheduler.markEntry();
    impl_->printer.beginEntry();
}

void Terminal::setInterruptCheck(const volatile std::sig_atomic_t* flag,
                                 std::function<void()> onSet) {
    // Flag and callback are armed or disarmed together: a null flag or an empty callback clears
    // both. So serve may call onInterrupt_ whenever the flag pointer is set, without meeting an
    // empty function. The flag is not owned and must stay valid while armed.
    interruptFlag_ = onSet ? flag : nullptr;
    onInterrupt_ = interruptFlag_ != nullptr ? std::move(onSet) : nullptr;
}

// Observers are not owned; one must be removed before it is destroyed if the terminal may still
// notify it. Added twice, an observer is told twice.
void Terminal::addObserver(TerminalObserver* observer) {
    if (observer != nullptr) impl_->observers.push_back(observer);
}

// Drops every entry of the observer, however often it was added; one that is not in the list
// changes nothing.
void Terminal::removeObserver(TerminalObserver* observer) {
    auto& list = impl_->observers;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

/// Input ///

void Terminal::post(const Event& event) {
    // A bad event throws here, before any device has changed.
    Impl::Validate(event);
    impl_->apply(event);
}

void Terminal::setVariable(uint16_t number, const std::string& text) {
    VariableSetEvent event{number, text};
    Impl::Validate(event);
    impl_->apply(event, false);
}

// Needs no validation, as every 16-bit number is accepted and there is no text to check.
void Terminal::resetVariable(uint16_t number) {
    impl_->apply(VariableResetEvent{number}, false);
}

void Terminal::schedule(uint64_t dueMs, Event event) {
    // Checked when it is scheduled, so a bad event throws to the caller who made it and not later,
    // in the middle of some service call.
    Impl::Validate(event);
    impl_->scheduler.schedule(dueMs, std::move(event));
}

void Terminal::wakeAt(uint64_t ms) {
    impl_->scheduler.wakeAt(ms);
}

bool Terminal::waitsForInput() const {
    return impl_->scheduler.passWaits();
}

void Terminal::failVariableReads(uint16_t number, uint16_t status) {
    impl_->variables.failReads(number, status);
}

void Terminal::failVariableWrites(uint16_t number, uint16_t status) {
    impl_->variables.failWrites(number, status);
}

void Terminal::clearVariableFailures(uint16_t number) {
    impl_->variables.clearFailures(number);
}

void Terminal::loadVariables(const std::string& path) {
    impl_->variables.load(path);
}

void Terminal::saveVariables(const std::string& path) const {
    impl_->variables.save(path);
}

void Terminal::setInputSource(int fd, std::function<void()> onReadable, bool bringsInput) {
    impl_->scheduler.setInputSource(fd, std::move(onReadable), bringsInput);
}

// Scheduled events count however far ahead they are due, so this can be true while nothing can be
// read yet.
bool Terminal::pendingInput() const {
    const Impl& t = *impl_;
    if (!t.input.empty() || t.scheduler.size() > 0) return true;
    for (const auto& l : t.lines)
        if (l->queued() > 0) return true;
    return false;
}

size_t Terminal::queuedKeys() const {
    return impl_->input.keys();
}
size_t Terminal::queuedPackets() const {
    return impl_->input.packets();
}
// A port without a line counts as having nothing queued; the other port getters answer with an
// empty text or unknown codes in the same way.
size_t Terminal::queuedSerial(int port) const {
    SerialLine* l = impl_->line(port);
    return l ? l->queued() : 0;
}
size_t Terminal::scheduledEvents() const {
    return impl_->scheduler.size();
}

/// Observation ///

const TerminalConfig& Terminal::config() const {
    return impl_->config;
}
int Terminal::rows() const {
    return HOST_DISPLAY_ROWS;
}
int Terminal::columns() const {
    return impl_->display.columns();
}
std::string Terminal::displayRow(int row) const {
    return impl_->display.row(row);
}
std::vector<uint8_t> Terminal::displayModes(int row) const {
    return impl_->display.modes(row);
}
void Terminal::displayRowInto(int row, std::string& cells, std::string& highlighted) const {
    impl_->display.rowInto(row, cells, highlighted);
}
CursorState Terminal::cursor() const {
    return impl_->display.cursor();
}
const std::vector<uint8_t>& Terminal::controllerCommands() const {
    return impl_->display.controllerCommands();
}

std::string Terminal::serialSent(int port) const {
    SerialLine* l = impl_->line(port);
    return l ? l->sent() : std::string();
}

void Terminal::restoreSerialDevices() const {
    for (const auto& l : impl_->lines)
        l->restoreDevice();
}

std::string Terminal::ptyPath(int port) const {
    SerialLine* l = impl_->line(port);
    return l ? l->ptyPath() : std::string();
}

PortCodes Terminal::portSettings(int port) const {
    // Starts with all four codes unknown, so that a port without a line still gives a defined
    // answer.
    PortCodes codes{kUnknownCode, kUnknownCode, kUnknownCode, kUnknownCode};
    if (SerialLine* l = impl_->line(port)) l->getCodes(codes);
    return codes;
}

std::string Terminal::printed() const {
    return impl_->printer.printed();
}
const std::vector<ToneCall>& Terminal::tones() const {
    return impl_->sounder.tones();
}
const std::vector<ToneSetupCall>& Terminal::toneSetups() const {
    return impl_->sounder.toneSetups();
}
const std::vector<KeyboardControlCall>& Terminal::keyboardControls() const {
    return impl_->sounder.keyboardControls();
}
// Stays empty when the configuration turns records off, because Variables then holds just the
// latest write.
const std::vector<VariableWrite>& Terminal::variableWrites() const {
    return impl_->variables.writes();
}

std::string Terminal::variable(uint16_t number) const {
    return impl_->variables.text(number);
}
// Refers to the live map, so later changes show through it; changedVariables, by contrast, returns
// a copy.
const VariableMap& Terminal::variables() const {
    return impl_->variables.all();
}
std::set<uint16_t> Terminal::changedVariables() const {
    return impl_->variables.changed();
}
uint32_t Terminal::counter(int counter) const {
    return impl_->counters.value(counter);
}
std::map<int, uint32_t> Terminal::counters() const {
    return impl_->counters.all();
}

uint64_t Terminal::nowMs() const {
    return impl_->clock.nowMs();
}
CivilTime Terminal::clockTime() const {
    return impl_->clock.civilNow();
}
// Counts calls to unknown services as well, since serve adds one before it looks up the row.
uint64_t Terminal::serviceCalls() const {
    return impl_->calls;
}

}  // namespace termcmd::sim
