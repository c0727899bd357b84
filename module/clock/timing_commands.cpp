/*
 * Stamps the date and time into host variables, delays the script by a count, or waits until a
 * variable holds text. Each command checks the record's length before it reads fields at fixed
 * columns, and a rejected record ends in an error box and 0. WAIT_UV first proves that its
 * variable can be read and then enters a polling loop, which works in the module's shared scratch
 * text and key word.
 */
#include "clock/timing_commands.h"

#include "clock/clock_helpers.h"
#include "frame/clock_seconds.h"
#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/keys.h"
#include "frame/module_data.h"
#include "frame/variables.h"
#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

/// TM_DATE ///

constexpr int16_t kTmDateMinLength = 37;
constexpr int kHourFormColumn = 10;
constexpr int kTimeVariableColumn = 18;
constexpr int kDateOrderColumn = 23;
constexpr int kDateVariableColumn = 35;
constexpr int kVariableNumberWidth = 3;
constexpr char kTimeSeparator = ':';

// False after the error box of a failed or refused write.
bool WriteStamp(const CommandRecord& record, int16_t number, const char* text) {
    return ReportWriteStatus(record, WriteVariable(number, text), "E2");
}

/// V_DELAY ///

constexpr int16_t kVDelayMaxLength = 13;
constexpr int kDelayColumn = 10;

/// WAIT_UV ///

constexpr int16_t kWaitUvMinLength = 22;
constexpr int kWaitVariableColumn = 14;
constexpr int kTimeoutColumn = 22;
constexpr uint16_t kWaitPassDelay = 5;

}  // namespace

uint16_t TmDateCommand(const CommandRecord& record) {
    if (!RecordLengthIn(record, kTmDateMinLength, kAnyLongRecord, "E1")) return 0;
    int16_t timeVariable = NumberField(record, kTimeVariableColumn, kVariableNumberWidth);
    int16_t dateVariable = NumberField(record, kDateVariableColumn, kVariableNumberWidth);
    int16_t hourForm = NumberField(record, kHourFormColumn, 2);
    HostDelay(0);
    // This test and the one on the order word both come before the first write, so a record
    // refused here changes neither variable.
    if (hourForm != 12 && hourForm != 24) {
        ShowRecordError(record, "E4");
        return 0;
    }
    char order = 0, dateSeparator = 0;
    if (OptionWordAt(record, kDateOrderColumn, "AMER")) {
        order = 'A';
        dateSeparator = '/';
    } else if (OptionWordAt(record, kDateOrderColumn, "EURO")) {
        order = 'E';
        dateSeparator = '.';
    } else {
        ShowRecordError(record, "E5");
        return 0;
    }
    // Eight characters and the NUL.
    char date[9];
    FormatClockDate(date, order, dateSeparator);
    HostDelay(0);
    if (!WriteStamp(record, dateVariable, date)) return 0;
    // With one variable for both, the order of the writes makes the text: date, blank, time, as in
    // "12/31/99 23:59:59". A failed write stops the sequence, so the time is not attempted after
    // it.
    if (timeVariable == dateVariable && !WriteStamp(record, dateVariable, " ")) return 0;
    // The 12-hour form fills it exactly: eight characters, a blank, two closing characters and the
    // NUL.
    char time[12];
    FormatClockTime(time, static_cast<uint16_t>(hourForm), kTimeSeparator);
    WriteStamp(record, timeVariable, time);
    return 0;
}

uint16_t VDelayCommand(const CommandRecord& record) {
    if (!RecordLengthIn(record, kAnyShortRecord, kVDelayMaxLength, "V1")) return 0;
    // A trailing field of at most five characters, read where it stands.
    int16_t count = NumberField(record, kDelayColumn, TrailingFieldWidth(kDelayColumn));
    HostDelay(static_cast<uint16_t>(count));
    return 0;
}

uint16_t WaitUvCommand(const CommandRecord& record) {
    if (!RecordLengthIn(record, kWaitUvMinLength, kAnyLongRecord, "W2")) return 0;
    int16_t number = NumberField(record, kWaitVariableColumn, kVariableNumberWidth);
    // A trial read, so that an unreadable variable is reported at once; the loop itself does not
    // look at the read's status.
    if (HostGetVariable(static_cast<uint8_t>(number), ModuleData.ScratchText) ==
        HOST_STATUS_FAILED) {
        ShowRecordError(record, "W3");
        return 0;
    }
    uint16_t timeout =
        static_cast<uint16_t>(NumberField(record, kTimeoutColumn, kVariableNumberWidth));
    return WaitForVariable(number, timeout);
}

uint16_t WaitForVariable(int16_t number, uint16_t timeoutSeconds) {
    char* text = ModuleData.ScratchText;
    // The scratch text may still hold the trial read's result. Without this, a pass whose read
    // stores nothing would take that old text for an arrival and return 1.
    text[0] = '\0';
    uint32_t start = GetClockSeconds();
    for (;;) {
        HostDelay(kWaitPassDelay);
        // The key slot keeps its old value when no key was taken.
        if (PollForCancel(&ModuleData.KeyWord)) return 2;
        HostGetVariable(static_cast<uint8_t>(number), text);
        if (text[0] != '\0') return 1;
        // The test is strict: with a time-out of 5 a difference of 5 goes on waiting and 6 ends
        // it. With 0 the loop still runs until the clock's second changes.
        if (GetClockSeconds() - start > timeoutSeconds) return 0;
    }
}

}  // namespace termcmd
