#include "termcmd/sim/terminal.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "printer.h"
#include "serial_line.h"
#include "termcmd/sim/clock_text.h"
#include "termcmd/sim/host_rules.h"
#include "termcmd/sim/text_escape.h"
#include "validation.h"

namespace termcmd::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t kOk = 0;
constexpr uint16_t kFailed = 1;        // a variable, counter or clock request that fails
constexpr uint16_t kPartial = 2;       // display text that did not all fit
constexpr uint16_t kNoInput = 5;       // no key, no packet
constexpr uint16_t kUnknown = 0xFFFF;  // unknown service, or a missing buffer

constexpr size_t kMaxVariableText = 255;
constexpr size_t kVariableBuffer = kMaxVariableText + 1;
constexpr size_t kMaxPacket = 200;
constexpr size_t kPacketHead = 3;  // type, flag, length

constexpr uint32_t kProbeAddress = 0xE0000 + 0x28;  // E000:0028, "01" on the direct-cursor model
constexpr uint32_t kControllerAddress = 0xB0000;    // B000:0000
constexpr uint8_t kCursorOn = 0x0E;
constexpr uint8_t kCursorOff = 0x0C;

uint8_t High(uint16_t word) {
    return uint8_t(word >> 8);
}
uint8_t Low(uint16_t word) {
    return uint8_t(word & 0xFF);
}
uint16_t Word(uint8_t high, uint8_t low) {
    return uint16_t(high << 8 | low);
}

bool ValidCounter(int counter) {
    return (counter >= 0 && counter <= 7) || (counter >= 100 && counter <= 107);
}

// A NUL-terminated text of the module, read no further than `limit` bytes.
std::string BoundedText(const void* pointer, size_t limit) {
    const char* text = static_cast<const char*>(pointer);
    return std::string(text, strnlen(text, limit));
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

/// Trace ///

// One service call in one line: name, decoded arguments, status, results.
class TraceLine {
  public:
    explicit TraceLine(bool on) : on_(on) {}
    bool on() const { return on_; }
    void arg(const char* name, long value) { add(args_, name, std::to_string(value)); }
    void argText(const char* name, const std::string& text) { add(args_, name, Quote(text)); }
    void argRaw(const char* name, const std::string& text) { add(args_, name, text); }
    void result(const char* name, long value) { add(results_, name, std::to_string(value)); }
    void resultText(const char* name, const std::string& text) { add(results_, name, Quote(text)); }
    void resultRaw(const char* name, const std::string& text) { add(results_, name, text); }
    std::string line(const std::string& stamp, const std::string& service, uint16_t status) const {
        std::string status_ = status == kUnknown ? "0xffff" : std::to_string(status);
        return "[" + stamp + "] " + service + args_ + " -> " + status_ + results_ + "\n";
    }

  private:
    static std::string Quote(const std::string& text) { return "\"" + CEscape(text) + "\""; }
    void add(std::string& to, const char* name, const std::string& value) {
        if (on_) to += std::string(" ") + name + "=" + value;
    }
    bool on_;
    std::string args_;
    std::string results_;
};

std::string CodesText(const PortCodes& c) {
    return std::to_string(c.baud) + "," + std::to_string(c.parity) + "," +
           std::to_string(c.stopBits) + "," + std::to_string(c.dataBits);
}

}  // namespace

/// Names and rules ///

const char* ServiceName(uint8_t vector, uint8_t function) {
    struct Row {
        uint8_t vector, function;
        const char* name;
    };
    static const Row kServices[] = {
        {0x40, 0x00, "HostReadCounter"},
        {0x40, 0x01, "HostSetCounter"},
        {0x41, 0x00, "HostGetKey"},
        {0x41, 0x01, "HostKeyboardControl"},
        {0x42, 0x00, "HostGetDate"},
        {0x42, 0x01, "HostGetTime"},
        {0x43, 0x00, "HostTone"},
        {0x43, 0x02, "HostReadScanner"},
        {0x43, 0x04, "HostToneSetup"},
        {0x44, 0x00, "HostClearScreen"},
        {0x44, 0x02, "HostGetScreenInfo"},
        {0x44, 0x03, "HostReadScreen"},
        {0x44, 0x04, "HostSetCursor"},
        {0x44, 0x05, "HostWriteText"},
        {0x44, 0x06, "HostSetCursorShape"},
        {0x45, 0x03, "HostGetVariable"},
        {0x45, 0x05, "HostValidateNumber"},
        {0x45, 0x07, "HostPutVariable"},
        {0x45, 0x09, "HostDelay"},
        {0x45, 0x0A, "HostResetVariable"},
        {0x45, 0x0C, "HostGetVariableEx"},
        {0x45, 0x0D, "HostPutVariableEx"},
        {0x45, 0x10, "HostSerialRead"},
        {0x45, 0x11, "HostSerialWrite"},
        {0x45, 0x12, "HostSetPortSettings"},
        {0x45, 0x13, "HostGetPortSettings"},
        {0x46, 0x02, "HostPrinterStatus"},
        {0x46, 0x06, "HostPrintText"},
    };
    for (const Row& row : kServices)
        if (row.vector == vector && row.function == function) return row.name;
    return "";
}

/// State ///

struct Terminal::Impl {
    Impl(Terminal& owner, TerminalConfig cfg);

    Terminal& owner;
    TerminalConfig config;
    int columns;
    std::array<std::string, 2> cells;
    std::array<std::vector<uint8_t>, 2> modes;
    CursorState cursor;
    std::vector<uint8_t> controller;
    std::map<uint32_t, uint8_t> memory;

    std::deque<uint16_t> keys;
    std::deque<ScanEvent> packets;
    VariableMap variables;
    std::set<uint16_t> changed;
    std::map<uint16_t, uint16_t> readFailures;
    std::map<uint16_t, uint16_t> writeFailures;
    std::map<int, uint32_t> counters;
    std::array<std::unique_ptr<SerialLine>, 2> lines;
    Printer printer;
    ValidationFiles validation;

    std::vector<ToneCall> tones;
    std::vector<ToneSetupCall> toneSetups;
    std::vector<KeyboardControlCall> keyboardControls;
    std::vector<VariableWrite> variableWrites;
    std::vector<TerminalObserver*> observers;

    uint64_t virtualMs = 0;
    SteadyClock::time_point realStart = SteadyClock::now();
    int64_t startSeconds = 0;
    std::multimap<uint64_t, Event> scheduled;  // equal instants keep their order
    uint64_t lastInputMs = 0;                  // the start of the present stretch without input
    int inputFd = -1;
    std::function<void()> onReadable;
    uint64_t calls = 0;
    std::ostream* trace = nullptr;

    bool isVirtual() const { return config.clock.kind == ClockKind::Virtual; }
    uint64_t now() const;
    CivilTime clockNow(int& hundredths) const;
    SerialLine* line(int port) const;

    void validate(const Event& event) const;
    void apply(const Event& event);
    void releaseDue();
    void inputTaken() { lastInputMs = now(); }
    bool inputWaitingNow() const;
    void checkStarved();
    void pumpInput();
    void flushLines();
    void delay(uint16_t units);
    void realWait(SteadyClock::duration span, bool wakeOnInput);

    template <class F>
    void notify(F&& f) {
        for (TerminalObserver* o : std::vector<TerminalObserver*>(observers))
            f(*o);
    }
    void displayChanged(DisplayChange::Kind kind, int row, int column, int count) {
        DisplayChange change{kind, row, column, count};
        notify([&](TerminalObserver& o) { o.onDisplayChanged(owner, change); });
    }
    void setCursorVisible(bool visible);
    void writeController(uint8_t command);

    // Services: each answers the status and leaves its results in regs.
    uint16_t readCounter(Registers& r, TraceLine& t);
    uint16_t setCounter(Registers& r, TraceLine& t);
    uint16_t getKey(Registers& r, TraceLine& t);
    uint16_t keyboardControl(Registers& r, TraceLine& t);
    uint16_t clockText(Registers& r, TraceLine& t, bool date);
    uint16_t tone(Registers& r, TraceLine& t);
    uint16_t readScanner(Registers& r, TraceLine& t);
    uint16_t toneSetup(Registers& r, TraceLine& t);
    uint16_t clearScreen(Registers& r, TraceLine& t);
    uint16_t screenInfo(Registers& r, TraceLine& t);
    uint16_t readScreen(Registers& r, TraceLine& t);
    uint16_t setCursor(Registers& r, TraceLine& t);
    uint16_t writeText(Registers& r, TraceLine& t);
    uint16_t cursorShape(Registers& r, TraceLine& t);
    uint16_t getVariable(Registers& r, TraceLine& t, uint16_t number);
    uint16_t putVariable(Registers& r, TraceLine& t, uint16_t number);
    uint16_t resetVariable(Registers& r, TraceLine& t);
    uint16_t validateNumber(Registers& r, TraceLine& t);
    uint16_t delayService(Registers& r, TraceLine& t);
    SerialLine* transferLine(Registers& r, TraceLine& t, uint16_t& count);
    uint16_t serialRead(Registers& r, TraceLine& t);
    uint16_t serialWrite(Registers& r, TraceLine& t);
    uint16_t setPortSettings(Registers& r, TraceLine& t);
    uint16_t getPortSettings(Registers& r, TraceLine& t);
    uint16_t printerStatus(Registers& r, TraceLine& t);
    uint16_t printText(Registers& r, TraceLine& t);
    uint16_t dispatch(uint8_t vector, Registers& r, TraceLine& t);
    std::string stamp() const;
};

Terminal::Impl::Impl(Terminal& o, TerminalConfig cfg)
    : owner(o),
      config(std::move(cfg)),
      columns(config.display == DisplayKind::Standard ? 40 : 16),
      printer(config.printer),
      validation(config.validationDir) {
    if (config.delayUnitMs == 0) throw ConfigError("delay unit: must be at least 1 ms");
    if (!ValidCivilTime(config.clock.start))
        throw ConfigError("virtual clock: the start instant is not a valid date and time");
    if (config.printer.kind == PrinterKind::File && config.printer.path.empty())
        throw ConfigError("printer: a printer file needs a path");
    startSeconds = SecondsFromCivil(config.clock.start);
    for (int r = 0; r < 2; ++r) {
        cells[r].assign(size_t(columns), ' ');
        modes[r].assign(size_t(columns), 0);
    }
    if (config.model == TerminalModel::DirectCursor) {
        memory[kProbeAddress] = '0';
        memory[kProbeAddress + 1] = '1';
    }
    for (int c = 0; c < 8; ++c)
        counters[c] = counters[100 + c] = 0;
    for (int p = 0; p < 2; ++p)
        lines[p] = std::make_unique<SerialLine>(p + 1, config.serial[p]);
    if (config.trace) trace = config.traceStream ? config.traceStream : &std::cerr;
}

uint64_t Terminal::Impl::now() const {
    if (isVirtual()) return virtualMs;
    auto elapsed = SteadyClock::now() - realStart;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

CivilTime Terminal::Impl::clockNow(int& hundredths) const {
    if (isVirtual()) {
        hundredths = int(virtualMs % 1000 / 10);
        return CivilFromSeconds(startSeconds + int64_t(virtualMs / 1000));
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    hundredths = int(ts.tv_nsec / 10000000);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

SerialLine* Terminal::Impl::line(int port) const {
    return port == 1 || port == 2 ? lines[size_t(port - 1)].get() : nullptr;
}

std::string Terminal::Impl::stamp() const {
    uint64_t ms = now();
    char text[32];
    snprintf(text, sizeof text, "%6llu.%03llu", static_cast<unsigned long long>(ms / 1000),
             static_cast<unsigned long long>(ms % 1000));
    return text;
}

/// Input events ///

void Terminal::Impl::validate(const Event& event) const {
    auto port = [](int p) {
        if (p != 1 && p != 2)
            throw std::invalid_argument("serial port " + std::to_string(p) + ": not 1 or 2");
    };
    auto counter = [](int c) {
        if (!ValidCounter(c))
            throw std::invalid_argument("counter " + std::to_string(c) + ": not 0-7 or 100-107");
    };
    if (auto* e = std::get_if<SerialEvent>(&event)) port(e->port);
    if (auto* e = std::get_if<PortFaultEvent>(&event)) port(e->port);
    if (auto* e = std::get_if<CounterStepEvent>(&event)) counter(e->counter);
    if (auto* e = std::get_if<CounterSetEvent>(&event)) counter(e->counter);
    if (auto* e = std::get_if<VariableSetEvent>(&event)) {
        if (e->text.size() > kMaxVariableText || e->text.find('\0') != std::string::npos)
            throw std::invalid_argument("variable " + std::to_string(e->number) +
                                        ": text longer than 255 characters or holding a NUL");
    }
}

void Terminal::Impl::apply(const Event& event) {
    struct Visitor {
        Impl& t;
        void operator()(const KeyEvent& e) { t.keys.push_back(e.keyWord); }
        void operator()(const ScanEvent& e) { t.packets.push_back(e); }
        void operator()(const SerialEvent& e) { t.line(e.port)->inject(e.bytes); }
        void operator()(const VariableSetEvent& e) { t.variables[e.number] = e.text; }
        void operator()(const VariableResetEvent& e) { t.variables[e.number].clear(); }
        void operator()(const CounterStepEvent& e) { t.counters[e.counter] += e.steps; }
        void operator()(const CounterSetEvent& e) { t.counters[e.counter] = e.value; }
        void operator()(const PrinterFaultEvent& e) { t.printer.fault(e, t.now()); }
        void operator()(const PortFaultEvent& e) { t.line(e.port)->setFailed(e.failed); }
    };
    std::visit(Visitor{*this}, event);
    inputTaken();
}

void Terminal::Impl::releaseDue() {
    while (!scheduled.empty() && scheduled.begin()->first <= now()) {
        Event event = std::move(scheduled.begin()->second);
        scheduled.erase(scheduled.begin());
        apply(event);
    }
}

// Input that a poll would find at once (scheduled events not counted).
bool Terminal::Impl::inputWaitingNow() const {
    if (!keys.empty() || !packets.empty()) return true;
    for (const auto& l : lines)
        if (l->readable()) return true;
    return false;
}

// A delay begins. In virtual time a module that keeps waiting for input
// with nothing left to come would wait for ever: tell the program once the
// stretch without input reaches starvationMs, and again after each further
// stretch.
void Terminal::Impl::checkStarved() {
    if (!isVirtual() || config.starvationMs == 0) return;
    if (!scheduled.empty()) lastInputMs = now();
    if (now() - lastInputMs < config.starvationMs) return;
    lastInputMs = now();
    notify([&](TerminalObserver& o) { o.onStarved(owner); });
}

void Terminal::Impl::pumpInput() {
    if (inputFd < 0 || !onReadable) return;
    pollfd p{inputFd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) onReadable();
}

void Terminal::Impl::flushLines() {
    for (auto& l : lines)
        l->flush();
}

void Terminal::Impl::delay(uint16_t units) {
    if (isVirtual()) {
        virtualMs += units == 0 ? 1 : uint64_t(units) * config.delayUnitMs;
        releaseDue();
        flushLines();
        pumpInput();
        return;
    }
    auto unit = std::chrono::milliseconds(config.delayUnitMs);
    if (units == 0) {
        releaseDue();
        if (!keys.empty() || !packets.empty()) return;
        realWait(unit, true);
    } else {
        realWait(unit * units, false);
    }
}

// Sleeps in poll() on the program's input fd and the serial lines until the
// span has passed, or (wakeOnInput) until input is waiting.
void Terminal::Impl::realWait(SteadyClock::duration span, bool wakeOnInput) {
    const auto deadline = SteadyClock::now() + span;
    for (;;) {
        releaseDue();
        flushLines();
        if (wakeOnInput && inputWaitingNow()) return;
        auto left = deadline - SteadyClock::now();
        if (left <= SteadyClock::duration::zero()) return;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(left);
        if (!scheduled.empty()) {
            uint64_t due = scheduled.begin()->first, at = now();
            wait = std::min(wait, std::chrono::milliseconds(due > at ? due - at : 0));
        }
        std::vector<pollfd> fds;
        std::vector<const SerialLine*> polledLines;  // the line of each fds entry after the input's
        if (inputFd >= 0 && onReadable) fds.push_back({inputFd, POLLIN, 0});
        for (const auto& l : lines) {
            short events = short((wakeOnInput ? POLLIN : 0) | (l->outputPending() ? POLLOUT : 0));
            if (l->hasLine() && !l->gone() && events != 0) {
                fds.push_back({l->fd(), events, 0});
                polledLines.push_back(l.get());
            }
        }
        int ready = poll(fds.data(), fds.size(), int(wait.count()));
        if (ready <= 0) continue;
        size_t first = fds.size() - polledLines.size();
        if (first > 0 && (fds[0].revents & (POLLIN | POLLHUP))) onReadable();
        bool arrived = false;
        for (size_t i = 0; i < polledLines.size(); ++i)
            arrived = polledLines[i]->polled(fds[first + i].revents) || arrived;
        if (arrived && wakeOnInput) return;
    }
}

/// Display and memory ///

void Terminal::Impl::setCursorVisible(bool visible) {
    cursor.visible = visible;
    displayChanged(DisplayChange::Kind::CursorVisibility, cursor.row, cursor.column, 0);
}

void Terminal::Impl::writeController(uint8_t command) {
    controller.push_back(command);
    if (command == kCursorOn) setCursorVisible(true);
    if (command == kCursorOff) setCursorVisible(false);
}

/// Services ///

uint16_t Terminal::Impl::readCounter(Registers& r, TraceLine& t) {
    int n = Low(r.ax);
    t.arg("counter", n);
    if (!ValidCounter(n)) return kFailed;
    uint32_t count = counters[n];
    r.cx = uint16_t(count & 0xFFFF);
    r.dx = uint16_t(count >> 16);
    t.result("count", long(count));
    return kOk;
}

uint16_t Terminal::Impl::setCounter(Registers& r, TraceLine& t) {
    int n = Low(r.ax);
    uint32_t value = uint32_t(r.dx) << 16 | r.cx;
    t.arg("counter", n);
    t.arg("value", long(value));
    if (!ValidCounter(n)) return kFailed;
    counters[n] = value;
    notify([&](TerminalObserver& o) { o.onCounterSet(owner, n, value); });
    return kOk;
}

uint16_t Terminal::Impl::getKey(Registers& r, TraceLine& t) {
    pumpInput();
    if (keys.empty()) return kNoInput;
    r.bx = keys.front();
    keys.pop_front();
    inputTaken();
    t.resultRaw("key", Hex(r.bx, 4));
    return kOk;
}

uint16_t Terminal::Impl::keyboardControl(Registers& r, TraceLine& t) {
    KeyboardControlCall call{Low(r.ax), High(r.bx), Low(r.bx)};
    t.arg("al", call.al);
    t.arg("bh", call.bh);
    t.arg("bl", call.bl);
    keyboardControls.push_back(call);
    notify([&](TerminalObserver& o) { o.onKeyboardControl(owner, call); });
    return kOk;
}

// Date and time texts; the status byte in BL is the day of the week
// (0 Sunday) for dates and the hundredths of the second for times.
uint16_t Terminal::Impl::clockText(Registers& r, TraceLine& t, bool date) {
    int format = Low(r.ax);
    t.arg("format", format);
    int hundredths = 0;
    CivilTime time = clockNow(hundredths);
    std::string text = date ? DateText(time, format) : TimeText(time, format);
    if (text.empty()) return kFailed;
    if (r.es_bx == nullptr) return kUnknown;
    std::memcpy(r.es_bx, text.c_str(), text.size() + 1);
    r.bx = uint16_t(date ? DayOfWeek(time) : hundredths);
    t.resultText("text", text);
    return kOk;
}

uint16_t Terminal::Impl::tone(Registers& r, TraceLine& t) {
    ToneCall call{Low(r.ax), Low(r.bx), now()};
    t.arg("tone", call.tone);
    t.arg("duration", call.duration);
    tones.push_back(call);
    notify([&](TerminalObserver& o) { o.onTone(owner, call); });
    return kOk;
}

// A packet is stored as type, flag, length and data, never more than CX
// bytes nor 200; the length byte counts the data bytes actually stored.
uint16_t Terminal::Impl::readScanner(Registers& r, TraceLine& t) {
    t.arg("size", r.cx);
    pumpInput();
    if (packets.empty()) return kNoInput;
    if (r.es_bx == nullptr) return kUnknown;
    ScanEvent packet = std::move(packets.front());
    packets.pop_front();
    inputTaken();
    size_t room = std::min<size_t>(r.cx, kMaxPacket);
    size_t data = room > kPacketHead ? std::min(packet.data.size(), room - kPacketHead) : 0;
    data = std::min<size_t>(data, 255);
    uint8_t bytes[kMaxPacket];
    bytes[0] = packet.type;
    bytes[1] = packet.flag;
    bytes[2] = uint8_t(data);
    std::memcpy(bytes + kPacketHead, packet.data.data(), data);
    std::memcpy(r.es_bx, bytes, std::min(room, kPacketHead + data));
    t.result("type", packet.type);
    t.result("flag", packet.flag);
    t.resultText("data", packet.data.substr(0, data));
    return kOk;
}

uint16_t Terminal::Impl::toneSetup(Registers& r, TraceLine& t) {
    ToneSetupCall call{Low(r.bx), r.cx, now()};
    t.arg("bl", call.bl);
    t.arg("cx", call.cx);
    toneSetups.push_back(call);
    notify([&](TerminalObserver& o) { o.onToneSetup(owner, call); });
    return kOk;
}

uint16_t Terminal::Impl::clearScreen(Registers&, TraceLine&) {
    for (int row = 0; row < 2; ++row) {
        std::fill(cells[row].begin(), cells[row].end(), ' ');
        std::fill(modes[row].begin(), modes[row].end(), 0);
    }
    cursor.row = cursor.column = 0;
    displayChanged(DisplayChange::Kind::Clear, 0, 0, 0);
    return kOk;
}

// DH rows, DL columns, CH 0, BL the display kind (0 standard, 1 narrow), BH 0.
uint16_t Terminal::Impl::screenInfo(Registers& r, TraceLine& t) {
    uint8_t kind = config.display == DisplayKind::Standard ? 0 : 1;
    r.dx = Word(2, uint8_t(columns));
    r.cx = 0;
    r.bx = kind;
    t.result("kind", kind);
    return kOk;
}

uint16_t Terminal::Impl::readScreen(Registers& r, TraceLine& t) {
    int row = High(r.dx), column = Low(r.dx);
    t.arg("row", row);
    t.arg("col", column);
    t.arg("count", r.cx);
    if (r.es_bx == nullptr && r.cx > 0) return kUnknown;
    int fit = CharactersThatFit(row, column, r.cx, columns);
    if (fit > 0) std::memcpy(r.es_bx, cells[row].data() + column, size_t(fit));
    uint16_t status = fit == r.cx ? kOk : kPartial;
    r.cx = uint16_t(fit);
    t.resultText("text", fit > 0 ? cells[row].substr(size_t(column), size_t(fit)) : "");
    return status;
}

uint16_t Terminal::Impl::setCursor(Registers& r, TraceLine& t) {
    int row = High(r.dx), column = Low(r.dx);
    t.arg("row", row);
    t.arg("col", column);
    if (row >= 2 || column >= columns) return kFailed;
    cursor.row = row;
    cursor.column = column;
    displayChanged(DisplayChange::Kind::CursorMove, row, column, 0);
    return kOk;
}

// Text that runs past the row's end is clipped, never wrapped; the count
// back tells how many characters landed, status 2 when not all did.
uint16_t Terminal::Impl::writeText(Registers& r, TraceLine& t) {
    int row = High(r.dx), column = Low(r.dx);
    uint8_t mode = Low(r.ax);
    t.arg("row", row);
    t.arg("col", column);
    t.arg("mode", mode);
    t.arg("count", r.cx);
    if (r.es_bx == nullptr && r.cx > 0) return kUnknown;
    const char* text = static_cast<const char*>(r.es_bx);
    if (t.on()) t.argText("text", std::string(text, r.cx));
    int fit = CharactersThatFit(row, column, r.cx, columns);
    for (int i = 0; i < fit; ++i) {
        cells[row][size_t(column + i)] = text[i];
        modes[row][size_t(column + i)] = mode;
    }
    uint16_t status = fit == r.cx ? kOk : kPartial;
    r.cx = uint16_t(fit);
    t.result("count", fit);
    if (fit > 0) displayChanged(DisplayChange::Kind::Text, row, column, fit);
    return status;
}

uint16_t Terminal::Impl::cursorShape(Registers& r, TraceLine& t) {
    cursor.shape = Low(r.ax);
    t.arg("shape", cursor.shape);
    displayChanged(DisplayChange::Kind::CursorShape, cursor.row, cursor.column, 0);
    if (config.model == TerminalModel::Standard) setCursorVisible(cursor.shape != 0);
    return kOk;
}

uint16_t Terminal::Impl::getVariable(Registers& r, TraceLine& t, uint16_t number) {
    t.arg("var", number);
    auto failure = readFailures.find(number);
    if (failure != readFailures.end()) return failure->second;
    if (r.es_bx == nullptr) return kUnknown;
    auto it = variables.find(number);
    std::string text = it == variables.end() ? std::string() : it->second;
    std::memcpy(r.es_bx, text.c_str(), text.size() + 1);
    t.resultText("text", text);
    return kOk;
}

// A write appends; one that would pass 255 characters is refused with
// status 1 and changes nothing.
uint16_t Terminal::Impl::putVariable(Registers& r, TraceLine& t, uint16_t number) {
    t.arg("var", number);
    if (r.es_bx == nullptr) return kUnknown;
    std::string text = BoundedText(r.es_bx, kVariableBuffer);
    t.argText("text", text);
    VariableWrite write{number, text, kOk, false};
    auto failure = writeFailures.find(number);
    if (failure != writeFailures.end())
        write.status = failure->second;
    else if (!AppendFits(owner.variable(number).size(), text.size()))
        write.status = kFailed;
    if (write.status == kOk) {
        variables[number] += text;
        changed.insert(number);
    }
    variableWrites.push_back(write);
    notify([&](TerminalObserver& o) { o.onVariableWritten(owner, write); });
    return write.status;
}

uint16_t Terminal::Impl::resetVariable(Registers& r, TraceLine& t) {
    uint16_t number = Low(r.ax);
    t.arg("var", number);
    variables[number].clear();
    changed.insert(number);
    VariableWrite write{number, "", kOk, true};
    variableWrites.push_back(write);
    notify([&](TerminalObserver& o) { o.onVariableWritten(owner, write); });
    return kOk;
}

uint16_t Terminal::Impl::validateNumber(Registers& r, TraceLine& t) {
    if (r.dx_cx == nullptr || r.es_bx == nullptr) return kUnknown;
    std::string name = BoundedText(r.dx_cx, kVariableBuffer);
    std::string number = BoundedText(r.es_bx, kVariableBuffer);
    t.argText("file", name);
    t.argText("number", number);
    return validation.check(name, number);
}

uint16_t Terminal::Impl::delayService(Registers& r, TraceLine& t) {
    t.arg("units", r.cx);
    const uint16_t units = r.cx;
    notify([&](TerminalObserver& o) { o.onDelay(owner, units); });
    checkStarved();
    delay(units);
    return kOk;
}

// Both transfers take the port in AL, the count in BX and the buffer in
// DX:CX, and give the count moved back in BX whatever the status.
SerialLine* Terminal::Impl::transferLine(Registers& r, TraceLine& t, uint16_t& count) {
    count = r.bx;
    t.arg("port", Low(r.ax));
    t.arg("count", count);
    r.bx = 0;
    SerialLine* l = line(Low(r.ax));
    return r.dx_cx == nullptr && count > 0 ? nullptr : l;
}

uint16_t Terminal::Impl::serialRead(Registers& r, TraceLine& t) {
    uint16_t wanted = 0;
    SerialLine* l = transferLine(r, t, wanted);
    if (l == nullptr) return kUnknown;
    pumpInput();
    uint16_t got = 0;
    uint16_t status = l->read(static_cast<char*>(r.dx_cx), wanted, got);
    r.bx = got;
    if (got > 0) {
        inputTaken();
        t.resultText("data", std::string(static_cast<const char*>(r.dx_cx), got));
    }
    return status;
}

uint16_t Terminal::Impl::serialWrite(Registers& r, TraceLine& t) {
    const int port = Low(r.ax);
    uint16_t count = 0;
    SerialLine* l = transferLine(r, t, count);
    if (l == nullptr) return kUnknown;
    const char* data = static_cast<const char*>(r.dx_cx);
    if (t.on()) t.argText("data", std::string(data, count));
    uint16_t taken = 0;
    uint16_t status = l->write(data, count, taken);
    r.bx = taken;
    if (taken > 0) {
        std::string bytes(data, taken);
        notify([&](TerminalObserver& o) { o.onSerialSent(owner, port, bytes); });
    }
    return status;
}

uint16_t Terminal::Impl::setPortSettings(Registers& r, TraceLine& t) {
    int port = Low(r.ax);
    PortCodes codes{Low(r.bx), High(r.bx), Low(r.cx), High(r.cx)};
    t.arg("port", port);
    t.argRaw("codes", CodesText(codes));
    SerialLine* l = line(port);
    if (l == nullptr) return kUnknown;
    uint16_t status = l->setCodes(codes);
    if (status == kOk) notify([&](TerminalObserver& o) { o.onPortSettings(owner, port, codes); });
    return status;
}

uint16_t Terminal::Impl::getPortSettings(Registers& r, TraceLine& t) {
    int port = Low(r.ax);
    t.arg("port", port);
    SerialLine* l = line(port);
    if (l == nullptr || r.dx_cx == nullptr) return kUnknown;
    PortCodes codes;
    uint16_t status = l->getCodes(codes);
    if (status != kOk) return status;
    uint8_t bytes[4] = {codes.baud, codes.parity, codes.stopBits, codes.dataBits};
    std::memcpy(r.dx_cx, bytes, sizeof bytes);
    t.resultRaw("codes", CodesText(codes));
    return kOk;
}

uint16_t Terminal::Impl::printerStatus(Registers& r, TraceLine& t) {
    r.bx = printer.statusWord();
    r.dx = 0;
    t.resultRaw("status", Hex(r.bx, 4));
    return kOk;
}

uint16_t Terminal::Impl::printText(Registers& r, TraceLine& t) {
    t.arg("count", r.cx);
    if (r.es_bx == nullptr && r.cx > 0) return kUnknown;
    std::string text(static_cast<const char*>(r.es_bx), r.cx);
    t.argText("text", text);
    uint16_t status = printer.print(text, now());
    if (status == kOk) notify([&](TerminalObserver& o) { o.onPrinted(owner, text); });
    return status;
}

uint16_t Terminal::Impl::dispatch(uint8_t vector, Registers& r, TraceLine& t) {
    const uint8_t function = High(r.ax);
    switch (vector << 8 | function) {
        case 0x4000:
            return readCounter(r, t);
        case 0x4001:
            return setCounter(r, t);
        case 0x4100:
            return getKey(r, t);
        case 0x4101:
            return keyboardControl(r, t);
        case 0x4200:
            return clockText(r, t, true);
        case 0x4201:
            return clockText(r, t, false);
        case 0x4300:
            return tone(r, t);
        case 0x4302:
            return readScanner(r, t);
        case 0x4304:
            return toneSetup(r, t);
        case 0x4400:
            return clearScreen(r, t);
        case 0x4402:
            return screenInfo(r, t);
        case 0x4403:
            return readScreen(r, t);
        case 0x4404:
            return setCursor(r, t);
        case 0x4405:
            return writeText(r, t);
        case 0x4406:
            return cursorShape(r, t);
        case 0x4503:
            return getVariable(r, t, Low(r.ax));
        case 0x4505:
            return validateNumber(r, t);
        case 0x4507:
            return putVariable(r, t, Low(r.ax));
        case 0x4509:
            return delayService(r, t);
        case 0x450A:
            return resetVariable(r, t);
        case 0x450C:
            return getVariable(r, t, r.dx);
        case 0x450D:
            return putVariable(r, t, r.dx);
        case 0x4510:
            return serialRead(r, t);
        case 0x4511:
            return serialWrite(r, t);
        case 0x4512:
            return setPortSettings(r, t);
        case 0x4513:
            return getPortSettings(r, t);
        case 0x4602:
            return printerStatus(r, t);
        case 0x4606:
            return printText(r, t);
    }
    return kUnknown;
}

/// The terminal ///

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
    uint32_t address = uint32_t(segment) * 16 + offset;
    auto it = t.memory.find(address);
    uint8_t value = it == t.memory.end() ? 0 : it->second;
    if (t.trace)
        *t.trace << "[" << t.stamp() << "] RealModeRead " << Hex(segment, 4) << ":"
                 << Hex(offset, 4) << " -> " << Hex(value, 2) << "\n";
    return value;
}

void Terminal::MemoryWrite(void* context, uint16_t segment, uint16_t offset, uint8_t value) {
    if (context == nullptr) return;
    Impl& t = *static_cast<Terminal*>(context)->impl_;
    uint32_t address = uint32_t(segment) * 16 + offset;
    if (t.trace)
        *t.trace << "[" << t.stamp() << "] RealModeWrite " << Hex(segment, 4) << ":"
                 << Hex(offset, 4) << " = " << Hex(value, 2) << "\n";
    if (t.config.model == TerminalModel::DirectCursor && address == kControllerAddress)
        t.writeController(value);
    else
        t.memory[address] = value;
}

void Terminal::serve(uint8_t vector, Registers& regs) {
    Impl& t = *impl_;
    ++t.calls;
    if (!t.isVirtual()) t.releaseDue();
    TraceLine line(t.trace != nullptr);
    const uint8_t function = High(regs.ax);
    const uint16_t status = t.dispatch(vector, regs, line);
    regs.ax = status;
    if (t.trace) {
        std::string name = ServiceName(vector, function);
        if (name.empty())
            name = "unknown vector " + Hex(vector, 2) + " function " + Hex(function, 2);
        *t.trace << line.line(t.stamp(), name, status);
    }
}

void Terminal::markEntry() {
    impl_->lastInputMs = std::max(impl_->lastInputMs, impl_->now());
}

void Terminal::addObserver(TerminalObserver* observer) {
    if (observer != nullptr) impl_->observers.push_back(observer);
}

void Terminal::removeObserver(TerminalObserver* observer) {
    auto& list = impl_->observers;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void Terminal::post(const Event& event) {
    impl_->validate(event);
    impl_->apply(event);
}

void Terminal::schedule(uint64_t dueMs, Event event) {
    impl_->validate(event);
    if (dueMs <= impl_->now())
        impl_->apply(event);
    else
        impl_->scheduled.emplace(dueMs, std::move(event));
}

void Terminal::failVariableReads(uint16_t number, uint16_t status) {
    impl_->readFailures[number] = status;
}

void Terminal::failVariableWrites(uint16_t number, uint16_t status) {
    impl_->writeFailures[number] = status;
}

void Terminal::clearVariableFailures(uint16_t number) {
    impl_->readFailures.erase(number);
    impl_->writeFailures.erase(number);
}

void Terminal::loadVariables(const std::string& path) {
    for (auto& [number, text] : LoadVariablesFile(path))
        impl_->variables[number] = text;
}

void Terminal::saveVariables(const std::string& path) const {
    SaveVariablesFile(impl_->variables, path);
}

void Terminal::setInputSource(int fd, std::function<void()> onReadable) {
    impl_->inputFd = fd;
    impl_->onReadable = fd >= 0 ? std::move(onReadable) : nullptr;
}

bool Terminal::pendingInput() const {
    const Impl& t = *impl_;
    if (!t.keys.empty() || !t.packets.empty() || !t.scheduled.empty()) return true;
    for (const auto& l : t.lines)
        if (l->queued() > 0) return true;
    return false;
}

size_t Terminal::queuedKeys() const {
    return impl_->keys.size();
}
size_t Terminal::queuedPackets() const {
    return impl_->packets.size();
}
size_t Terminal::queuedSerial(int port) const {
    SerialLine* l = impl_->line(port);
    return l ? l->queued() : 0;
}
size_t Terminal::scheduledEvents() const {
    return impl_->scheduled.size();
}

const TerminalConfig& Terminal::config() const {
    return impl_->config;
}
int Terminal::rows() const {
    return 2;
}
int Terminal::columns() const {
    return impl_->columns;
}

std::string Terminal::displayRow(int row) const {
    return row == 0 || row == 1 ? impl_->cells[size_t(row)] : std::string();
}

std::vector<uint8_t> Terminal::displayModes(int row) const {
    return row == 0 || row == 1 ? impl_->modes[size_t(row)] : std::vector<uint8_t>();
}

CursorState Terminal::cursor() const {
    return impl_->cursor;
}
const std::vector<uint8_t>& Terminal::controllerCommands() const {
    return impl_->controller;
}

std::string Terminal::serialSent(int port) const {
    SerialLine* l = impl_->line(port);
    return l ? l->sent() : std::string();
}

void Terminal::restoreSerialDevices() const {
    for (int port = 1; port <= 2; ++port)
        if (SerialLine* l = impl_->line(port)) l->restoreDevice();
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
    return impl_->tones;
}
const std::vector<ToneSetupCall>& Terminal::toneSetups() const {
    return impl_->toneSetups;
}
const std::vector<KeyboardControlCall>& Terminal::keyboardControls() const {
    return impl_->keyboardControls;
}
const std::vector<VariableWrite>& Terminal::variableWrites() const {
    return impl_->variableWrites;
}

std::string Terminal::variable(uint16_t number) const {
    auto it = impl_->variables.find(number);
    return it == impl_->variables.end() ? std::string() : it->second;
}

const VariableMap& Terminal::variables() const {
    return impl_->variables;
}
std::set<uint16_t> Terminal::changedVariables() const {
    return impl_->changed;
}

uint32_t Terminal::counter(int counter) const {
    auto it = impl_->counters.find(counter);
    return it == impl_->counters.end() ? 0 : it->second;
}

std::map<int, uint32_t> Terminal::counters() const {
    return impl_->counters;
}
uint64_t Terminal::nowMs() const {
    return impl_->now();
}

CivilTime Terminal::clockTime() const {
    int hundredths = 0;
    return impl_->clockNow(hundredths);
}

uint64_t Terminal::serviceCalls() const {
    return impl_->calls;
}

}  // namespace termcmd::sim
