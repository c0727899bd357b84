// Field rules shared by every command: how fields are cut out of a command
// record and turned into numbers, and how numbers become text again.
//
// A record is read only up to its terminating NUL: the dispatcher measures
// the text once, and a column that lies past its end reads as NUL, so no
// rule ever reads past the record.
#pragma once

#include <cstdint>
#include <cstring>

namespace termcmd {

// The text of one command record and how many characters come before its
// terminating NUL, measured once by the dispatcher: every rule then tells by
// the length alone whether a column lies within the text.
inline int RecordTextLength(const char* text) {
    return static_cast<int>(strlen(text));
}
struct CommandRecord {
    CommandRecord(const char* recordText);  // measures the text
    CommandRecord(const char* recordText, int measured) : text(recordText), length(measured) {}
    const char* text;
    int length;
};

// The character at a column; NUL past the end of the record.
inline char RecordChar(const CommandRecord& record, int column) {
    return static_cast<unsigned>(column) <= static_cast<unsigned>(record.length)
               ? record.text[column]
               : '\0';
}

// Copy rule: copies count characters from column on into dest, stopping
// early at the record's NUL and then filling the rest of the count with
// NULs. Writes nothing at dest[count]; callers store that NUL themselves.
// Returns how many characters came from the record. Inline, so that a
// field of a fixed width that the record holds whole is one move.
int CopyFieldCut(char* dest, const CommandRecord& record, int column, int count);
inline int CopyField(char* dest, const CommandRecord& record, int column, int count) {
    if (count > 0 && column >= 0 && column <= record.length - count) {
        memcpy(dest, record.text + column, static_cast<size_t>(count));
        return count;
    }
    return CopyFieldCut(dest, record, column, count);
}

// Decimal rule: blanks and tabs skipped, one optional sign, digits up to
// the first non-digit, accumulated in 32 bits without an overflow test.
// Bounded, it reads at most count characters of the text (a NUL ends it
// sooner); unbounded, the whole NUL-terminated text.
template <bool kBounded>
inline int32_t DecimalRule(const char* text, int count) {
    int i = 0;
    bool negative = false;
    if ((!kBounded || count > 0) && static_cast<uint8_t>(text[0] - '0') > 9) {
        // No digit first: blanks, then a sign.
        while ((!kBounded || i < count) && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if ((!kBounded || i < count) && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
    }
    uint32_t value = 0;  // unsigned: the accumulation wraps without a test
#pragma GCC unroll 3
    for (; !kBounded || i < count; ++i) {
        uint32_t digit = static_cast<uint32_t>(static_cast<uint8_t>(text[i])) - '0';
        if (digit > 9) break;
        value = value * 10u + digit;
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}
inline int32_t DecimalValue32(const char* text, int count) {
    return DecimalRule<true>(text, count);
}
inline int32_t DecimalValue32(const char* text) {
    return DecimalRule<false>(text, 0);
}
// The 16-bit form keeps the low 16 bits as a signed value.
inline int16_t DecimalValue16(const char* text, int count) {
    return static_cast<int16_t>(static_cast<uint16_t>(DecimalValue32(text, count) & 0xFFFF));
}
inline int16_t DecimalValue16(const char* text) {
    return static_cast<int16_t>(static_cast<uint16_t>(DecimalValue32(text) & 0xFFFF));
}

// Number field: width characters from column (copy rule, NUL at width)
// read with the decimal rule. The field is read where it stands: the rule
// stops at the record's NUL, so nothing is copied.
inline int32_t NumberField32(const CommandRecord& record, int column, int width) {
    if (static_cast<unsigned>(column) > static_cast<unsigned>(record.length)) return 0;
    return DecimalValue32(record.text + column, width);
}
inline int16_t NumberField(const CommandRecord& record, int column, int width) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(NumberField32(record, column, width) & 0xFFFF));
}

// Option letter: true when the character at column is the given upper-case
// letter in either case.
inline bool IsOptionLetter(char c, char upper) {
    return c == upper || c == upper - 'A' + 'a';
}
inline bool OptionLetterAt(const CommandRecord& record, int column, char upper) {
    return IsOptionLetter(RecordChar(record, column), upper);
}

// Case folding of the letters A-Z only: a-z become A-Z, every other byte
// value passes unchanged. UpperAZ8 folds eight characters at once, each held
// in one byte of the word.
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
    return static_cast<uint8_t>(c - 'a') < 26 ? static_cast<char>(c - 'a' + 'A') : c;
}

// Option word: the literal's length in characters from column, compared
// with the literal (upper case, at most 8 characters) ignoring the case of
// A-Z. The field is compared where it stands: a copy of it would end at
// the record's NUL, and the literal holds no NUL within its length, so a
// word cut short never matches; within the record no character is NUL.
inline bool OptionWordAt(const CommandRecord& record, int column, const char* literal) {
    int n = 0;
    while (n < 8 && literal[n] != '\0')
        ++n;
    if (column < 0 || column + n > record.length) return false;
    for (int i = 0; i < n; ++i)
        if (UpperAZ(record.text[column + i]) != literal[i]) return false;
    return true;
}

// Keyword body: the rules that find keywords anywhere in a record's body
// are in frame/keyword_body.h.

// Trailing text field: RecordLength + 2 - column characters from column
// (none when that count is not positive). TrailingFieldWidth gives the
// count; CopyTrailingField copies the field and terminates it after them.
// The caller's buffer must hold the count and the NUL; the count is
// returned.
int TrailingFieldWidth(int column);
int CopyTrailingField(char* dest, const CommandRecord& record, int column);

// Decimal output: a signed 16-bit value with an optional '-', or an
// unsigned 32-bit count; no leading zeros. Buffers of 7 and 11 bytes do.
// Each returns the length of the text it wrote.
int FormatDecimal16(char* out, int16_t value);
int FormatDecimal32(char* out, uint32_t value);

}  // namespace termcmd
