// The field editor: one input field on the display, filled from the keyboard
// in overwrite mode under the rules of an entry mode, or by one scanner
// packet while no key has been taken yet.
#pragma once

#include <cstdint>

namespace termcmd {

// Entry modes: which keys a field takes and how it edits them.
using EntryMode = uint8_t;
constexpr EntryMode kModeScannerOnly = 0;
constexpr EntryMode kModeFreeText = 1;
constexpr EntryMode kModeFreeTextKY = 2;  // the "KY" word's mode; edits as kModeFreeText
constexpr EntryMode kModeNumeric = 3;
constexpr EntryMode kModeNumericNS = 4;  // the "NS" word's mode; kModeNumeric from the first key
constexpr EntryMode kModeAmericanDate = 5;
constexpr EntryMode kModeEuropeanDate = 6;
constexpr EntryMode kModeTime = 7;

// How an entry ended, besides the code of an end key (5, 13, 38 or 42).
constexpr int16_t kEntryScanned = 1;
constexpr int16_t kEntryTimedOut = 2;
constexpr int16_t kEntryCancelled = 4;

// One input field: width positions at (row, column), edited under an entry
// mode; timeout is in seconds without a key or packet, 0 for none. In the
// numeric mode signToggle lets '-' toggle the sign position and
// decimalsAllowed admits one decimal separator.
struct FieldDescription {
    int16_t width;
    uint8_t row;
    uint8_t column;
    EntryMode mode;
    int16_t timeout;
    bool signToggle;
    bool decimalsAllowed;
};

// Fills the field and leaves the text in text. initialText (which may be
// text itself) is shown and edited; an empty one in the date and time modes
// becomes the mode's mask. text must hold the longer of the initial text
// and width + 1 characters, plus the terminator.
int16_t FieldEditor(const FieldDescription& field, const char* initialText, char* text);

// True for the two date modes and the time mode.
bool IsDateTimeMode(EntryMode mode);

// Shows or hides the display cursor, by display-controller commands on the
// terminal that takes them, otherwise through the host.
void SetEditCursor(bool on);

// True on the terminal whose memory holds "01" at E000:0028.
bool IsDirectCursorTerminal();

// Stores a command byte in that terminal's display-controller register at
// B000:0000. Returns 1.
int WriteDisplayCommand(uint8_t command);

// Shows the character in count columns of row from column on, one
// character per write; a count of 0 writes nothing.
void WriteRepeatedChar(uint8_t row, uint8_t column, char character, uint16_t count,
                       uint8_t displayMode);

}  // namespace termcmd
