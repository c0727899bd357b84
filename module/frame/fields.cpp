#include "frame/fields.h"

#include <cstring>

#include "frame/module_data.h"

namespace termcmd {

/// Reading the record ///

const char* RecordFrom(CommandRecord record, int column) {
    if (static_cast<unsigned>(column) > static_cast<unsigned>(record.length)) return "";
    return record.text + column;
}

// Out of line: a call site then knows the text only by its measure, and the
// compiler never warns of a copy from a literal that the measure rules out.
CommandRecord::CommandRecord(const char* recordText)
    : text(recordText), length(RecordTextLength(recordText)) {}

// The copy rule where the record does not hold the whole field.
int CopyFieldCut(char* dest, CommandRecord record, int column, int count) {
    if (count <= 0) return 0;
    int copied = 0;
    if (column >= 0 && column < record.length) {
        copied = record.length - column;
        if (copied > count) copied = count;
        memcpy(dest, record.text + column, static_cast<size_t>(copied));
    }
    if (copied < count) memset(dest + copied, 0, static_cast<size_t>(count - copied));
    return copied;
}

/// Keyword bodies ///

namespace {

// Up to eight characters from p, of which available are readable and
// wanted; the rest read as NUL.
uint64_t LoadWord(const char* p, int available) {
    uint64_t word = 0;
    if (available >= 8) {
        memcpy(&word, p, sizeof word);
    } else {
        for (int i = 0; i < available; ++i)
            word |= keyword_list::Byte(static_cast<uint8_t>(p[i]), i);
    }
    return word;
}

// Each keyword of the list that begins at the column, and that the body
// holds whole, takes the column as its place unless it has one already.
void TakeKeywordsAt(CommandRecord record, const KeywordList& list, int column, int end,
                    KeywordPlaces* places) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(record.text) + column;
    int slot = keyword_list::PairSlot(at[0], at[1]);  // at[1] is the body's, or the NUL after it
    int entry = list.slotStart[slot];
    int last = list.slotStart[slot + 1];
    if (entry == last) return;
    // Sixteen characters from the column, those past the body as NUL: a
    // keyword that runs past the body then never matches.
    int available = end - column;
    uint64_t head = LoadWord(record.text + column, available);
    uint64_t tail = LoadWord(record.text + column + 8, available - 8);
    for (; entry < last; ++entry) {
        if ((head & list.headMask[entry]) != list.head[entry] ||
            (tail & list.tailMask[entry]) != list.tail[entry])
            continue;
        int16_t& place = places->column[list.keyword[entry]];
        if (place == kKeywordAbsent) place = static_cast<int16_t>(column);
    }
}

// Sixteen characters as one value, compared with the first letters all at
// once: the compiler turns each operation into one vector instruction where
// the machine has them.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int8_t Flags16 __attribute__((vector_size(16)));  // a comparison's 0 or -1 per byte

// Which of the sixteen characters are one of the list's first letters, in
// either case: bit i for character i.
uint32_t LetterHits(const Bytes16& block, const KeywordList& list) {
    Bytes16 folded = block & 0xDF;
    Flags16 hits = {};
#pragma GCC unroll 8
    for (const auto& row : list.letters) {
        Bytes16 letter;
        memcpy(&letter, row, sizeof letter);
        hits |= folded == letter;
    }
    uint64_t half[2];
    memcpy(half, &hits, sizeof half);
    // One bit per character from the top bit of each byte.
    constexpr uint64_t kTopBits = 0x8080808080808080u;
    constexpr uint64_t kGather = 0x0002040810204081u;
    uint32_t low = static_cast<uint32_t>(((half[0] & kTopBits) * kGather) >> 56);
    uint32_t high = static_cast<uint32_t>(((half[1] & kTopBits) * kGather) >> 56);
    return low | high << 8;
}

}  // namespace

void FindKeywords(CommandRecord record, const KeywordList& list, KeywordPlaces* places) {
    for (int16_t& place : places->column)
        place = kKeywordAbsent;
    int bodyLength = ModuleData.RecordLength < 0 ? 0 : ModuleData.RecordLength;
    int end = 2 + bodyLength;
    if (end > record.length) end = record.length < 2 ? 2 : record.length;
    places->bodyEnd = static_cast<int16_t>(end);

    for (int from = 2; from < end;) {
        // Sixteen characters that end no later than the body: from `from`
        // on, or the body's last sixteen, or a short body padded with NULs.
        Bytes16 block = {};
        int base = from;
        if (end - from >= 16) {
            memcpy(&block, record.text + from, sizeof block);
        } else if (end >= 16) {
            base = end - 16;
            memcpy(&block, record.text + base, sizeof block);
        } else {
            base = 0;
            memcpy(&block, record.text, static_cast<size_t>(end));
        }
        uint32_t hits = LetterHits(block, list);
        hits &= ~((1u << (from - base)) - 1);  // searched already, or the length digits
        from = base + 16;

        for (; hits != 0; hits &= hits - 1)
            TakeKeywordsAt(record, list, base + __builtin_ctz(hits), end, places);
    }
}

int32_t KeywordValue(CommandRecord record, const KeywordList& list, const KeywordPlaces& places,
                     int keyword) {
    if (!KeywordFound(places, keyword)) return 0;
    int valueColumn = places.column[keyword] + list.length[keyword] + 1;
    int width = places.bodyEnd - valueColumn;
    if (width <= 0) return 0;
    return DecimalValue32(record.text + valueColumn, width < 3 ? width : 3);
}

int TrailingFieldWidth(int column) {
    int count = ModuleData.RecordLength + 2 - column;
    return count < 0 ? 0 : count;
}

int CopyTrailingField(char* dest, CommandRecord record, int column) {
    int count = TrailingFieldWidth(column);
    CopyField(dest, record, column, count);
    dest[count] = '\0';
    return count;
}

/// Decimal output ///

int FormatDecimal32(char* out, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    int length = n;
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
    return length;
}

int FormatDecimal16(char* out, int16_t value) {
    uint32_t magnitude = value < 0 ? uint32_t(-int32_t{value}) : uint32_t(value);
    if (value < 0) *out++ = '-';
    return (value < 0 ? 1 : 0) + FormatDecimal32(out, magnitude);
}

}  // namespace termcmd
