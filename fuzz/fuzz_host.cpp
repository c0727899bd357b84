#include "fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "counters/counter_commands.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "module_input.h"
#include "serial/serial_commands.h"
#include "termcmd/platform_abi.h"

namespace termcmd::fuzz {
namespace {

constexpr uint16_t kNothing = 5;  // no scanner packet, no serial character
constexpr uint16_t kKeyCancel = 4;
constexpr uint16_t kKeyEnter = 13;
constexpr uint16_t kReadFailed = 1;
constexpr uint32_t kClockStep = 1001;  // more than any time-out a record can give

uint8_t High(uint16_t w) {
    return static_cast<uint8_t>(w >> 8);
}
uint8_t Low(uint16_t w) {
    return static_cast<uint8_t>(w & 0xFF);
}

// Reads every byte the module hands over, so that a short or unterminated
// buffer shows up under the address sanitizer.
volatile uint8_t touchSink;
void Touch(const void* p, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    touchSink = sum;
}
void TouchText(const void* p) {
    Touch(p, strlen(static_cast<const char*>(p)) + 1);
}

// What the address sanitizer cannot see: one member of ModuleData running
// over into the next. The host is the only writer of the scanner packet and
// the saved screen (through the buffers the module hands it), RecordLength
// is the dispatcher's, and the list indexes and port numbers keep their
// ranges; any other change is a stray write of the module.
class ModuleDataGuard {
  public:
    void startCommand(int16_t eventCode, const char* record) {
        recordLength_ = eventCode == 3 ? NumberField(record, 0, 2) : ModuleData.RecordLength;
        hostWrote();
    }
    void hostWrote() {
        memcpy(packet_, ModuleData.ScannerPacket, sizeof packet_);
        memcpy(saved_, ModuleData.SavedScreen, sizeof saved_);
    }
    // What was damaged, or nullptr.
    const char* damage() const {
        if (memcmp(packet_, ModuleData.ScannerPacket, sizeof packet_) != 0)
            return "the module wrote into ScannerPacket";
        if (memcmp(saved_, ModuleData.SavedScreen, sizeof saved_) != 0)
            return "the module wrote into SavedScreen";
        if (ModuleData.RecordLength != recordLength_) return "RecordLength changed";
        for (int16_t slot : ModuleData.NextSlot)
            if (slot < 0 || slot >= kRecentValueCount) return "NextSlot out of range";
        if (PortSettingsTable.PortNumber[0] != 1 || PortSettingsTable.PortNumber[1] != 2)
            return "the port numbers changed";
        return nullptr;
    }

  private:
    uint8_t packet_[kScannerPacketSize];
    char saved_[sizeof ModuleData.SavedScreen];
    int16_t recordLength_ = 0;
};

class FuzzHost {
  public:
    FuzzHost(const uint8_t* answers, size_t size, bool abortOnFinding, RunOutcome& outcome)
        : stream_(answers, size), abortOnFinding_(abortOnFinding), outcome_(outcome) {}

    void handle(uint8_t vector, Registers& regs);
    void startCommand(int16_t eventCode, const char* record) {
        guard_.startCommand(eventCode, record);
    }
    void checkModuleData();
    const char* entryFrame = nullptr;  // the frame that calls ModuleEntry
    size_t answersLeft() const { return stream_.left(); }
    uint8_t readMemory() {
        uint8_t b = 0;
        stream_.byte(b);
        return b;
    }

  private:
    void countCall();
    uint16_t takeStatus(uint16_t whenUsedUp);
    void serveCounters(uint8_t function, Registers& regs);
    void serveKeyboard(uint8_t function, Registers& regs);
    void serveClock(uint8_t function, Registers& regs);
    void serveSounder(uint8_t function, Registers& regs);
    void serveDisplay(uint8_t function, Registers& regs);
    void serveServices(uint8_t function, Registers& regs);
    void servePrinter(uint8_t function, Registers& regs);
    void readVariable(Registers& regs);
    void clockText(char* out, size_t size);
    void noteWrite(const Registers& regs);

    AnswerStream stream_;
    bool abortOnFinding_;
    RunOutcome& outcome_;
    ModuleDataGuard guard_;
    bool usedUp_ = false;        // answers from the defaults that end every wait
    bool nextCancel_ = true;     // the used-up keyboard alternates cancel and Enter
    uint32_t clockSeconds_ = 0;  // the used-up clock
};

void FuzzHost::countCall() {
    ++outcome_.calls;
    if (outcome_.calls > kHangCallLimit) {
        if (!outcome_.hang && abortOnFinding_) {
            fprintf(stderr, "hang: the module made more than %zu host calls\n", kHangCallLimit);
            abort();
        }
        outcome_.hang = true;
        if (outcome_.calls > 2 * kHangCallLimit) abort();  // the defaults do not end the wait
    }
    usedUp_ = stream_.empty() || outcome_.hang;
}

uint16_t FuzzHost::takeStatus(uint16_t whenUsedUp) {
    uint16_t status = whenUsedUp;
    if (!usedUp_) stream_.status(status);
    return status;
}

void FuzzHost::checkModuleData() {
    const char* damage = guard_.damage();
    if (damage == nullptr || !outcome_.damage.empty()) return;
    if (abortOnFinding_) {
        fprintf(stderr, "stray write: %s\n", damage);
        abort();
    }
    outcome_.damage = damage;
}

void FuzzHost::handle(uint8_t vector, Registers& regs) {
    char here;
    size_t depth = static_cast<size_t>(entryFrame - &here);
    if (depth > outcome_.maxStackDepth) outcome_.maxStackDepth = depth;
    checkModuleData();
    countCall();
    const uint8_t function = High(regs.ax);
    switch (vector) {
        case 0x40:
            serveCounters(function, regs);
            break;
        case 0x41:
            serveKeyboard(function, regs);
            break;
        case 0x42:
            serveClock(function, regs);
            break;
        case 0x43:
            serveSounder(function, regs);
            break;
        case 0x44:
            serveDisplay(function, regs);
            break;
        case 0x45:
            serveServices(function, regs);
            break;
        case 0x46:
            servePrinter(function, regs);
            break;
        default:
            regs.ax = 0xFFFF;
            break;
    }
    guard_.hostWrote();
}

/// Counters, keyboard, clock, sounder ///

void FuzzHost::serveCounters(uint8_t function, Registers& regs) {
    if (function != 0x00) {  // HostSetCounter
        regs.ax = stream_.peek();
        return;
    }
    regs.ax = takeStatus(0);
    uint16_t low = 0, high = 0;
    if (regs.ax == 0 && !usedUp_) {
        stream_.word(low);
        stream_.word(high);
    }
    regs.cx = low;
    regs.dx = high;
}

void FuzzHost::serveKeyboard(uint8_t function, Registers& regs) {
    if (function != 0x00) {  // HostKeyboardControl
        regs.ax = stream_.peek();
        return;
    }
    if (usedUp_) {
        regs.ax = 0;
        regs.bx = (outcome_.hang || nextCancel_) ? kKeyCancel : kKeyEnter;
        nextCancel_ = !nextCancel_;
        return;
    }
    stream_.status(regs.ax);
    if (regs.ax == 0) stream_.word(regs.bx);
}

// The host's text of one clock format: at most size characters and a NUL,
// which is missing when all size + 1 bytes are characters.
void FuzzHost::clockText(char* out, size_t size) {
    uint8_t n = 0;
    stream_.byte(n);
    size_t count = n % (size + 2);
    size_t i = 0;
    for (uint8_t b = 0; i < count && stream_.byte(b); ++i)
        out[i] = static_cast<char>(b);
    if (i <= size) out[i] = '\0';
}

void FuzzHost::serveClock(uint8_t function, Registers& regs) {
    char* out = static_cast<char*>(regs.es_bx);
    const uint8_t format = Low(regs.ax);
    const bool twelveHour = function == 0x01 && format == 1;
    if (usedUp_) {
        if (function == 0x01) clockSeconds_ += kClockStep;
        uint32_t day = clockSeconds_ / 86400, second = clockSeconds_ % 86400;
        unsigned a = second / 3600, b = second / 60 % 60, c = second % 60;
        if (function == 0x00) {  // a calendar of 28-day months: every count still rises
            unsigned year = day / 336 % 100, month = day / 28 % 12 + 1, dayOfMonth = day % 28 + 1;
            a = format == 3 ? year : month;
            b = format == 3 ? month : dayOfMonth;
            c = format == 3 ? dayOfMonth : year;
        }
        snprintf(out, twelveHour ? 9 : 7, "%02u%02u%02u%s", a % 100, b % 100, c % 100,
                 twelveHour ? "AM" : "");
        regs.ax = 0;
        regs.bx = 0;
        return;
    }
    stream_.status(regs.ax);
    if (regs.ax != 0) return;
    clockText(out, twelveHour ? 8 : 6);
    regs.bx = stream_.peek();
}

void FuzzHost::serveSounder(uint8_t function, Registers& regs) {
    if (function != 0x02) {  // HostTone, HostToneSetup
        regs.ax = stream_.peek();
        return;
    }
    regs.ax = takeStatus(kNothing);
    if (regs.ax == kNothing) return;
    // A packet: type, flag and a declared length, then as much data as the
    // stream holds and the buffer takes.
    uint8_t* packet = static_cast<uint8_t*>(regs.es_bx);
    const size_t capacity = regs.cx;
    size_t stored = 0;
    uint8_t length = 0;
    for (int field = 0; field < 3 && stored < capacity; ++field) {
        uint8_t b = 0;
        stream_.byte(b);
        packet[stored++] = b;
        length = b;
    }
    for (size_t i = 0; i < length && stored < capacity; ++i) {
        uint8_t b = 0;
        if (!stream_.byte(b)) break;
        packet[stored++] = b;
    }
}

/// Display ///

void FuzzHost::noteWrite(const Registers& regs) {
    const char* text = static_cast<const char*>(regs.es_bx);
    Touch(text, regs.cx);
    const uint8_t mode = Low(regs.ax);
    if (regs.dx == 0x0008 && regs.cx == 2 && mode == 1)
        outcome_.errorBoxes.emplace_back(text, 2);
    else if (regs.dx == 0x0000 && regs.cx == 3 && mode == 0 && memcmp(text, "M2:", 3) == 0)
        outcome_.errorBoxes.emplace_back("M2");
}

void FuzzHost::serveDisplay(uint8_t function, Registers& regs) {
    switch (function) {
        case 0x02: {  // HostGetScreenInfo
            regs.ax = takeStatus(0);
            uint8_t b[5] = {};
            if (regs.ax == 0 && !usedUp_)
                for (uint8_t& x : b)
                    stream_.byte(x);
            regs.dx = static_cast<uint16_t>(b[0] << 8 | b[1]);
            regs.cx = static_cast<uint16_t>(b[2] << 8);
            regs.bx = static_cast<uint16_t>(b[4] << 8 | b[3]);
            return;
        }
        case 0x03: {  // HostReadScreen
            char* out = static_cast<char*>(regs.es_bx);
            regs.ax = takeStatus(0);
            if (regs.ax != 0 && regs.ax != 2) return;
            size_t n = regs.cx;
            if (!usedUp_) {
                uint8_t length = 0;
                stream_.byte(length);
                if (length < n) n = length;
                for (size_t i = 0; i < n; ++i) {
                    uint8_t b = ' ';
                    stream_.byte(b);
                    out[i] = static_cast<char>(b);
                }
            } else {
                memset(out, ' ', n);
            }
            regs.cx = static_cast<uint16_t>(n);
            return;
        }
        case 0x05:  // HostWriteText
            noteWrite(regs);
            break;
    }
    regs.ax = stream_.peek();
}

/// Variables, validation, pauses, serial ports ///

void FuzzHost::readVariable(Registers& regs) {
    char* out = static_cast<char*>(regs.es_bx);
    if (usedUp_) {
        strcpy(out, "X");
        regs.ax = 0;
        return;
    }
    stream_.status(regs.ax);
    if (regs.ax == kReadFailed) return;
    uint8_t n = 0;
    stream_.byte(n);
    size_t i = 0;
    for (uint8_t b = 0; i < n && stream_.byte(b); ++i)
        out[i] = static_cast<char>(b);
    out[i] = '\0';
}

void FuzzHost::serveServices(uint8_t function, Registers& regs) {
    switch (function) {
        case 0x03:  // HostGetVariable
        case 0x0C:  // HostGetVariableEx
            readVariable(regs);
            return;
        case 0x05:  // HostValidateNumber
            TouchText(regs.dx_cx);
            TouchText(regs.es_bx);
            regs.ax = takeStatus(0);
            return;
        case 0x07:  // HostPutVariable
        case 0x0D:  // HostPutVariableEx
            TouchText(regs.es_bx);
            regs.ax = takeStatus(0);
            return;
        case 0x10: {  // HostSerialRead
            char* out = static_cast<char*>(regs.dx_cx);
            const uint16_t wanted = regs.bx;
            regs.ax = takeStatus(kNothing);
            regs.bx = 0;
            if (regs.ax != 0) return;
            for (uint8_t b = 0; regs.bx < wanted && stream_.byte(b); ++regs.bx)
                out[regs.bx] = static_cast<char>(b);
            return;
        }
        case 0x11:  // HostSerialWrite
            Touch(regs.dx_cx, regs.bx);
            regs.ax = takeStatus(0);
            return;
        case 0x12:  // HostSetPortSettings
            regs.ax = takeStatus(0);
            return;
        case 0x13: {  // HostGetPortSettings
            uint8_t* out = static_cast<uint8_t*>(regs.dx_cx);
            regs.ax = takeStatus(0);
            if (regs.ax != 0) return;
            for (int i = 0; i < 4; ++i) {
                out[i] = 6;
                stream_.byte(out[i]);
            }
            return;
        }
    }
    regs.ax = stream_.peek();
}

/// Printer ///

void FuzzHost::servePrinter(uint8_t function, Registers& regs) {
    if (function == 0x06) {  // HostPrintText
        Touch(regs.es_bx, regs.cx);
        regs.ax = takeStatus(0);
        return;
    }
    regs.ax = takeStatus(0);  // HostPrinterStatus
    uint8_t statusByte = 0;
    if (regs.ax == 0 && !usedUp_) stream_.byte(statusByte);
    regs.bx = statusByte;
    regs.dx = 0;
}

/// Installing the host ///

void Trampoline(void* context, uint8_t vector, Registers* regs) {
    static_cast<FuzzHost*>(context)->handle(vector, *regs);
}

uint8_t MemoryRead(void* context, uint16_t, uint16_t) {
    return static_cast<FuzzHost*>(context)->readMemory();
}

void MemoryWrite(void*, uint16_t, uint16_t, uint8_t) {}

// Runs one event with the stack depth of every host call measured from here.
__attribute__((noinline)) uint16_t MeasuredEntry(FuzzHost& host, int16_t eventCode,
                                                 const char* record) {
    char here;
    host.entryFrame = &here;
    return ModuleEntry(eventCode, record);
}

}  // namespace

void ResetModuleState() {
    memset(&ModuleData, 0, sizeof ModuleData);
    // Not zero, so that a stray NUL shows; the packet means nothing until
    // the host stores one.
    memset(ModuleData.ScannerPacket, 0xA5, sizeof ModuleData.ScannerPacket);
    PortSettingsTable = kPortSettingsAtLoad;
    RateInterval = 200;  // its load-time value
}

RunOutcome RunModuleInput(const uint8_t* data, size_t size, bool abortOnFinding) {
    ModuleInput input = ParseModuleInput(data, size);
    RunOutcome outcome;
    FuzzHost host(input.answers, input.answerSize, abortOnFinding, outcome);
    ResetModuleState();
    SetInterruptHandler(Trampoline, &host);
    SetRealModeMemory(MemoryRead, MemoryWrite, &host);
    for (const ModuleCommand& command : input.commands) {
        // A buffer of exactly the record's size, so that reading past its
        // NUL is caught.
        std::unique_ptr<char[]> record(new char[command.record.size() + 1]);
        memcpy(record.get(), command.record.c_str(), command.record.size() + 1);
        host.startCommand(command.eventCode, record.get());
        outcome.results.push_back(MeasuredEntry(host, command.eventCode, record.get()));
        host.checkModuleData();
    }
    SetInterruptHandler(nullptr, nullptr);
    SetRealModeMemory(nullptr, nullptr, nullptr);
    outcome.answersLeft = host.answersLeft();
    return outcome;
}

}  // namespace termcmd::fuzz
