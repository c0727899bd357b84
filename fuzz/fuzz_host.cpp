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
#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"

namespace termcmd::fuzz {
namespace {

constexpr uint32_t kClockStep = 1001;  // more than any time-out a record can give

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
    // Each serves the vector's services; `service` is the vector's with the
    // function number of AH, which may name none.
    void serveCounters(unsigned service, Registers& regs);
    void serveKeyboard(unsigned service, Registers& regs);
    void serveClock(unsigned service, Registers& regs);
    void serveSounder(unsigned service, Registers& regs);
    void serveDisplay(unsigned service, Registers& regs);
    void serveServices(unsigned service, Registers& regs);
    void servePrinter(unsigned service, Registers& regs);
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
    const unsigned service = HostServiceOf(vector, HostHigh(regs.ax));
    switch (vector) {
        case HOST_VECTOR_COUNTERS:
            serveCounters(service, regs);
            break;
        case HOST_VECTOR_KEYBOARD:
            serveKeyboard(service, regs);
            break;
        case HOST_VECTOR_CLOCK:
            serveClock(service, regs);
            break;
        case HOST_VECTOR_SOUNDER:
            serveSounder(service, regs);
            break;
        case HOST_VECTOR_DISPLAY:
            serveDisplay(service, regs);
            break;
        case HOST_VECTOR_SERVICES:
            serveServices(service, regs);
            break;
        case HOST_VECTOR_PRINTER:
            servePrinter(service, regs);
            break;
        default:
            regs.ax = HOST_STATUS_NO_SERVICE;
            break;
    }
    guard_.hostWrote();
}

/// Counters, keyboard, clock, sounder ///

void FuzzHost::serveCounters(unsigned service, Registers& regs) {
    if (service != HOST_READ_COUNTER) {  // HostSetCounter
        regs.ax = stream_.peek();
        return;
    }
    regs.ax = takeStatus(HOST_STATUS_OK);
    uint16_t low = 0, high = 0;
    if (regs.ax == HOST_STATUS_OK && !usedUp_) {
        stream_.word(low);
        stream_.word(high);
    }
    regs.cx = low;
    regs.dx = high;
}

void FuzzHost::serveKeyboard(unsigned service, Registers& regs) {
    if (service != HOST_GET_KEY) {  // HostKeyboardControl
        regs.ax = stream_.peek();
        return;
    }
    if (usedUp_) {
        regs.ax = HOST_STATUS_OK;
        regs.bx = (outcome_.hang || nextCancel_) ? HOST_KEY_CANCEL : HOST_KEY_ENTER;
        nextCancel_ = !nextCancel_;
        return;
    }
    stream_.status(regs.ax);
    if (regs.ax == HOST_STATUS_OK) stream_.word(regs.bx);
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

void FuzzHost::serveClock(unsigned service, Registers& regs) {
    char* out = static_cast<char*>(regs.es_bx);
    const uint8_t format = HostLow(regs.ax);
    const bool twelveHour = service == HOST_GET_TIME && format == HOST_TIME_12_HOUR;
    if (usedUp_) {
        if (service == HOST_GET_TIME) clockSeconds_ += kClockStep;
        uint32_t day = clockSeconds_ / 86400, second = clockSeconds_ % 86400;
        unsigned a = second / 3600, b = second / 60 % 60, c = second % 60;
        if (service == HOST_GET_DATE) {  // a calendar of 28-day months: every count still rises
            unsigned year = day / 336 % 100, month = day / 28 % 12 + 1, dayOfMonth = day % 28 + 1;
            const bool yearFirst = format == HOST_DATE_YYMMDD;
            a = yearFirst ? year : month;
            b = yearFirst ? month : dayOfMonth;
            c = yearFirst ? dayOfMonth : year;
        }
        snprintf(out, twelveHour ? 9 : 7, "%02u%02u%02u%s", a % 100, b % 100, c % 100,
                 twelveHour ? "AM" : "");
        regs.ax = HOST_STATUS_OK;
        regs.bx = 0;
        return;
    }
    stream_.status(regs.ax);
    if (regs.ax != HOST_STATUS_OK) return;
    clockText(out, twelveHour ? 8 : 6);
    regs.bx = stream_.peek();
}

void FuzzHost::serveSounder(unsigned service, Registers& regs) {
    if (service != HOST_READ_SCANNER) {  // HostTone, HostToneSetup
        regs.ax = stream_.peek();
        return;
    }
    regs.ax = takeStatus(HOST_STATUS_NOT_READY);
    if (regs.ax == HOST_STATUS_NOT_READY) return;
    // A packet: type, flag and a declared length, then as much data as the
    // stream holds and the buffer takes.
    uint8_t* packet = static_cast<uint8_t*>(regs.es_bx);
    const size_t capacity = regs.cx;
    size_t stored = 0;
    uint8_t length = 0;
    for (int field = 0; field < HOST_SCANNER_PACKET_HEAD && stored < capacity; ++field) {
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

// An error box writes its two-character code at row 0, column 8 in mode 1;
// a write box starts with "M2:" at row 0, column 0 in mode 0.
void FuzzHost::noteWrite(const Registers& regs) {
    const char* text = static_cast<const char*>(regs.es_bx);
    Touch(text, regs.cx);
    const uint8_t row = HostHigh(regs.dx), column = HostLow(regs.dx), mode = HostLow(regs.ax);
    if (row == 0 && column == 8 && regs.cx == 2 && mode == 1)
        outcome_.errorBoxes.emplace_back(text, 2);
    else if (row == 0 && column == 0 && regs.cx == 3 && mode == 0 && memcmp(text, "M2:", 3) == 0)
        outcome_.errorBoxes.emplace_back("M2");
}

void FuzzHost::serveDisplay(unsigned service, Registers& regs) {
    switch (service) {
        case HOST_GET_SCREEN_INFO: {
            regs.ax = takeStatus(HOST_STATUS_OK);
            uint8_t b[5] = {};
            if (regs.ax == HOST_STATUS_OK && !usedUp_)
                for (uint8_t& x : b)
                    stream_.byte(x);
            regs.dx = HostWord(b[0], b[1]);
            regs.cx = HostWord(b[2], 0);
            regs.bx = HostWord(b[4], b[3]);
            return;
        }
        case HOST_READ_SCREEN: {
            char* out = static_cast<char*>(regs.es_bx);
            regs.ax = takeStatus(HOST_STATUS_OK);
            if (regs.ax != HOST_STATUS_OK && regs.ax != HOST_STATUS_PARTIAL) return;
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
        case HOST_WRITE_TEXT:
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
        regs.ax = HOST_STATUS_OK;
        return;
    }
    stream_.status(regs.ax);
    if (regs.ax == HOST_STATUS_FAILED) return;
    uint8_t n = 0;
    stream_.byte(n);
    size_t i = 0;
    for (uint8_t b = 0; i < n && stream_.byte(b); ++i)
        out[i] = static_cast<char>(b);
    out[i] = '\0';
}

void FuzzHost::serveServices(unsigned service, Registers& regs) {
    switch (service) {
        case HOST_GET_VARIABLE:
        case HOST_GET_VARIABLE_EX:
            readVariable(regs);
            return;
        case HOST_VALIDATE_NUMBER:
            TouchText(regs.dx_cx);
            TouchText(regs.es_bx);
            regs.ax = takeStatus(HOST_STATUS_OK);
            return;
        case HOST_PUT_VARIABLE:
        case HOST_PUT_VARIABLE_EX:
            TouchText(regs.es_bx);
            regs.ax = takeStatus(HOST_STATUS_OK);
            return;
        case HOST_SERIAL_READ: {
            char* out = static_cast<char*>(regs.dx_cx);
            const uint16_t wanted = regs.bx;
            regs.ax = takeStatus(HOST_STATUS_NOT_READY);
            regs.bx = 0;
            if (regs.ax != HOST_STATUS_OK) return;
            for (uint8_t b = 0; regs.bx < wanted && stream_.byte(b); ++regs.bx)
                out[regs.bx] = static_cast<char>(b);
            return;
        }
        case HOST_SERIAL_WRITE:
            Touch(regs.dx_cx, regs.bx);
            regs.ax = takeStatus(HOST_STATUS_OK);
            return;
        case HOST_SET_PORT_SETTINGS:
            regs.ax = takeStatus(HOST_STATUS_OK);
            return;
        case HOST_GET_PORT_SETTINGS: {
            uint8_t* out = static_cast<uint8_t*>(regs.dx_cx);
            regs.ax = takeStatus(HOST_STATUS_OK);
            if (regs.ax != HOST_STATUS_OK) return;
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

void FuzzHost::servePrinter(unsigned service, Registers& regs) {
    if (service == HOST_PRINT_TEXT) {
        Touch(regs.es_bx, regs.cx);
        regs.ax = takeStatus(HOST_STATUS_OK);
        return;
    }
    regs.ax = takeStatus(HOST_STATUS_OK);  // HostPrinterStatus
    uint8_t statusByte = 0;
    if (regs.ax == HOST_STATUS_OK && !usedUp_) stream_.byte(statusByte);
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
