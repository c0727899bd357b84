// Field rules shared by every command: how fields are cut out of a command
// record and turned into numbers, and how numbers become text again.
//
// A record is read only up to its terminating NUL: a column that lies past
// the end of the text reads as NUL, so no rule ever reads past the record.
#pragma once

#include <cstdint>

namespace termcmd {

// The record text from the given column on, or an empty text when the
// column lies past the record's terminating NUL.
const char* RecordFrom(const char* record, int column);

// The character at a column; NUL past the end of the record.
char RecordChar(const char* record, int column);

// Copy rule: copies count characters from column on into dest, stopping
// early at the record's NUL and then filling the rest of the count with
// NULs. Writes nothing at dest[count]; callers store that NUL themselves.
void CopyField(char* dest, const char* record, int column, int count);

// Decimal rule: blanks and tabs skipped, one optional sign, digits up to the
// first non-digit, accumulated in 32 bits without an overflow test.
int32_t DecimalValue32(const char* text);
// The 16-bit form keeps the low 16 bits as a signed value.
int16_t DecimalValue16(const char* text);

// Number field: width characters from column (copy rule, NUL at width) read
// with the decimal rule. Widths up to 8.
int16_t NumberField(const char* record, int column, int width);
int32_t NumberField32(const char* record, int column, int width);

// Option letter: true when the character at column is the given upper-case
// letter in either case.
bool IsOptionLetter(char c, char upper);
bool OptionLetterAt(const char* record, int column, char upper);

// Case folding of the letters A-Z only: a-z become A-Z, every other byte
// value passes unchanged. UpperAZ8 folds eight characters at once, each held
// in one byte of the word. Both are inline: a few instructions, run on
// every name and every keyword body.
inline uint64_t UpperAZ8(uint64_t chars) {
    constexpr uint64_t kEach = 0x0101010101010101u;
    constexpr uint64_t kTopBits = 0x80 * kEach;
    // Adding to the low seven bits of a byte sets its top bit from 'a' and
    // from one past 'z' on, and never carries into the next byte.
    uint64_t low7 = chars & ~kTopBits;
    uint64_t fromA = low7 + (0x80 - 'a') * kEach;
    uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kEach;
    uint64_t lowerCase = fromA & ~pastZ & ~chars & kTopBits;
    return chars ^ (lowerCase >> 2);  // the top bit moved to the case bit 0x20
}
inline char UpperAZ(char c) {
    return static_cast<char>(UpperAZ8(static_cast<uint8_t>(c)));
}
// Compares n characters (or up to a common NUL) ignoring the case of A-Z.
bool EqualsFoldedAZ(const char* a, const char* b, int n);

// Option word: the literal's length in characters from column, compared
// with the literal ignoring the case of A-Z.
bool OptionWordAt(const char* record, int column, const char* literal);

// Keyword body: RecordLength characters from column 2 into ScratchText
// (none when RecordLength is negative), terminated there and upper-cased.
// Returns ScratchText.
char* MakeKeywordBody(const char* record);

// Where the keyword first occurs in a keyword body, or nullptr.
const char* FindKeyword(const char* body, const char* keyword);

// The value of a keyword: the three characters that begin one separator
// character after the keyword, read with the decimal rule. found tells
// whether the keyword occurs at all (the value is then 0).
int32_t KeywordValue(const char* body, const char* keyword, bool* found);

// Trailing text field: RecordLength + 2 - column characters from column
// (none when that count is not positive), terminated after them. The
// caller's buffer must hold the count and the NUL; the count is returned.
int CopyTrailingField(char* dest, const char* record, int column);

// Decimal output: a signed 16-bit value with an optional '-', or an
// unsigned 32-bit count; no leading zeros. Buffers of 7 and 11 bytes do.
void FormatDecimal16(char* out, int16_t value);
void FormatDecimal32(char* out, uint32_t value);

}  // namespace termcmd
