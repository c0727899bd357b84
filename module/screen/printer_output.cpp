#include <cstring>

#include "frame/clock_seconds.h"
#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/keys.h"
#include "frame/keyword_body.h"
#include "frame/module_data.h"
#include "frame/sounder.h"
#include "frame/variables.h"
#include "host/host_services.h"
#include "screen/screen_commands.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

constexpr const char* kPrintKeywords[] = {"VAR", "COMPLAIN"};
static_assert(IsKeywordList(kPrintKeywords), "PRINT's keywords fit the keyword body's pass");
constexpr KeywordList kPrintList = MakeKeywordList(kPrintKeywords);
constexpr int kVarKeyword = 0;
constexpr int kComplainKeyword = 1;

constexpr uint16_t kPrintBlock = 100;
constexpr uint32_t kBufferFullWindowSeconds = 15;
constexpr uint16_t kAttemptDelay = 5;
constexpr uint16_t kMessageDelay = 200;
constexpr char kComplain = '1';
constexpr char kQuiet = '2';

// The fault bits of the printer status byte.
constexpr uint8_t kFaultBits =
    HOST_PRINTER_OUT_OF_PAPER | HOST_PRINTER_DEVICE_ERROR | HOST_PRINTER_NOT_PRINTER;

// The complaint's signal.
constexpr uint16_t kComplaintSetting = 20;
constexpr uint8_t kComplaintDuration = 20;

constexpr char kPrinterError[] = "Printer Error";
constexpr int kMessageLength = 16;

// How the last attempt of a pass ended.
struct PassOutcome {
    uint16_t result;
    uint8_t status;
};

// One pass: attempts follow one another while the printer reports its
// buffer full, for fewer than 15 seconds from the start of the pass.
PassOutcome PrintPass(const char* text, uint16_t count) {
    uint32_t start = GetClockSeconds();
    for (;;) {
        uint16_t first = 0;  // a failed status query reports no fault
        uint16_t second = 0;
        HostPrinterStatus(&first, &second);
        PassOutcome outcome{HostPrintText(text, count), HostLow(first)};
        HostDelay(kAttemptDelay);
        if (outcome.result != HOST_STATUS_BUFFER_FULL) return outcome;
        if (GetClockSeconds() - start >= kBufferFullWindowSeconds) return outcome;
    }
}

bool PassFailed(const PassOutcome& outcome) {
    return (outcome.status & kFaultBits) != 0 || outcome.result != HOST_STATUS_OK;
}

void WriteMessage(const char* text, uint16_t count, uint8_t row) {
    uint16_t countBack = 0;
    HostWriteText(text, count, row, 0, &countBack, 0);
}

// Tone, "Printer Error" and every message that applies over the saved
// display, then the display back and one key poll. True on KeyCancel.
bool Complain(const PassOutcome& outcome) {
    struct Message {
        bool applies;
        const char* text;
    };
    const Message messages[] = {
        {(outcome.status & HOST_PRINTER_OUT_OF_PAPER) != 0, "Out of Paper    "},
        {(outcome.status & HOST_PRINTER_DEVICE_ERROR) != 0, "Device Error    "},
        {(outcome.status & HOST_PRINTER_NOT_PRINTER) != 0, "Not Printer Port"},
        {outcome.result == HOST_STATUS_NOT_PRINTER, "Not printer port"},
        {outcome.result == HOST_STATUS_BUFFER_FULL, "Prt buffer full "},
        {outcome.result == HOST_STATUS_DEVICE_ERROR, "Prt device error"},
    };
    SoundTone(kComplaintSetting, kAlertTone, kComplaintDuration);
    ScreenSaveRestore('C');
    WriteMessage(kPrinterError, sizeof(kPrinterError) - 1, 0);
    for (const Message& message : messages) {
        if (!message.applies) continue;
        WriteMessage(message.text, kMessageLength, 1);
        HostDelay(kMessageDelay);
    }
    ScreenSaveRestore('R');
    uint16_t keyWord = 0;
    return PollForCancel(&keyWord);
}

}  // namespace

void PrintText(const char* text, uint16_t length, uint16_t blockSize, char complainMode) {
    if (length == 0) length = static_cast<uint16_t>(strnlen(text, UINT16_MAX));
    const bool blockMode = length > blockSize;
    uint16_t sent = 0;
    for (;;) {
        uint16_t rest = static_cast<uint16_t>(length - sent);
        uint16_t count = blockMode && rest > kPrintBlock ? kPrintBlock : rest;
        PassOutcome outcome = PrintPass(text + sent, count);
        if (PassFailed(outcome) && complainMode == kComplain) {
            if (Complain(outcome)) return;
            // Offered again only when the print call failed; a text the
            // printer took with a fault bit set counts as sent.
            if (outcome.result != HOST_STATUS_OK) continue;
        }
        if (!blockMode) return;
        sent = static_cast<uint16_t>(sent + count);
        if (sent >= length) return;
    }
}

uint16_t PrintCommand(const CommandRecord& record) {
    KeywordPlaces places;
    FindKeywords<kPrintList>(record, &places);
    if (!KeywordFound(places, kVarKeyword)) {
        ShowRecordError(record, "P1");
        return 0;
    }
    int32_t number = KeywordValue<kPrintList>(record, places, kVarKeyword);
    char complainMode = KeywordFound(places, kComplainKeyword) ? kComplain : kQuiet;
    char* text = MakeKeywordBody(record);  // what a read that stores nothing leaves
    if (ReadVariableUnsigned(static_cast<uint16_t>(number), text) == HOST_STATUS_FAILED) {
        ShowRecordError(record, "P2");
        return 0;
    }
    PrintText(text, 0, kPrintBlock, complainMode);
    return 0;
}

}  // namespace termcmd
