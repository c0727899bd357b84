#include "lists/list_commands.h"

#include <cstring>

#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "frame/sounder.h"
#include "frame/variables.h"
#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {

/// CHKUNIQ ///

namespace {

constexpr int kOptionColumn = 10;
constexpr int kVariableColumn = 14;
constexpr int kCheckListColumn = 26;
constexpr int kResetListColumn = 23;
constexpr int16_t kCheckMinLength = 24;
constexpr int16_t kResetMinLength = 22;

// The list number at the column as a list index, or -1 (after "U4").
int ListIndexAt(const CommandRecord& record, int column) {
    int16_t number = NumberField(record, column, 1);
    if (number == 1 || number == 2) return number - 1;
    ShowRecordError(record, "U4");
    return -1;
}

uint16_t CheckValue(const CommandRecord& record) {
    if (!RecordLengthIn(record, kCheckMinLength, kAnyLongRecord, "U2")) return 0;
    int16_t variable = NumberField(record, kVariableColumn, 3);
    if (ReadVariable(variable, ModuleData.ScratchText) == HOST_STATUS_FAILED) {
        ShowRecordError(record, "U3");
        return 0;
    }
    int list = ListIndexAt(record, kCheckListColumn);
    if (list < 0) return 0;
    return RememberIfNew(ModuleData.ScratchText, list);
}

// Empties the entries; NextSlot stays, so the round robin goes on.
void ResetList(const CommandRecord& record) {
    if (!RecordLengthIn(record, kResetMinLength, kAnyLongRecord, "U5")) return;
    int list = ListIndexAt(record, kResetListColumn);
    if (list < 0) return;
#pragma GCC unroll 10
    for (char* entry : ModuleData.RecentValues[list])
        entry[0] = '\0';
}

}  // namespace

// All entries are compared before a slot is touched, so a repeated value pushes out nothing. An
// empty value matches any emptied entry and returns 0.
uint16_t RememberIfNew(const char* value, int list) {
    char(&entries)[kRecentValueCount][kRecentValueSize] = ModuleData.RecentValues[list];
    for (const char* entry : entries) {
        if (strcmp(entry, value) == 0) return 0;
    }
    int16_t& slot = ModuleData.NextSlot[list];
    char* entry = entries[slot];
    strncpy(entry, value, kRecentValueSize - 1);
    // strncpy adds no terminator when the value fills the copied length.
    entry[kRecentValueSize - 1] = '\0';
    // The slot moves only after a store; past the last index it returns to 0.
    slot = static_cast<int16_t>(slot + 1 == kRecentValueCount ? 0 : slot + 1);
    return 1;
}

uint16_t ChkuniqCommand(const CommandRecord& record) {
    char option = RecordChar(record, kOptionColumn);
    if (IsOptionLetter(option, 'V')) return CheckValue(record);
    if (IsOptionLetter(option, 'R')) ResetList(record);
    return 0;
}

/// VERIFY- ///

namespace {

constexpr int kFileNameColumn = 27;
constexpr int kFileNameSize = 20;  // 19 characters and the terminator
constexpr int16_t kVerifyMinLength = 25;
// 25 + 20 - 1 = 44, so the limit follows the buffer size.
constexpr int16_t kVerifyMaxLength = kVerifyMinLength + kFileNameSize - 1;

constexpr uint16_t kRefused = 2;  // the ResultCode of a refused number

// The refusal signal: a tone, a pause, a setup alone and a longer pause.
constexpr uint16_t kRefusalSetting = 3;
constexpr uint8_t kRefusalDuration = 50;
constexpr uint16_t kRefusalPause = 100;
constexpr uint16_t kRefusalHold = 500;

void WriteMessage(const char* text, uint8_t row) {
    uint16_t countBack = 0;
    HostWriteText(text, static_cast<uint16_t>(strlen(text)), row, 0, &countBack, 0);
}

void ShowRefusal(uint16_t status, const char* fileName) {
    switch (status) {
        case HOST_STATUS_NO_FILE:
            WriteMessage("The validation file was not found", 0);
            WriteMessage(fileName, 1);
            break;
        case HOST_STATUS_NOT_AUTHORIZED:
            WriteMessage("Sorry, your number is not authorized.", 0);
            break;
        case HOST_STATUS_CHECK_LATER:
            WriteMessage("Sorry, your number cannot be checked ", 0);
            WriteMessage("at this time.  Try again later", 1);
            break;
        default:
            break;
    }
}

void SoundRefusalSignal() {
    SoundTone(kRefusalSetting, kAlertTone, kRefusalDuration);
    HostDelay(kRefusalPause);
    HostToneSetup(kSounder, kRefusalSetting);
    HostDelay(kRefusalHold);
}

}  // namespace

uint16_t VerifyCommand(const CommandRecord& record) {
    // A name too long for the buffer is refused rather than cut, since a cut
    // name could name another file.
    if (!RecordLengthIn(record, kVerifyMinLength, kVerifyMaxLength, "R2")) return 0;
    int16_t variable = NumberField(record, kVariableColumn, 3);
    if (ReadVariable(variable, ModuleData.ScratchText) == HOST_STATUS_FAILED) {
        ShowRecordError(record, "R3");
        return 0;
    }
    char fileName[kFileNameSize];
    CopyTrailingField(fileName, record, kFileNameColumn);
    uint16_t status = HostValidateNumber(fileName, ModuleData.ScratchText);
    bool known = status == HOST_STATUS_OK || status == HOST_STATUS_NO_FILE ||
                 status == HOST_STATUS_NOT_AUTHORIZED || status == HOST_STATUS_CHECK_LATER;
    if (known) HostClearScreen();
    if (status == HOST_STATUS_OK) return 0;
    ShowRefusal(status, fileName);
    SoundRefusalSignal();
    return kRefused;
}

}  // namespace termcmd
