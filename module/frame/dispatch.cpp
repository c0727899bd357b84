#include "frame/dispatch.h"

#include <cstring>

#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "serial/serial_commands.h"

namespace termcmd {
namespace {

constexpr int kNameColumn = 2;
constexpr int kNameLength = 7;

// RecordLength comes from columns 0-1, decoded through ScratchText.
void CaptureRecordLength(const char* record) {
    char* digits = ModuleData.ScratchText;
    CopyField(digits, record, 0, 2);
    digits[2] = '\0';
    ModuleData.RecordLength = DecimalValue16(digits);
}

}  // namespace

const CommandRow* FindCommandRow(const char* record) {
    char name[kNameLength + 1];
    CopyField(name, record, kNameColumn, kNameLength);
    name[kNameLength] = '\0';
    uint64_t packed;
    static_assert(sizeof packed == sizeof name, "a name fills one word");
    memcpy(&packed, name, sizeof packed);
    packed = UpperAZ8(packed);
    int row = CommandTableChains.first[CommandSlot(name[0])];
    while ((packed & CommandTable[row].mask) != CommandTable[row].key)
        row = CommandTableChains.next[row];
    return CommandTable[row].literal != nullptr ? &CommandTable[row] : nullptr;
}

uint16_t DispatchCommand(const char* record) {
    CaptureRecordLength(record);
    const CommandRow* row = FindCommandRow(record);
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
