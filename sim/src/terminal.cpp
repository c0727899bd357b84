#include "termcmd/sim/terminal.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "services.h"
#include "terminal_impl.h"
#include "trace.h"

namespace termcmd::sim {
namespace {

// The delay unit is checked before the clock, as a configuration's faults
// are reported in the order the terminal takes its parts.
const ClockConfig& CheckedClock(const TerminalConfig& config) {
    if (config.delayUnitMs == 0) throw ConfigError("delay unit: must be at least 1 ms");
    return config.clock;
}

std::string UnknownServiceName(uint8_t vector, uint8_t function) {
    return "unknown vector " + Hex(vector, 2) + " function " + Hex(function, 2);
}

}  // namespace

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
      lines{std::make_unique<SerialLine>(1, config.serial[0]),
            std::make_unique<SerialLine>(2, config.serial[1])},
      display(config.display, config.model,
              [this](const DisplayChange& change) {
                  notify([&](TerminalObserver& ob) { ob.onDisplayChanged(owner, change); });
              }),
      scheduler(clock, lines, input, config.delayUnitMs, config.starvationMs,
                [this](const Event& event) { apply(event); }) {
    if (config.trace) trace = config.traceStream ? config.traceStream : &std::cerr;
    variables.keepRecords(config.keepRecords);
    sounder.keepRecords(config.keepRecords);
    printer.keepRecords(config.keepRecords);
    for (auto& line : lines)
        line->keepRecords(config.keepRecords);
}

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

void TerminalDevices::apply(const Event& event) {
    struct Visitor {
        TerminalDevices& t;
        void operator()(const KeyEvent& e) { t.input.pushKey(e.keyWord); }
        void operator()(const ScanEvent& e) { t.input.pushPacket(e); }
        void operator()(const SerialEvent& e) { t.line(e.port)->inject(e.bytes); }
        void operator()(const VariableSetEvent& e) { t.variables.set(e.number, e.text); }
        void operator()(const VariableResetEvent& e) { t.variables.clear(e.number); }
        void operator()(const CounterStepEvent& e) { t.counters.step(e.counter, e.steps); }
        void operator()(const CounterSetEvent& e) { t.counters.set(e.counter, e.value); }
        void operator()(const PrinterFaultEvent& e) { t.printer.fault(e, t.clock.nowMs()); }
        void operator()(const PortFaultEvent& e) { t.line(e.port)->setFailed(e.failed); }
    };
    std::visit(Visitor{*this}, event);
    scheduler.inputTaken();
}

/// The platform boundary ///

Terminal::Terminal(TerminalConfig config)
    : impl_(std::make_unique<Impl>(*this, std::move(config))) {}

Terminal::~Terminal() = default;

void Terminal::Handler(void* context, uint8_t vector, Registers* regs) {
    if (context == nullptr || regs == nullptr) return;
    static_cast<Terminal*>(context)->serve(vector, *regs);
}

uint8_t Terminal::MemoryRead(void* context, uint16_t segment, uint16_t offset) {
    if (context == nullptr) return 0;
    Impl& t = *static_cast<Terminal*>(context)->impl_;
    uint8_t value = t.display.memoryRead(segment, offset);
    if (t.trace) TraceMemory(*t.trace, t.clock.nowMs(), false, segment, offset, value);
    return value;
}

void Terminal::MemoryWrite(void* context, uint16_t segment, uint16_t offset, uint8_t value) {
    if (context == nullptr) return;
    Impl& t = *static_cast<Terminal*>(context)->impl_;
    if (t.trace) TraceMemory(*t.trace, t.clock.nowMs(), true, segment, offset, value);
    t.display.memoryWrite(segment, offset, value);
}

// The one place a call is traced: with tracing off no text is built.
void Terminal::serve(uint8_t vector, Registers& regs) {
    if (interruptFlag_ != nullptr && *interruptFlag_ != 0) onInterrupt_();
    Impl& t = *impl_;
    ++t.calls;
    if (!t.clock.isVirtual()) t.scheduler.releaseDue();
    const uint8_t function = HostHigh(regs.ax);
    const ServiceRow* row = FindService(HostServiceOf(vector, function));
    if (t.trace == nullptr) {
        regs.ax = row ? row->serve(t, regs) : uint16_t(HOST_STATUS_NO_SERVICE);
        return;
    }
    const Registers in = regs;
    const uint16_t status = row ? row->serve(t, regs) : uint16_t(HOST_STATUS_NO_SERVICE);
    regs.ax = status;
    TraceLine line;
    if (row) row->trace(TracedCall{t, in, regs, status}, line);
    line.write(*t.trace, t.clock.nowMs(),
               row ? HostServiceName(row->code) : UnknownServiceName(vector, function), status);
}

void Terminal::markEntry() {
    impl_->scheduler.markEntry();
}

void Terminal::setInterruptCheck(const volatile std::sig_atomic_t* flag,
                                 std::function<void()> onSet) {
    interruptFlag_ = onSet ? flag : nullptr;
    onInterrupt_ = interruptFlag_ != nullptr ? std::move(onSet) : nullptr;
}

void Terminal::addObserver(TerminalObserver* observer) {
    if (observer != nullptr) impl_->observers.push_back(observer);
}

void Terminal::removeObserver(TerminalObserver* observer) {
    auto& list = impl_->observers;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

/// Input ///

void Terminal::post(const Event& event) {
    Impl::Validate(event);
    impl_->apply(event);
}

void Terminal::schedule(uint64_t dueMs, Event event) {
    Impl::Validate(event);
    impl_->scheduler.schedule(dueMs, std::move(event));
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

void Terminal::setInputSource(int fd, std::function<void()> onReadable) {
    impl_->scheduler.setInputSource(fd, std::move(onReadable));
}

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
const std::vector<VariableWrite>& Terminal::variableWrites() const {
    return impl_->variables.writes();
}

std::string Terminal::variable(uint16_t number) const {
    return impl_->variables.text(number);
}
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
uint64_t Terminal::serviceCalls() const {
    return impl_->calls;
}

}  // namespace termcmd::sim
