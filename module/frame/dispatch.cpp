#include "frame/dispatch.h"

#include <cstring>

#include "frame/error_box.h"
#include "frame/module_data.h"
#include "serial/serial_commands.h"

namespace termcmd {
namespace {

constexpr int kLengthColumns = 2;  // columns 0-1: RecordLength

// The row of a name buffer's eight bytes, as FindCommandRow says.
inline const CommandRow* RowOfName(const char* name) {
    uint64_t packed;
    static_assert(sizeof packed == kCommandNameLength + 1, "a name and its NUL fill one word");
    memcpy(&packed, name, sizeof packed);
    int row = CommandTableChains.first[CommandSlot(name[0])];
    while ((packed & CommandTable[row].mask) != CommandTable[row].key)
        row = CommandTableChains.next[row];
    return CommandTable[row].literal != nullptr ? &CommandTable[row] : nullptr;
}

}  // namespace

const CommandRow* FindCommandRow(const char* name) {
    return RowOfName(name);
}

namespace {

// The record of the running command, measured. Static data like
// RecordLength, which the dispatcher also sets before every command, so
// that it takes nothing of the stack the commands have; it means nothing
// once the command has returned.
CommandRecord DispatchedRecord(nullptr, 0);

uint16_t DispatchCommand(const char* text) {
    DispatchedRecord.text = text;
    DispatchedRecord.length = RecordTextLength(text);
    // RecordLength is decoded through the first three bytes of ScratchText,
    // which thereby hold the length columns after every record (what a
    // command that reads ScratchText finds there when the host leaves a
    // read buffer as it was).
    char* digits = ModuleData.ScratchText;
    digits[0] = RecordChar(DispatchedRecord, 0);
    digits[1] = RecordChar(DispatchedRecord, 1);
    digits[2] = '\0';
    ModuleData.RecordLength = DecimalValue16(digits, kLengthColumns);
    char name[kCommandNameLength + 1];
    CopyField(name, DispatchedRecord, kLengthColumns, kCommandNameLength);
    name[kCommandNameLength] = '\0';

    const CommandRow* row = RowOfName(name);
    if (row != nullptr) return row->handler(DispatchedRecord);
    ShowRecordError(DispatchedRecord, "M1");
    return 0;
}

}  // namespace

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
