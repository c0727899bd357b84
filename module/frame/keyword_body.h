// Keyword body, the field rule of SET, SEND, READ S and PRINT: columns 2 to
// RecordLength + 1 of the record, cut at its end (none when RecordLength is
// negative), in which keywords are found anywhere without regard to the
// case of A-Z. One pass over the body finds the first place of every
// keyword of a command's list, straight from the record: nothing is copied.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/fields.h"
#include "frame/module_data.h"

namespace termcmd {

constexpr int kKeywordsMax = 20;
constexpr int kKeywordLengthMax = 16;
constexpr int kKeywordPairs = 6;  // distinct pairs of first two letters in one list

// A list of upper-case keywords with what the pass needs of each, made at
// compile time by MakeKeywordList.
struct KeywordList {
    int count;
    const char* word[kKeywordsMax];
    uint8_t length[kKeywordsMax];
    // The distinct pairs of first two letters, in the order the list first
    // names them, each letter repeated over 16 bytes.
    int pairCount;
    alignas(16) uint8_t pairFirst[kKeywordPairs][16];
    alignas(16) uint8_t pairSecond[kKeywordPairs][16];
    // The keywords grouped by their pair, in list order within a pair: pair
    // r holds entries pairStart[r] to pairStart[r + 1] - 1. Each entry is
    // the keyword's index in the list and its characters 0-7 and 8-15 as
    // words, with which bits of them compare: 0xDF for a letter (its two
    // cases), 0xFF for any other character, 0 past the keyword.
    uint8_t pairStart[kKeywordPairs + 1];
    uint8_t keyword[kKeywordsMax];
    uint64_t head[kKeywordsMax], headMask[kKeywordsMax];
    uint64_t tail[kKeywordsMax], tailMask[kKeywordsMax];
    // No keyword of the list begins with another, so that at most one
    // matches at any place.
    bool prefixFree;
};

namespace keyword_list {
constexpr uint64_t Byte(uint8_t value, int index) {
    int shift = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 8 * index : 8 * (7 - index);
    return uint64_t{value} << shift;
}
constexpr bool IsLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
}  // namespace keyword_list

// Whether a list is one the pass can search: upper-case keywords that begin
// with two letters A-Z, of at most kKeywordLengthMax characters, beginning
// with at most kKeywordPairs distinct pairs of letters.
template <int N>
constexpr bool IsKeywordList(const char* const (&words)[N]) {
    if (N > kKeywordsMax) return false;
    int pairs = 0;
    for (int k = 0; k < N; ++k) {
        const char* w = words[k];
        if (!keyword_list::IsLetter(w[0]) || !keyword_list::IsLetter(w[1])) return false;
        int n = 0;
        for (; w[n] != '\0'; ++n)
            if (w[n] >= 'a' && w[n] <= 'z') return false;
        if (n > kKeywordLengthMax) return false;
        bool newPair = true;
        for (int j = 0; j < k; ++j)
            if (words[j][0] == w[0] && words[j][1] == w[1]) newPair = false;
        if (newPair) ++pairs;
    }
    return pairs <= kKeywordPairs;
}

template <int N>
constexpr KeywordList MakeKeywordList(const char* const (&words)[N]) {
    using keyword_list::Byte;
    using keyword_list::IsLetter;
    static_assert(N <= kKeywordsMax, "too many keywords for one list");
    KeywordList list{};
    list.count = N;
    // The pairs, and the pair of each keyword.
    int pairOf[kKeywordsMax] = {};
    for (int k = 0; k < N; ++k) {
        const char* w = words[k];
        int r = 0;
        while (r < list.pairCount && !(list.pairFirst[r][0] == w[0] && list.pairSecond[r][0] == w[1]))
            ++r;
        if (r == list.pairCount && list.pairCount < kKeywordPairs) {
            for (int i = 0; i < 16; ++i) {
                list.pairFirst[r][i] = static_cast<uint8_t>(w[0]);
                list.pairSecond[r][i] = static_cast<uint8_t>(w[1]);
            }
            ++list.pairCount;
        }
        pairOf[k] = r;
    }
    // The entries, pair by pair.
    int entry = 0;
    for (int r = 0; r < list.pairCount; ++r) {
        list.pairStart[r] = static_cast<uint8_t>(entry);
        for (int k = 0; k < N; ++k) {
            if (pairOf[k] != r) continue;
            const char* w = words[k];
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
    list.pairStart[list.pairCount] = static_cast<uint8_t>(entry);
    // The lengths, and whether any keyword begins another.
    list.prefixFree = true;
    for (int k = 0; k < N; ++k) {
        const char* w = words[k];
        list.word[k] = w;
        int n = 0;
        while (w[n] != '\0')
            ++n;
        list.length[k] = static_cast<uint8_t>(n);
        for (int other = 0; other < N; ++other) {
            int i = 0;
            while (w[i] != '\0' && w[i] == words[other][i])
                ++i;
            if (other != k && w[i] == '\0') list.prefixFree = false;
        }
    }
    return list;
}

// Where the keywords of a list first begin in the record's keyword body.
struct KeywordPlaces {
    uint32_t found;                // bit k: keyword k of the list occurs
    int16_t column[kKeywordsMax];  // the first column of each keyword found
    int16_t bodyEnd;               // the column after the body's last character
};
static_assert(kKeywordsMax <= 32, "one bit for each keyword");

inline bool KeywordFound(const KeywordPlaces& places, int keyword) {
    return (places.found >> keyword & 1u) != 0;
}

// The value of a keyword: the three characters that begin one separator
// character after it, cut at the end of the body, read with the decimal
// rule. An absent keyword gives 0.
inline int32_t KeywordValue(CommandRecord record, const KeywordList& list,
                            const KeywordPlaces& places, int keyword) {
    if (!KeywordFound(places, keyword)) return 0;
    int valueColumn = places.column[keyword] + list.length[keyword] + 1;
    int width = places.bodyEnd - valueColumn;
    if (width <= 0) return 0;
    return DecimalValue32(record.text + valueColumn, width < 3 ? width : 3);
}

namespace keyword_pass {

// Up to eight characters from p, of which available are readable and
// wanted; the rest read as NUL.
inline uint64_t LoadWord(const char* p, int available) {
    uint64_t word = 0;
    if (available >= 8) {
        memcpy(&word, p, sizeof word);
    } else {
        for (int i = 0; i < available; ++i)
            word |= keyword_list::Byte(static_cast<uint8_t>(p[i]), i);
    }
    return word;
}

// Sixteen characters as one value, compared with a pair's letters all at
// once: the compiler turns each operation into one vector instruction
// where the machine has them.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef char Flags16 __attribute__((vector_size(16)));  // a comparison's 0 or -1 per byte

// The top bit of each of the sixteen bytes, byte i as bit i, from the two
// halves of the value: the portable way.
inline uint32_t GatherTopBits(uint64_t low, uint64_t high) {
    constexpr uint64_t kTopBits = 0x8080808080808080u;
    constexpr uint64_t kGather = 0x0002040810204081u;  // moves bit 8i+7 to bit 56+i
    auto gather = [](uint64_t half) {
        return static_cast<uint32_t>(((half & kTopBits) * kGather) >> 56);
    };
    return gather(low) | gather(high) << 8;
}

// The same from the value itself, in one instruction where the machine has
// one for it.
inline uint32_t TopBits(Flags16 flags) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(flags));
#else
    uint64_t half[2];
    memcpy(half, &flags, sizeof half);
    return GatherTopBits(half[0], half[1]);
#endif
}

// The keywords of pair r that begin at the column, and that the body (which
// ends before `end`) holds whole, take the column as their place unless
// they have one already; `found` gathers them.
template <const KeywordList& kList, int r>
__attribute__((always_inline)) inline void TakeKeywordsAt(const char* text, int column, int end,
                                                          uint32_t* found, KeywordPlaces* places) {
    // Sixteen characters from the column, those past the body as NUL: a
    // keyword that runs past the body then never matches.
    const char* at = text + column;
    uint64_t head, tail;
    int available = end - column;
    if (available >= 16) {
        memcpy(&head, at, sizeof head);
        memcpy(&tail, at + 8, sizeof tail);
    } else {
        head = LoadWord(at, available);
        tail = LoadWord(at + 8, available - 8);
    }
#pragma GCC unroll 20
    for (int entry = kList.pairStart[r]; entry < kList.pairStart[r + 1]; ++entry) {
        if ((head & kList.headMask[entry]) != kList.head[entry] ||
            (tail & kList.tailMask[entry]) != kList.tail[entry])
            continue;
        int keyword = kList.keyword[entry];
        if ((*found >> keyword & 1u) == 0) {
            *found |= 1u << keyword;
            places->column[keyword] = static_cast<int16_t>(column);
        }
        if (kList.prefixFree) return;  // no other keyword can match here
    }
}

// The block's characters that begin pair r and have not been searched
// (those of `unsearched`), then the same for the pairs after r.
template <const KeywordList& kList, int r>
__attribute__((always_inline)) inline void SearchPairs(const char* text, const Bytes16& folded,
                                                       const Bytes16& foldedNext, int base,
                                                       uint32_t unsearched, int end,
                                                       uint32_t* found, KeywordPlaces* places) {
    if constexpr (r < kList.pairCount) {
        Bytes16 a, b;
        memcpy(&a, kList.pairFirst[r], sizeof a);
        memcpy(&b, kList.pairSecond[r], sizeof b);
        uint32_t hits = TopBits(reinterpret_cast<Flags16>((folded == a) & (foldedNext == b)));
        for (hits &= unsearched; hits != 0; hits &= hits - 1)
            TakeKeywordsAt<kList, r>(text, base + __builtin_ctz(hits), end, found, places);
        SearchPairs<kList, r + 1>(text, folded, foldedNext, base, unsearched, end, found, places);
    }
}

// Sixteen characters from `base` and the sixteen one place on.
template <const KeywordList& kList>
__attribute__((always_inline)) inline void SearchBlock(const char* text, const Bytes16& block,
                                                       const Bytes16& next, int base,
                                                       uint32_t unsearched, int end,
                                                       uint32_t* found, KeywordPlaces* places) {
    Bytes16 folded = block & 0xDF;  // the case bit: either case of a letter alike
    Bytes16 foldedNext = next & 0xDF;
    SearchPairs<kList, 0>(text, folded, foldedNext, base, unsearched, end, found, places);
}

}  // namespace keyword_pass

// The keyword body's one pass: every keyword's first place. A template on
// the list, so that each command's list is built into its pass.
template <const KeywordList& kList>
void FindKeywords(CommandRecord record, KeywordPlaces* places) {
    using keyword_pass::Bytes16;
    using keyword_pass::SearchBlock;
    const char* text = record.text;
    for (int16_t& column : places->column)  // read only where found; set for the compiler's sake
        column = 0;
    int bodyLength = ModuleData.RecordLength < 0 ? 0 : ModuleData.RecordLength;
    int end = 2 + bodyLength;
    if (end > record.length) end = record.length < 2 ? 2 : record.length;
    places->bodyEnd = static_cast<int16_t>(end);

    // Blocks of sixteen characters and the sixteen one place on, which end
    // no later than the character after the body (the NUL or one the
    // record holds past RecordLength): from column 2 on, then the body's
    // last sixteen, or for a short body the record's first characters
    // padded with NULs (which no pair's letter equals).
    uint32_t found = 0;
    Bytes16 block, next;
    int from = 2;
    for (; end - from >= 16; from += 16) {
        memcpy(&block, text + from, sizeof block);
        memcpy(&next, text + from + 1, sizeof next);
        SearchBlock<kList>(text, block, next, from, 0xFFFF, end, &found, places);
    }
    if (from < end && end >= 16) {
        int base = end - 16;
        memcpy(&block, text + base, sizeof block);
        memcpy(&next, text + base + 1, sizeof next);
        SearchBlock<kList>(text, block, next, base, 0xFFFFu << (from - base), end, &found, places);
    } else if (from < end) {
        block = Bytes16{};
        next = Bytes16{};
        memcpy(&block, text, static_cast<size_t>(end));
        memcpy(&next, text + 1, static_cast<size_t>(end));
        SearchBlock<kList>(text, block, next, 0, 0xFFFFu << from, end, &found, places);
    }
    places->found = found;
}

}  // namespace termcmd
