/*
 * Plays the host that the module under test calls through software interrupts, and records what
 * the module asked of it. The constructor installs a trampoline that passes each interrupt to
 * handle(), which answers from a scripted fault, a test's override or the service table, then
 * appends the call to the log. Service functions draw on queues and maps that the test fills
 * beforehand and leave their effects in the same FakeHost, where tests look afterwards. Time is
 * simulated: it moves only when a call or the test changes the clock. RunEntry starts the module
 * and marks the stack so that depth can be measured at each call.
 */
#include "support/fake_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "termcmd/sim/clock_text.h"
#include "termcmd/sim/host_rules.h"
#include "termcmd/sim/port_codes.h"

namespace termcmd::test {
namespace {

// The host whose handlers are installed now. The destructor compares itself with this, so that
// destroying an older host does not remove the handlers of a newer one.
FakeHost* current = nullptr;
// Stack position taken in RunEntry just before the module starts, null outside a run. While it is
// null, handle() leaves the stack depth unmeasured.
const char* entryFrame = nullptr;

void Trampoline(void* context, uint8_t vector, Registers* regs) {
    static_cast<FakeHost*>(context)->handle(vector, *regs);
}

// Real-mode addressing: segment 0x0040 with offset 0x0010 gives 0x0400 + 0x0010 = 0x0410, so
// different pairs can reach the same byte. A byte nobody has set reads as 0, and using find()
// keeps a read from adding an entry to the map.
uint8_t MemoryRead(void* context, uint16_t segment, uint16_t offset) {
    auto& memory = static_cast<FakeHost*>(context)->memory;
    auto it = memory.find(uint32_t(segment) * 16 + offset);
    return it == memory.end() ? 0 : it->second;
}

// Memory keeps only the latest value, while memoryWrites keeps every write in order, including one
// that stores the value already there.
void MemoryWrite(void* context, uint16_t segment, uint16_t offset, uint8_t value) {
    auto* host = static_cast<FakeHost*>(context);
    uint32_t address = uint32_t(segment) * 16 + offset;
    host->memory[address] = value;
    host->memoryWrites.push_back({address, value});
}

// Copies text up to its NUL or the limit, whichever comes first, so an unterminated buffer cannot
// make the scan run on without end. A null pointer gives an empty string.
std::string CString(const void* p, size_t limit = 4096) {
    if (p == nullptr) return {};
    const char* s = static_cast<const char*>(p);
    return std::string(s, strnlen(s, limit));
}

}  // namespace

/// The services ///

// One function per service. Each gets the registers with AX already set to
// HOST_STATUS_OK and the call's record, which holds the registers as the
// module loaded them.
namespace {

// Serial ports 1 and 2 by their number in AL; any other uses index 0.
size_t PortIndex(const Call& call) {
    return call.al() <= 2 ? call.al() : 0;
}

void ReadCounter(FakeHost& host, Call& call, Registers& regs) {
    const int n = call.al();
    // A scripted failure comes before the existence check, so a test can choose the status even
    // for a counter number that does not exist.
    auto failure = host.counterReadFailures.find(n);
    if (failure != host.counterReadFailures.end()) {
        regs.ax = failure->second;
        return;
    }
    if (!HostCounterExists(n)) {
        regs.ax = HOST_STATUS_FAILED;
        return;
    }
    const uint32_t count = host.counters[n];
    // The 32-bit count travels as DX:CX. For example, 0x00012345 returns CX = 0x2345 and DX =
    // 0x0001; SetCounter joins the halves the same way.
    regs.cx = uint16_t(count & 0xFFFF);
    regs.dx = uint16_t(count >> 16);
}

void SetCounter(FakeHost& host, Call& call, Registers& regs) {
    if (!HostCounterExists(call.al())) {
        regs.ax = HOST_STATUS_FAILED;
        return;
    }
    host.counters[call.al()] = uint32_t(regs.dx) << 16 | regs.cx;
}

void GetKey(FakeHost& host, Call&, Registers& regs) {
    if (host.keys.empty()) {
        regs.ax = HOST_STATUS_NOT_READY;
        return;
    }
    const KeyAnswer key = host.keys.front();
    host.keys.pop_front();
    regs.ax = key.status;
    // BX keeps what the module loaded unless the status is OK. The scripted answer is used up in
    // either case.
    if (key.status == HOST_STATUS_OK) regs.bx = key.keyWord;
}

// Keyboard control, tones and the tone set-up change nothing the fake keeps.
void Accept(FakeHost&, Call&, Registers&) {}

// The next scripted text of the format, else the clock's own. The host
// writes at most 8 characters and a NUL for the 12-hour time, at most 7
// and a NUL (its promise is 6) for the others.
void ClockText(FakeHost& host, Call& call, Registers& regs, bool time) {
    const int format = call.al();
    auto& queue = (time ? host.timeTexts : host.dateTexts).at(format & 3);
    std::string text;
    if (!queue.empty()) {
        text = queue.front();
        queue.pop_front();
    } else {
        text = time ? host.timeText(format) : host.dateText(format);
    }
    // The record keeps the whole text, while the module's buffer gets the cut one. A test can thus
    // script an overlong text and still see in the log what was offered.
    call.text = text;
    const bool longText = time && format == HOST_TIME_12_HOUR;
    text = text.substr(0, longText ? 8 : 7);
    // The added 1 copies the NUL, so the 12-hour time touches at most 9 bytes of the module's
    // buffer and the other formats at most 8.
    memcpy(regs.es_bx, text.c_str(), text.size() + 1);
    regs.bx = 0;
}

void GetDate(FakeHost& host, Call& call, Registers& regs) {
    ClockText(host, call, regs, false);
}

void GetTime(FakeHost& host, Call& call, Registers& regs) {
    ClockText(host, call, regs, true);
}

// The packet as scripted, length byte and all, cut where the terminal
// stops storing.
void ReadScanner(FakeHost& host, Call& call, Registers& regs) {
    if (host.scans.empty()) {
        regs.ax = HOST_STATUS_NOT_READY;
        return;
    }
    const std::vector<uint8_t> packet = std::move(host.scans.front());
    host.scans.pop_front();
    // The number of bytes stored depends on both the CX the module passed and the packet's size.
    // The log gets the full packet even when the module received less, and the packet leaves the
    // queue either way.
    memcpy(regs.es_bx, packet.data(), sim::ScannerBytesStored(regs.cx, packet.size()));
    call.text.assign(packet.begin(), packet.end());
}

// Blanks the text and sets every mode back to '0', keeping the width the rows already have. The
// cursor stays where it was.
void ClearScreen(FakeHost& host, Call&, Registers&) {
    host.screen.fill(std::string(host.screen[0].size(), ' '));
    host.screenModes.fill(std::string(host.screen[0].size(), '0'));
}

void GetScreenInfo(FakeHost& host, Call&, Registers& regs) {
    regs.dx = HostWord(HOST_DISPLAY_ROWS, uint8_t(sim::DisplayColumns(host.displayKind)));
    regs.cx = 0;
    regs.bx = HostWord(0, uint8_t(host.displayKind));
}

// How many of CX characters from (DH, DL) land on the fake's display.
int CharactersThatFit(const FakeHost& host, const Registers& regs) {
    // A row past the display counts as having no columns, which also keeps host.screen from being
    // indexed out of range.
    const int row = HostHigh(regs.dx);
    const int columns = row < HOST_DISPLAY_ROWS ? int(host.screen[size_t(row)].size()) : 0;
    return sim::CharactersThatFit(row, HostLow(regs.dx), regs.cx, columns);
}

void ReadScreen(FakeHost& host, Call&, Registers& regs) {
    const int fit = CharactersThatFit(host, regs);
    if (fit > 0)
        memcpy(regs.es_bx, host.screen[HostHigh(regs.dx)].data() + HostLow(regs.dx), size_t(fit));
    regs.cx = uint16_t(fit);
}

void SetCursor(FakeHost& host, Call&, Registers& regs) {
    host.cursorRow = HostHigh(regs.dx);
    host.cursorColumn = HostLow(regs.dx);
}

// CX comes in as the length of the text and goes out as the number of characters that landed on
// the display. The log holds the full text, including characters that did not fit.
void WriteText(FakeHost& host, Call& call, Registers& regs) {
    call.text.assign(static_cast<const char*>(regs.es_bx), regs.cx);
    const int fit = CharactersThatFit(host, regs);
    const size_t row = HostHigh(regs.dx), column = HostLow(regs.dx);
    for (size_t i = 0; i < size_t(std::max(fit, 0)); ++i) {
        host.screen[row][column + i] = call.text[i];
        // The mode is kept as a character next to each cell, so a write with AL = 1 over three
        // cells leaves "111" in screenModes at that place.
        host.screenModes[row][column + i] = char('0' + call.al());
    }
    regs.cx = uint16_t(fit);
}

void SetCursorShape(FakeHost& host, Call& call, Registers&) {
    host.cursorShape = call.al();
}

void ReadVariable(FakeHost& host, Call& call, Registers& regs, int number) {
    auto failure = host.readFailures.find(number);
    if (failure != host.readFailures.end()) {
        regs.ax = failure->second;
        return;
    }
    // The text is cut before the copy, so the module's buffer needs room for
    // HOST_VARIABLE_TEXT_MAX characters and a NUL. A variable that was never set reads as an empty
    // text with status OK.
    call.text = host.var(number).substr(0, HOST_VARIABLE_TEXT_MAX);
    memcpy(regs.es_bx, call.text.c_str(), call.text.size() + 1);
}

void GetVariable(FakeHost& host, Call& call, Registers& regs) {
    ReadVariable(host, call, regs, call.al());
}

void GetVariableEx(FakeHost& host, Call& call, Registers& regs) {
    ReadVariable(host, call, regs, regs.dx);
}

// Logs both strings, the one at DX:CX first and the one at ES:BX second, and judges neither. The
// status comes from the scripted answers, and stays OK once they run out.
void ValidateNumber(FakeHost& host, Call& call, Registers& regs) {
    call.text = CString(regs.dx_cx);
    call.text2 = CString(regs.es_bx);
    if (!host.validateAnswers.empty()) {
        regs.ax = host.validateAnswers.front();
        host.validateAnswers.pop_front();
    }
}

// A write appends, unless the terminal would refuse it.
void WriteVariable(FakeHost& host, Call& call, Registers& regs, int number) {
    // The text is logged before any refusal, so a failed write still shows what the module tried
    // to store. Neither kind of refusal changes the variable.
    call.text = CString(regs.es_bx);
    auto failure = host.writeFailures.find(number);
    if (failure != host.writeFailures.end()) {
        regs.ax = failure->second;
        return;
    }
    if (!sim::AppendFits(host.var(number).size(), call.text.size())) {
        regs.ax = HOST_STATUS_FAILED;
        return;
    }
    // Appending means that two writes of "AB" and "CD" leave "ABCD". A module that wants to
    // replace the value has to call ResetVariable first.
    host.vars[number] += call.text;
}

void PutVariable(FakeHost& host, Call& call, Registers& regs) {
    WriteVariable(host, call, regs, call.al());
}

void PutVariableEx(FakeHost& host, Call& call, Registers& regs) {
    WriteVariable(host, call, regs, regs.dx);
}

void Delay(FakeHost& host, Call&, Registers& regs) {
    // No real waiting takes place: the delay only moves the simulated clock, so later time and
    // date answers show it as passed.
    host.clockMs += int64_t(sim::VirtualDelayMs(regs.cx, uint64_t(host.delayUnitMs)));
}

void ResetVariable(FakeHost& host, Call& call, Registers&) {
    host.vars[call.al()].clear();
}

void SerialRead(FakeHost& host, Call& call, Registers& regs) {
    auto& queue = host.serialIn.at(PortIndex(call));
    regs.bx = 0;
    if (queue.empty()) {
        regs.ax = HOST_STATUS_NOT_READY;
        return;
    }
    const SerialAnswer answer = queue.front();
    queue.pop_front();
    regs.ax = answer.status;
    // Each call delivers at most one byte. A scripted error uses up its answer but leaves the
    // buffer alone and BX at 0.
    if (answer.status == HOST_STATUS_OK) {
        static_cast<char*>(regs.dx_cx)[0] = char(answer.byte);
        regs.bx = 1;
    }
}

void SerialWrite(FakeHost& host, Call& call, Registers& regs) {
    const size_t port = PortIndex(call);
    call.text.assign(static_cast<const char*>(regs.dx_cx), regs.bx);
    auto& answers = host.serialWriteAnswers.at(port);
    if (!answers.empty()) {
        regs.ax = answers.front();
        answers.pop_front();
    }
    // Only accepted bytes reach serialOut; a refused write is still visible in the call's text.
    // With no scripted answer left, AX is still OK from serve().
    if (regs.ax == HOST_STATUS_OK) host.serialOut.at(port) += call.text;
}

// The settings are kept unless the port is missing or failed.
void SetPortSettings(FakeHost& host, Call& call, Registers& regs) {
    if (!host.setPortAnswers.empty()) {
        regs.ax = host.setPortAnswers.front();
        host.setPortAnswers.pop_front();
    }
    // Statuses other than these two still store the settings, even when they are not OK. The four
    // bytes are baud, parity, stop bits and data bits, taken from BL, BH, CL and CH;
    // GetPortSettings returns them in that order.
    if (regs.ax != HOST_STATUS_NO_SERVICE && regs.ax != HOST_STATUS_PORT_FAILED)
        host.portSettings.at(PortIndex(call)) = {HostLow(regs.bx), HostHigh(regs.bx),
                                                 HostLow(regs.cx), HostHigh(regs.cx)};
}

void GetPortSettings(FakeHost& host, Call& call, Registers& regs) {
    memcpy(regs.dx_cx, host.portSettings.at(PortIndex(call)).data(), 4);
}

void PrinterStatus(FakeHost& host, Call&, Registers& regs) {
    regs.bx = 0;
    // With nothing scripted, the printer reports a status of 0.
    if (!host.printerStatuses.empty()) {
        regs.bx = host.printerStatuses.front();
        host.printerStatuses.pop_front();
    }
    regs.dx = 0;
}

void PrintText(FakeHost& host, Call& call, Registers& regs) {
    call.text.assign(static_cast<const char*>(regs.es_bx), regs.cx);
    if (!host.printAnswers.empty()) {
        regs.ax = host.printAnswers.front();
        host.printAnswers.pop_front();
    }
    if (regs.ax == HOST_STATUS_OK) host.printed += call.text;
}

struct ServiceEntry {
    unsigned code;  // the protocol's service code
    Service service;
    void (*serve)(FakeHost&, Call&, Registers&);
};

// Links each protocol code to its Service value and its function. Lookups search from the top and
// take the first match, so the order is free but a code must not appear twice. The assertion below
// checks the number of entries, not that they differ.
constexpr ServiceEntry kServices[] = {
    {HOST_READ_COUNTER, Service::ReadCounter, ReadCounter},
    {HOST_SET_COUNTER, Service::SetCounter, SetCounter},
    {HOST_GET_KEY, Service::GetKey, GetKey},
    {HOST_KEYBOARD_CONTROL, Service::KeyboardControl, Accept},
    {HOST_GET_DATE, Service::GetDate, GetDate},
    {HOST_GET_TIME, Service::GetTime, GetTime},
    {HOST_TONE, Service::Tone, Accept},
    {HOST_READ_SCANNER, Service::ReadScanner, ReadScanner},
    {HOST_TONE_SETUP, Service::ToneSetup, Accept},
    {HOST_CLEAR_SCREEN, Service::ClearScreen, ClearScreen},
    {HOST_GET_SCREEN_INFO, Service::GetScreenInfo, GetScreenInfo},
    {HOST_READ_SCREEN, Service::ReadScreen, ReadScreen},
    {HOST_SET_CURSOR, Service::SetCursor, SetCursor},
    {HOST_WRITE_TEXT, Service::WriteText, WriteText},
    {HOST_SET_CURSOR_SHAPE, Service::SetCursorShape, SetCursorShape},
    {HOST_GET_VARIABLE, Service::GetVariable, GetVariable},
    {HOST_VALIDATE_NUMBER, Service::ValidateNumber, ValidateNumber},
    {HOST_PUT_VARIABLE, Service::PutVariable, PutVariable},
    {HOST_DELAY, Service::Delay, Delay},
    {HOST_RESET_VARIABLE, Service::ResetVariable, ResetVariable},
    {HOST_GET_VARIABLE_EX, Service::GetVariableEx, GetVariableEx},
    {HOST_PUT_VARIABLE_EX, Service::PutVariableEx, PutVariableEx},
    {HOST_SERIAL_READ, Service::SerialRead, SerialRead},
    {HOST_SERIAL_WRITE, Service::SerialWrite, SerialWrite},
    {HOST_SET_PORT_SETTINGS, Service::SetPortSettings, SetPortSettings},
    {HOST_GET_PORT_SETTINGS, Service::GetPortSettings, GetPortSettings},
    {HOST_PRINTER_STATUS, Service::PrinterStatus, PrinterStatus},
    {HOST_PRINT_TEXT, Service::PrintText, PrintText},
};
static_assert(std::size(kServices) == HOST_SERVICE_COUNT, "one entry for every service");

// The entry of a service code, or nullptr when the code names no service.
const ServiceEntry* EntryOf(unsigned code) {
    for (const ServiceEntry& entry : kServices)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

/// Names ///

const char* ServiceName(Service service) {
    for (const ServiceEntry& entry : kServices)
        if (entry.service == service) return HostServiceName(entry.code);
    return "unknown";
}

// The function number is the high byte of AX. Together with the interrupt vector it selects the
// service; a pair that matches no entry becomes Service::Unknown and is still logged.
Service ServiceOf(uint8_t vector, uint8_t function) {
    const ServiceEntry* entry = EntryOf(HostServiceOf(vector, function));
    return entry == nullptr ? Service::Unknown : entry->service;
}
/// Set-up ///

FakeHost::FakeHost() {
    const size_t columns = size_t(sim::DisplayColumns(displayKind));
    screen.fill(std::string(columns, ' '));
    screenModes.fill(std::string(columns, '0'));
    const sim::PortCodes codes;
    portSettings.fill({codes.baud, codes.parity, codes.stopBits, codes.dataBits});
    setClock(2026, 12, 22, 12, 0, 0);
    current = this;
    SetInterruptHandler(Trampoline, this);
    SetRealModeMemory(MemoryRead, MemoryWrite, this);
}

FakeHost::~FakeHost() {
    if (current == this) {
        SetInterruptHandler(nullptr, nullptr);
        SetRealModeMemory(nullptr, nullptr, nullptr);
        current = nullptr;
    }
}

// Queues one key per character. A space goes in as kKeySpace instead of through CharKey.
void FakeHost::pushKeys(const std::string& text) {
    for (char c : text)
        pushKey(c == ' ' ? kKeySpace : CharKey(c));
}

// Builds a packet of type, flag, length and data: "ABC" becomes six bytes, the third being 3. The
// length is a single byte, so it matches the data only up to 255 characters.
void FakeHost::pushScan(const std::string& data, uint8_t type, uint8_t flag) {
    std::vector<uint8_t> packet = {type, flag, uint8_t(data.size())};
    packet.insert(packet.end(), data.begin(), data.end());
    scans.push_back(std::move(packet));
}

// Queues every byte as an answer of its own, so the module needs one SerialRead for each.
void FakeHost::pushSerial(int port, const std::string& bytes) {
    for (char c : bytes)
        serialIn.at(port).push_back({0, uint8_t(c)});
}

std::string FakeHost::var(int number) const {
    auto it = vars.find(number);
    return it == vars.end() ? std::string() : it->second;
}

void FakeHost::setClock(int year, int month, int day, int hour, int minute, int second) {
    clockMs = sim::SecondsFromCivil({year, month, day, hour, minute, second}) * 1000;
}

// The clock's seconds, rounded down also before 2000.
static int64_t ClockSeconds(int64_t ms) {
    // Integer division rounds toward zero, which would turn -1 ms into second 0. The shift by 999
    // corrects this: -1 gives -1000 / 1000 = -1, and -1000 gives -1999 / 1000 = -1 as well.
    return ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
}

std::string FakeHost::timeText(int format) const {
    return sim::TimeText(sim::CivilFromSeconds(ClockSeconds(clockMs)), format == 1 ? 1 : 2);
}

std::string FakeHost::dateText(int format) const {
    return sim::DateText(sim::CivilFromSeconds(ClockSeconds(clockMs)), format == 3 ? 3 : 1);
}

// Makes the nth call of a service, counted from 1, return this status without being served; nth 0
// makes every call fail. When several faults match, the one added first wins.
void FakeHost::failCall(Service service, int nth, uint16_t status) {
    faults_.push_back({service, nth, status});
}

/// What happened ///

std::vector<Call> FakeHost::callsOf(Service service) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.service == service) out.push_back(c);
    return out;
}

size_t FakeHost::countOf(Service service) const {
    return callsOf(service).size();
}

std::vector<Service> FakeHost::services() const {
    std::vector<Service> out;
    for (const Call& c : calls)
        out.push_back(c.service);
    return out;
}

// Gives position, mode and text as the module requested them, not as they landed on the display. A
// write that was answered by a fault has an empty text, because only serving fills it in.
std::vector<FakeHost::Write> FakeHost::writes() const {
    std::vector<Write> out;
    for (const Call& c : callsOf(Service::WriteText))
        out.push_back({c.dh(), c.dl(), c.al(), c.text});
    return out;
}

std::vector<uint16_t> FakeHost::delays() const {
    std::vector<uint16_t> out;
    for (const Call& c : callsOf(Service::Delay))
        out.push_back(c.in.cx);
    return out;
}

/// Serving ///

void FakeHost::handle(uint8_t vector, Registers& regs) {
    char here;
    Call call;
    call.vector = vector;
    call.service = ServiceOf(vector, HostHigh(regs.ax));
    // The registers are copied before anything answers, because the service functions overwrite
    // AX, BX, CX and DX while still needing the original values.
    call.in = regs;
    if (entryFrame != nullptr) {
        // Relies on a stack that grows downward: the frame here lies below RunEntry's, so the
        // difference is positive. It includes the few frames between the module's interrupt and
        // this function.
        call.stackDepth = size_t(entryFrame - &here);
        if (call.stackDepth > maxStackDepth) maxStackDepth = call.stackDepth;
    }
    // The first callLimit calls are answered normally and the next one is a runaway. The log's
    // size is the counter, so clearing calls between table rows gives each row the full limit
    // again.
    if (calls.size() >= callLimit) {
        runaway_ = true;
        runawayAnswer(call, regs);
    } else if (!injectFault(call.service, regs)) {
        // An override replaces the service function completely. AX still holds the module's
        // function number at this point, so the override has to set the status itself.
        auto it = overrides.find(call.service);
        if (it != overrides.end())
            it->second(call, regs);
        else
            serve(call, regs);
    }
    call.out = regs;
    calls.push_back(std::move(call));
}

bool FakeHost::injectFault(Service service, Registers& regs) {
    // Counts every call below the limit, whether or not a fault matches. Clearing the log does not
    // reset this count, so nth runs on over the host's whole life.
    int n = ++serviceCounts_[service];
    for (const Fault& f : faults_) {
        if (f.service == service && (f.nth == 0 || f.nth == n)) {
            regs.ax = f.status;
            return true;
        }
    }
    return false;
}

// Ends whatever the module waits for, so that a runaway call returns.
void FakeHost::runawayAnswer(Call& call, Registers& regs) {
    // Each runaway call moves the clock one day ahead, so a loop that waits for a time limit sees
    // it pass. The time and date services are still served below for the same reason.
    clockMs += 86400LL * 1000;
    switch (call.service) {
        case Service::GetKey:
            regs.ax = HOST_STATUS_OK;
            regs.bx = HOST_KEY_CANCEL;
            break;
        case Service::GetVariable:
        case Service::GetVariableEx:
            // Gives a loop that waits for a variable to be filled a text that is not empty; it
            // takes two bytes with the NUL.
            if (regs.es_bx) strcpy(static_cast<char*>(regs.es_bx), "X");
            regs.ax = HOST_STATUS_OK;
            break;
        case Service::ReadScanner:
            regs.ax = HOST_STATUS_NOT_READY;
            break;
        case Service::GetTime:
        case Service::GetDate:
            serve(call, regs);
            break;
        default:
            regs.ax = HOST_STATUS_NO_SERVICE;
            break;
    }
}

void FakeHost::serve(Call& call, Registers& regs) {
    const ServiceEntry* entry = EntryOf(HostServiceOf(call.vector, call.ah()));
    if (entry == nullptr) {
        regs.ax = HOST_STATUS_NO_SERVICE;
        return;
    }
    // OK is set before the function runs, so a service function touches AX only to report
    // something else.
    regs.ax = HOST_STATUS_OK;
    entry->serve(*this, call, regs);
}

/// Running the module ///

__attribute__((noinline)) uint16_t RunEntry(int16_t eventCode, const char* record) {
    char here;
    const char* saved = entryFrame;
    entryFrame = &here;
    uint16_t result = ModuleEntry(eventCode, record);
    entryFrame = saved;
    return result;
}

// Checks after every test that the module stayed below the call limit, used at most 2048 bytes of
// stack at any host call and consumed the scripted input. A test that leaves input unread on
// purpose sets allowLeftovers, which skips only the last of these.
void FakeHostTest::TearDown() {
    EXPECT_FALSE(host.runaway()) << "the module made more than " << host.callLimit << " host calls";
    EXPECT_LE(host.maxStackDepth, 2048u) << "stack depth at a host call";
    if (!allowLeftovers) {
        EXPECT_TRUE(host.keys.empty()) << host.keys.size() << " key(s) left unread";
        EXPECT_TRUE(host.scans.empty()) << host.scans.size() << " packet(s) left unread";
        for (int p = 1; p <= 2; ++p)
            EXPECT_TRUE(host.serialIn[p].empty()) << "serial input left on port " << p;
    }
}

// Puts a two-digit length in front of the text, not counting the digits themselves: "HELLO"
// becomes "05HELLO". The length is taken modulo 100 to stay at two digits, so 100 characters give
// "00".
std::string Record(const std::string& afterLength) {
    char digits[8];
    snprintf(digits, sizeof digits, "%02zu", afterLength.size() % 100);
    return digits + afterLength;
}

}  // namespace termcmd::test
