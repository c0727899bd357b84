/*
 * Maps an event code to work and returns the result code. Code 3 splits the record's head into
 * length and name, stores the length in ModuleData and calls the first matching row's handler,
 * whose return value passes straight back. Codes 0 and 2 call ReassertPortSettings and return 0;
 * other codes just return 0.
 */
#include "frame/dispatch.h"

#include <cstring>

#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "serial/serial_commands.h"

namespace termcmd {
namespace {

constexpr int kLengthColumns = 2;  // columns 0-1: RecordLength
constexpr int kHeadLength = kLengthColumns + kCommandNameLength;

}  // namespace

const CommandRow* FindCommandRow(const char* name) {
    uint64_t packed;
    static_assert(sizeof packed == kCommandNameLength + 1, "a name and its NUL fill one word");
    memcpy(&packed, name, sizeof packed);
    packed = UpperAZ8(packed);
    int row = CommandTableChains.first[CommandSlot(name[0])];
    // The end row's mask and key are both 0, so the loop needs no bounds test.
    while ((packed & CommandTable[row].mask) != CommandTable[row].key)
        row = CommandTableChains.next[row];
    return CommandTable[row].literal != nullptr ? &CommandTable[row] : nullptr;
}

uint16_t DispatchCommand(const char* record) {
    // Columns 0-8 in one copy: the length's two digits, then the name.
    char head[kHeadLength + 1];
    CopyField(head, record, 0, kHeadLength);
    head[kHeadLength] = '\0';
    // RecordLength is decoded through ScratchText.
    char* digits = ModuleData.ScratchText;
    digits[0] = head[0];
    digits[1] = head[1];
    digits[2] = '\0';
    // Stored before the handler runs, since RecordLengthIn and MakeKeywordBody read it from there.
    ModuleData.RecordLength = DecimalValue16(digits);

    const CommandRow* row = FindCommandRow(head + kLengthColumns);
    if (row != nullptr) return row->handler(record);
    ShowRecordError(record, "M1");
    return 0;
}

uint16_t HandleEvent(int16_t eventCode, const char* record) {
    switch (eventCode) {
        case 0:
        case 2:
            ReassertPortSettings();
            return 0;
        case 3:
            return DispatchCommand(record);
        default:
            return 0;
    }
}

}  // namespace termcmd
