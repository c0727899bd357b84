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

// How much of a record the rules measure: the length digits, the name and
// the longest body RecordLength can give (99 characters), with room to
// spare. No rule reads a column beyond it.
constexpr int kRecordReach = 128;
static_assert(2 + 99 + 1 <= kRecordReach, "the longest body lies within the measured reach");

// The text of one command record and how many of its characters come
// before its terminating NUL, counted up to kRecordReach. The character at
// index length is always readable: the NUL, or one more character of a
// text longer than the reach.
inline int RecordTextLength(const char* text) {
    return static_cast<int>(strnlen(text, kRecordReach));
}
struct CommandRecord {
    CommandRecord(const char* recordText);  // measures the text
    CommandRecord(const char* recordText, int measured) : text(recordText), length(measured) {}
    const char* text;
    int length;
};

// The record text from the given column on, or an empty text when the
// column lies past the record's terminating NUL.
const char* RecordFrom(CommandRecord record, int column);

// The character at a column; NUL past the end of the record.
inline char RecordChar(CommandRecord record, int column) {
    return static_cast<unsigned>(column) <= static_cast<unsigned>(record.length)
               ? record.text[column]
               : '\0';
}

// Copy rule: copies count characters from column on into dest, stopping
// early at the record's NUL and then filling the rest of the count with
// NULs. Writes nothing at dest[count]; callers store that NUL themselves.
// Returns how many characters came from the record. Inline, so that a
// field of a fixed width that the record holds whole is one move.
int CopyFieldCut(char* dest, CommandRecord record, int column, int count);
inline int CopyField(char* dest, CommandRecord record, int column, int count) {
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
inline int32_t NumberField32(CommandRecord record, int column, int width) {
    if (static_cast<unsigned>(column) > static_cast<unsigned>(record.length)) return 0;
    return DecimalValue32(record.text + column, width);
}
inline int16_t NumberField(CommandRecord record, int column, int width) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(NumberField32(record, column, width) & 0xFFFF));
}

// Option letter: true when the character at column is the given upper-case
// letter in either case.
inline bool IsOptionLetter(char c, char upper) {
    return c == upper || c == upper - 'A' + 'a';
}
inline bool OptionLetterAt(CommandRecord record, int column, char upper) {
    return IsOptionLetter(RecordChar(record, column), upper);
}

// Case folding of the letters A-Z only: a-z become A-Z, every other byte
// value passes unchanged. UpperAZ8 folds eight characters at once, each held
// in one byte of the word. Both are inline: a few instructions, run on
// every name.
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
// Compares n characters (or up to a common NUL) ignoring the case of A-Z.
inline bool EqualsFoldedAZ(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (UpperAZ(a[i]) != UpperAZ(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

// Option word: the literal's length in characters from column, compared
// with the literal ignoring the case of A-Z. The field is compared where it
// stands: a copy of it would end at the record's NUL, and the literal holds
// no NUL within its length, so a word cut short never matches.
inline bool OptionWordAt(CommandRecord record, int column, const char* literal) {
    int n = static_cast<int>(strnlen(literal, 8));
    if (column < 0 || column + n > record.length) return false;
    return EqualsFoldedAZ(record.text + column, literal, n);
}

/// Keyword bodies ///

// Keyword body: columns 2 to RecordLength + 1 of the record, cut at its end
// (none when RecordLength is negative), in which keywords are found
// anywhere without regard to the case of A-Z. One pass over the body finds
// the first place of every keyword of a list.
constexpr int kKeywordsMax = 20;
constexpr int kKeywordLengthMax = 16;
constexpr int kKeywordLetters = 6;  // distinct first letters of one list

// A list of upper-case keywords with what the pass needs of each, made at
// compile time by MakeKeywordList.
struct KeywordList {
    int count;
    const char* word[kKeywordsMax];
    uint8_t length[kKeywordsMax];
    // The keywords grouped by the slot of their first two letters (PairSlot),
    // in list order within a slot: slot s holds entries slotStart[s] to
    // slotStart[s + 1] - 1. Each entry is the keyword's index in the list
    // and its characters 0-7 and 8-15 as words, with which bits of them
    // compare: 0xDF for a letter (its two cases), 0xFF for any other
    // character, 0 past the keyword.
    static constexpr int kSlots = 64;
    uint8_t slotStart[kSlots + 1];
    uint8_t keyword[kKeywordsMax];
    uint64_t head[kKeywordsMax], headMask[kKeywordsMax];
    uint64_t tail[kKeywordsMax], tailMask[kKeywordsMax];
    // The distinct first letters, each repeated over 16 bytes; unused rows
    // hold 0x20, which a character with its case bit cleared never equals.
    alignas(16) uint8_t letters[kKeywordLetters][16];
};

namespace keyword_list {
// Two characters as one of KeywordList::kSlots slots, the same for both
// cases of a letter. Other characters give slots too: the keywords found
// there then do not match.
constexpr int PairSlot(uint8_t first, uint8_t second) {
    return ((first & 31) + 7 * (second & 31)) & (KeywordList::kSlots - 1);
}
constexpr uint64_t Byte(uint8_t value, int index) {
    int shift = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 8 * index : 8 * (7 - index);
    return uint64_t{value} << shift;
}
constexpr bool IsLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
}  // namespace keyword_list

template <int N>
constexpr KeywordList MakeKeywordList(const char* const (&words)[N]) {
    using keyword_list::Byte;
    using keyword_list::IsLetter;
    using keyword_list::PairSlot;
    static_assert(N <= kKeywordsMax, "too many keywords for one list");
    KeywordList list{};
    list.count = N;
    for (auto& row : list.letters)
        for (uint8_t& b : row)
            b = 0x20;
    int letters = 0;
    int entry = 0;
    for (int slot = 0; slot < KeywordList::kSlots; ++slot) {
        list.slotStart[slot] = static_cast<uint8_t>(entry);
        for (int k = 0; k < N; ++k) {
            const char* w = words[k];
            if (PairSlot(static_cast<uint8_t>(w[0]), static_cast<uint8_t>(w[1])) != slot) continue;
            list.keyword[entry] = static_cast<uint8_t>(k);
            for (int i = 0; i < kKeywordLengthMax && w[i] != '\0'; ++i) {
                uint8_t mask = IsLetter(w[i]) ? 0xDF : 0xFF;
                uint64_t& key = i < 8 ? list.head[entry] : list.tail[entry];
                uint64_t& keyMask = i < 8 ? list.headMask[entry] : list.tailMask[entry];
                key |= Byte(static_cast<uint8_t>(w[i]), i % 8);
                keyMask |= Byte(mask, i % 8);
            }
            ++entry;
        }
    }
    list.slotStart[KeywordList::kSlots] = static_cast<uint8_t>(entry);
    for (int k = 0; k < N; ++k) {
        const char* w = words[k];
        list.word[k] = w;
        int n = 0;
        while (w[n] != '\0')
            ++n;
        list.length[k] = static_cast<uint8_t>(n);
        bool newLetter = true;
        for (int r = 0; r < letters; ++r)
            if (list.letters[r][0] == static_cast<uint8_t>(w[0])) newLetter = false;
        if (newLetter) list.letters[letters++][0] = static_cast<uint8_t>(w[0]);
    }
    for (int r = 0; r < letters; ++r)
        for (uint8_t& b : list.letters[r])
            b = list.letters[r][0];
    return list;
}

// Whether a list is one the pass can search: upper-case keywords that begin
// with two letters A-Z, of at most kKeywordLengthMax characters, whose first
// letters are at most kKeywordLetters.
template <int N>
constexpr bool IsKeywordList(const char* const (&words)[N]) {
    int letters = 0;
    bool seen[32] = {};
    for (const char* w : words) {
        if (!keyword_list::IsLetter(w[0]) || !keyword_list::IsLetter(w[1])) return false;
        int n = 0;
        for (; w[n] != '\0'; ++n)
            if (w[n] >= 'a' && w[n] <= 'z') return false;
        if (n > kKeywordLengthMax) return false;
        if (!seen[w[0] % 32]) ++letters;
        seen[w[0] % 32] = true;
    }
    return letters <= kKeywordLetters;
}

// Where each keyword of a list first begins in the record's keyword body:
// its column, or kKeywordAbsent.
constexpr int16_t kKeywordAbsent = -1;
struct KeywordPlaces {
    int16_t column[kKeywordsMax];
    int16_t bodyEnd;  // the column after the body's last character
};

// The keyword body's one pass: every keyword's first place.
void FindKeywords(CommandRecord record, const KeywordList& list, KeywordPlaces* places);

inline bool KeywordFound(const KeywordPlaces& places, int keyword) {
    return places.column[keyword] != kKeywordAbsent;
}

// The value of a keyword: the three characters that begin one separator
// character after it, cut at the end of the body, read with the decimal
// rule. An absent keyword gives 0.
int32_t KeywordValue(CommandRecord record, const KeywordList& list, const KeywordPlaces& places,
                     int keyword);

// Trailing text field: RecordLength + 2 - column characters from column
// (none when that count is not positive). TrailingFieldWidth gives the
// count; CopyTrailingField copies the field and terminates it after them.
// The caller's buffer must hold the count and the NUL; the count is
// returned.
int TrailingFieldWidth(int column);
int CopyTrailingField(char* dest, CommandRecord record, int column);

// Decimal output: a signed 16-bit value with an optional '-', or an
// unsigned 32-bit count; no leading zeros. Buffers of 7 and 11 bytes do.
// Each returns the length of the text it wrote.
int FormatDecimal16(char* out, int16_t value);
int FormatDecimal32(char* out, uint32_t value);

}  // namespace termcmd
