#include <cstring>

#include "data_entry/entry_commands.h"
#include "data_entry/field_editor.h"
#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "frame/variables.h"
#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

constexpr int16_t kMinimumLength = 51;
constexpr int kTypeColumn = 9;
constexpr int kWidthColumn = 16;
constexpr int kModeColumn = 24;
constexpr int kRowColumn = 30;
constexpr int kColumnColumn = 34;
constexpr int kTimeoutColumn = 42;
constexpr int kVariableColumn = 50;

// The field's text buffer. The width field has two columns, so a width is
// at most 99 and the buffer holds width + 1 characters and the terminator.
constexpr size_t kFieldTextSize = 130;

constexpr uint16_t kStored = 0;
constexpr uint16_t kAbandoned = 2;

struct TypeWord {
    const char* word;
    EntryMode mode;
    bool signToggle;
    bool decimalsAllowed;
};

const TypeWord kTypeWords[] = {
    {"REAL", kModeNumeric, true, true},        {"INTE", kModeNumeric, false, false},
    {"AMER", kModeAmericanDate, false, false}, {"EURO", kModeEuropeanDate, false, false},
    {"TIME", kModeTime, false, false},
};

struct ModeWord {
    const char* word;
    EntryMode mode;
};

const ModeWord kModeWords[] = {
    {"SR", kModeScannerOnly}, {"KS", kModeFreeText},  {"KY", kModeFreeTextKY},
    {"NK", kModeNumeric},     {"NS", kModeNumericNS},
};

// The type word decides first; the mode word may replace its mode unless
// that is a date or time mode. A record that names no mode gets free text.
void SetEntryRules(const CommandRecord& record, FieldDescription* field) {
    bool hasMode = false;
    field->mode = kModeFreeText;
    field->signToggle = false;
    field->decimalsAllowed = true;
    for (const TypeWord& t : kTypeWords) {
        if (OptionWordAt(record, kTypeColumn, t.word)) {
            hasMode = true;
            field->mode = t.mode;
            field->signToggle = t.signToggle;
            field->decimalsAllowed = t.decimalsAllowed;
            break;
        }
    }
    if (hasMode && IsDateTimeMode(field->mode)) return;
    for (const ModeWord& m : kModeWords) {
        if (OptionWordAt(record, kModeColumn, m.word)) {
            field->mode = m.mode;
            return;
        }
    }
}

// The field as the record describes it; row and column count from 1 in the
// record and from 0 on the display.
FieldDescription FieldOf(const CommandRecord& record) {
    FieldDescription field{};
    SetEntryRules(record, &field);
    field.width = NumberField(record, kWidthColumn, 2);
    field.row = static_cast<uint8_t>(NumberField(record, kRowColumn, 2) - 1);
    field.column = static_cast<uint8_t>(NumberField(record, kColumnColumn, 2) - 1);
    field.timeout = NumberField(record, kTimeoutColumn, 3);
    return field;
}

// Reads the variable through ScratchText, which holds anything the host can
// deliver, and takes it only when it fits the field's buffer: a longer value
// is refused rather than cut. A host that stores nothing leaves it empty.
bool ReadFieldText(uint8_t variable, char* text) {
    char* value = ModuleData.ScratchText;
    value[0] = '\0';
    if (HostGetVariable(variable, value) == HOST_STATUS_FAILED) return false;
    size_t length = strnlen(value, kScratchTextSize);
    if (length >= kFieldTextSize) return false;
    memcpy(text, value, length + 1);
    return true;
}

}  // namespace

uint16_t ReadCCommand(const CommandRecord& record) {
    if (!RecordLengthIn(record, kMinimumLength, kAnyLongRecord, "R2")) return 0;
    FieldDescription field = FieldOf(record);
    // Only the low byte names the variable, whatever the number.
    uint8_t variable = static_cast<uint8_t>(NumberField(record, kVariableColumn, 3));

    char text[kFieldTextSize];
    if (!ReadFieldText(variable, text)) {
        ShowRecordError(record, "R3");
        return 0;
    }

    // KeyCancel on a field with text starts the entry over on an empty one.
    for (;;) {
        int16_t result = FieldEditor(field, text, text);
        if (result == kEntryTimedOut) return kAbandoned;
        if (result != kEntryCancelled) break;
        if (text[0] == '\0') return kAbandoned;
        text[0] = '\0';
    }

    HostResetVariable(variable);
    HostPutVariable(variable, text);
    return kStored;
}

}  // namespace termcmd
