#include "support/fake_host.h"

#include <cstdio>
#include <cstring>

#include "termcmd/sim/clock_text.h"

namespace termcmd::test {
namespace {

FakeHost* current = nullptr;
const char* entryFrame = nullptr;

void Trampoline(void* context, uint8_t vector, Registers* regs) {
    static_cast<FakeHost*>(context)->handle(vector, *regs);
}

uint8_t MemoryRead(void* context, uint16_t segment, uint16_t offset) {
    auto& memory = static_cast<FakeHost*>(context)->memory;
    auto it = memory.find(uint32_t(segment) * 16 + offset);
    return it == memory.end() ? 0 : it->second;
}

void MemoryWrite(void* context, uint16_t segment, uint16_t offset, uint8_t value) {
    auto* host = static_cast<FakeHost*>(context);
    uint32_t address = uint32_t(segment) * 16 + offset;
    host->memory[address] = value;
    host->memoryWrites.push_back({address, value});
}

uint8_t Hi(uint16_t w) {
    return uint8_t(w >> 8);
}
uint8_t Lo(uint16_t w) {
    return uint8_t(w & 0xFF);
}
uint16_t Word(uint8_t h, uint8_t l) {
    return uint16_t(h << 8 | l);
}

std::string CString(const void* p, size_t limit = 4096) {
    if (p == nullptr) return {};
    const char* s = static_cast<const char*>(p);
    return std::string(s, strnlen(s, limit));
}

}  // namespace

/// Names ///

const char* ServiceName(Service s) {
    static const char* const names[] = {"HostReadCounter",
                                        "HostSetCounter",
                                        "HostGetKey",
                                        "HostKeyboardControl",
                                        "HostGetDate",
                                        "HostGetTime",
                                        "HostTone",
                                        "HostReadScanner",
                                        "HostToneSetup",
                                        "HostClearScreen",
                                        "HostGetScreenInfo",
                                        "HostReadScreen",
                                        "HostSetCursor",
                                        "HostWriteText",
                                        "HostSetCursorShape",
                                        "HostGetVariable",
                                        "HostValidateNumber",
                                        "HostPutVariable",
                                        "HostDelay",
                                        "HostResetVariable",
                                        "HostGetVariableEx",
                                        "HostPutVariableEx",
                                        "HostSerialRead",
                                        "HostSerialWrite",
                                        "HostSetPortSettings",
                                        "HostGetPortSettings",
                                        "HostPrinterStatus",
                                        "HostPrintText",
                                        "unknown"};
    return names[static_cast<int>(s)];
}

Service ServiceOf(uint8_t vector, uint8_t f) {
    switch (vector) {
        case 0x40:
            return f == 0 ? Service::ReadCounter : f == 1 ? Service::SetCounter : Service::Unknown;
        case 0x41:
            return f == 0 ? Service::GetKey : f == 1 ? Service::KeyboardControl : Service::Unknown;
        case 0x42:
            return f == 0 ? Service::GetDate : f == 1 ? Service::GetTime : Service::Unknown;
        case 0x43:
            return f == 0   ? Service::Tone
                   : f == 2 ? Service::ReadScanner
                   : f == 4 ? Service::ToneSetup
                            : Service::Unknown;
        case 0x44:
            switch (f) {
                case 0:
                    return Service::ClearScreen;
                case 2:
                    return Service::GetScreenInfo;
                case 3:
                    return Service::ReadScreen;
                case 4:
                    return Service::SetCursor;
                case 5:
                    return Service::WriteText;
                case 6:
                    return Service::SetCursorShape;
            }
            return Service::Unknown;
        case 0x45:
            switch (f) {
                case 0x03:
                    return Service::GetVariable;
                case 0x05:
                    return Service::ValidateNumber;
                case 0x07:
                    return Service::PutVariable;
                case 0x09:
                    return Service::Delay;
                case 0x0A:
                    return Service::ResetVariable;
                case 0x0C:
                    return Service::GetVariableEx;
                case 0x0D:
                    return Service::PutVariableEx;
                case 0x10:
                    return Service::SerialRead;
                case 0x11:
                    return Service::SerialWrite;
                case 0x12:
                    return Service::SetPortSettings;
                case 0x13:
                    return Service::GetPortSettings;
            }
            return Service::Unknown;
        case 0x46:
            return f == 2 ? Service::PrinterStatus : f == 6 ? Service::PrintText : Service::Unknown;
    }
    return Service::Unknown;
}

/// Set-up ///

FakeHost::FakeHost() {
    screen.fill(std::string(40, ' '));
    screenModes.fill(std::string(40, '0'));
    for (auto& s : portSettings)
        s = {6, 0, 1, 3};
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

void FakeHost::pushKeys(const std::string& text) {
    for (char c : text)
        pushKey(c == ' ' ? kKeySpace : CharKey(c));
}

void FakeHost::pushScan(const std::string& data, uint8_t type, uint8_t flag) {
    std::vector<uint8_t> packet = {type, flag, uint8_t(data.size())};
    packet.insert(packet.end(), data.begin(), data.end());
    scans.push_back(std::move(packet));
}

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
    return ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
}

std::string FakeHost::timeText(int format) const {
    return sim::TimeText(sim::CivilFromSeconds(ClockSeconds(clockMs)), format == 1 ? 1 : 2);
}

std::string FakeHost::dateText(int format) const {
    return sim::DateText(sim::CivilFromSeconds(ClockSeconds(clockMs)), format == 3 ? 3 : 1);
}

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
    call.service = ServiceOf(vector, Hi(regs.ax));
    call.in = regs;
    if (entryFrame != nullptr) {
        call.stackDepth = size_t(entryFrame - &here);
        if (call.stackDepth > maxStackDepth) maxStackDepth = call.stackDepth;
    }
    if (calls.size() >= callLimit) {
        runaway_ = true;
        runawayAnswer(call, regs);
    } else if (!injectFault(call.service, regs)) {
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
    clockMs += 86400LL * 1000;
    switch (call.service) {
        case Service::GetKey:
            regs.ax = 0;
            regs.bx = kKeyCancel;
            break;
        case Service::GetVariable:
        case Service::GetVariableEx:
            if (regs.es_bx) strcpy(static_cast<char*>(regs.es_bx), "X");
            regs.ax = 0;
            break;
        case Service::ReadScanner:
            regs.ax = 5;
            break;
        case Service::GetTime:
        case Service::GetDate:
            serve(call, regs);
            break;
        default:
            regs.ax = 0xFFFF;
            break;
    }
}

void FakeHost::serve(Call& call, Registers& regs) {
    const uint16_t ax = regs.ax;
    regs.ax = 0;
    switch (call.service) {
        case Service::ReadCounter: {
            int n = Lo(ax);
            auto f = counterReadFailures.find(n);
            if (f != counterReadFailures.end()) {
                regs.ax = f->second;
                break;
            }
            uint32_t count = counters[n];
            regs.cx = uint16_t(count & 0xFFFF);
            regs.dx = uint16_t(count >> 16);
            break;
        }
        case Service::SetCounter:
            counters[Lo(ax)] = uint32_t(regs.dx) << 16 | regs.cx;
            break;
        case Service::GetKey:
            if (keys.empty()) {
                regs.ax = 5;
            } else {
                KeyAnswer k = keys.front();
                keys.pop_front();
                regs.ax = k.status;
                if (k.status == 0) regs.bx = k.keyWord;
            }
            break;
        case Service::KeyboardControl:
        case Service::Tone:
        case Service::ToneSetup:
            break;
        case Service::GetDate:
        case Service::GetTime: {
            int format = Lo(ax);
            auto& queue = (call.service == Service::GetTime ? timeTexts : dateTexts).at(format & 3);
            std::string text;
            if (!queue.empty()) {
                text = queue.front();
                queue.pop_front();
            } else {
                text = call.service == Service::GetTime ? timeText(format) : dateText(format);
            }
            call.text = text;
            // The host writes at most 8 characters and a NUL for the 12-hour
            // time, at most 7 and a NUL (its promise is 6) for the others.
            bool longText = call.service == Service::GetTime && format == 1;
            text = text.substr(0, longText ? 8 : 7);
            memcpy(regs.es_bx, text.c_str(), text.size() + 1);
            regs.bx = 0;
            break;
        }
        case Service::ReadScanner: {
            if (scans.empty()) {
                regs.ax = 5;
                break;
            }
            std::vector<uint8_t> packet = scans.front();
            scans.pop_front();
            size_t n = std::min<size_t>(packet.size(), regs.cx);
            memcpy(regs.es_bx, packet.data(), n);
            call.text.assign(packet.begin(), packet.end());
            break;
        }
        case Service::ClearScreen:
            screen.fill(std::string(screen[0].size(), ' '));
            screenModes.fill(std::string(screen[0].size(), '0'));
            break;
        case Service::GetScreenInfo:
            regs.dx = Word(2, displayKind == 0 ? 40 : 16);
            regs.cx = 0;
            regs.bx = Word(0, uint8_t(displayKind));
            break;
        case Service::ReadScreen: {
            int r = Hi(regs.dx), c = Lo(regs.dx);
            char* out = static_cast<char*>(regs.es_bx);
            uint16_t n = 0;
            for (; n < regs.cx; ++n) {
                if (r > 1 || c + n >= int(screen[r].size())) break;
                out[n] = screen[r][c + n];
            }
            regs.cx = n;
            break;
        }
        case Service::SetCursor:
            cursorRow = Hi(regs.dx);
            cursorColumn = Lo(regs.dx);
            break;
        case Service::WriteText: {
            int r = Hi(regs.dx), c = Lo(regs.dx), mode = Lo(ax);
            std::string text(static_cast<const char*>(regs.es_bx), regs.cx);
            call.text = text;
            uint16_t n = 0;
            for (; n < text.size(); ++n) {
                if (r > 1 || c + n >= int(screen[r].size())) break;
                screen[r][c + n] = text[n];
                screenModes[r][c + n] = char('0' + mode);
            }
            regs.cx = n;
            break;
        }
        case Service::SetCursorShape:
            cursorShape = Lo(ax);
            break;
        case Service::GetVariable:
        case Service::GetVariableEx: {
            int n = call.service == Service::GetVariable ? Lo(ax) : regs.dx;
            auto f = readFailures.find(n);
            if (f != readFailures.end()) {
                regs.ax = f->second;
                break;
            }
            std::string text = var(n).substr(0, 255);
            call.text = text;
            memcpy(regs.es_bx, text.c_str(), text.size() + 1);
            break;
        }
        case Service::ValidateNumber:
            call.text = CString(regs.dx_cx);
            call.text2 = CString(regs.es_bx);
            if (!validateAnswers.empty()) {
                regs.ax = validateAnswers.front();
                validateAnswers.pop_front();
            }
            break;
        case Service::PutVariable:
        case Service::PutVariableEx: {
            int n = call.service == Service::PutVariable ? Lo(ax) : regs.dx;
            call.text = CString(regs.es_bx);
            auto f = writeFailures.find(n);
            if (f != writeFailures.end()) {
                regs.ax = f->second;
                break;
            }
            if (var(n).size() + call.text.size() > 255) {
                regs.ax = 1;
                break;
            }
            vars[n] += call.text;
            break;
        }
        case Service::Delay:
            clockMs += regs.cx == 0 ? 1 : int64_t(regs.cx) * delayUnitMs;
            break;
        case Service::ResetVariable:
            vars[Lo(ax)].clear();
            break;
        case Service::SerialRead: {
            int port = Lo(ax);
            auto& queue = serialIn.at(port <= 2 ? port : 0);
            if (queue.empty()) {
                regs.ax = 5;
                regs.bx = 0;
                break;
            }
            SerialAnswer a = queue.front();
            queue.pop_front();
            regs.ax = a.status;
            regs.bx = 0;
            if (a.status == 0) {
                static_cast<char*>(regs.dx_cx)[0] = char(a.byte);
                regs.bx = 1;
            }
            break;
        }
        case Service::SerialWrite: {
            int port = Lo(ax) <= 2 ? Lo(ax) : 0;
            call.text.assign(static_cast<const char*>(regs.dx_cx), regs.bx);
            auto& answers = serialWriteAnswers.at(port);
            if (!answers.empty()) {
                regs.ax = answers.front();
                answers.pop_front();
            }
            if (regs.ax == 0) serialOut.at(port) += call.text;
            break;
        }
        case Service::SetPortSettings: {
            int port = Lo(ax) <= 2 ? Lo(ax) : 0;
            if (!setPortAnswers.empty()) {
                regs.ax = setPortAnswers.front();
                setPortAnswers.pop_front();
            }
            if (regs.ax != 0xFFFF && regs.ax != 13)
                portSettings.at(port) = {Lo(regs.bx), Hi(regs.bx), Lo(regs.cx), Hi(regs.cx)};
            break;
        }
        case Service::GetPortSettings: {
            int port = Lo(ax) <= 2 ? Lo(ax) : 0;
            memcpy(regs.dx_cx, portSettings.at(port).data(), 4);
            break;
        }
        case Service::PrinterStatus: {
            uint16_t status = 0;
            if (!printerStatuses.empty()) {
                status = printerStatuses.front();
                printerStatuses.pop_front();
            }
            regs.bx = status;
            regs.dx = 0;
            break;
        }
        case Service::PrintText: {
            call.text.assign(static_cast<const char*>(regs.es_bx), regs.cx);
            if (!printAnswers.empty()) {
                regs.ax = printAnswers.front();
                printAnswers.pop_front();
            }
            if (regs.ax == 0) printed += call.text;
            break;
        }
        case Service::Unknown:
            regs.ax = 0xFFFF;
            break;
    }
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

std::string Record(const std::string& afterLength) {
    char digits[8];
    snprintf(digits, sizeof digits, "%02zu", afterLength.size() % 100);
    return digits + afterLength;
}

}  // namespace termcmd::test
