// Keyword body, the field rule of SET, SEND, READ S and PRINT: columns 2 to
// RecordLength + 1 of the record, cut at its end (none when RecordLength is
// negative), in which keywords are found anywhere without regard to the
// case of A-Z. One pass over the body finds the first place of every
// keyword of a command's list, straight from the record: the pass copies nothing.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/fields.h"
#include "frame/module_data.h"

namespace termcmd {

constexpr int kKeywordsMax = 20;
constexpr int kKeywordLengthMax = 16;
constexpr int kKeywordLetters = 6;  // distinct first letters of one list
constexpr int kKeywordPairs = 8;    // distinct pairs of first two letters of one list

// A list of upper-case keywords with what the pass needs of each, made at
// compile time by MakeKeywordList.
struct KeywordList {
    int count;
    uint8_t length[kKeywordsMax];
    // The distinct first letters, each repeated over 16 bytes, and the
    // distinct pairs of first two letters grouped by their first: letter l
    // begins pairs letterPairs[l] to letterPairs[l + 1] - 1, whose second
    // letters are pairSecond.
    int letterCount;
    alignas(16) uint8_t letters[kKeywordLetters][16];
    uint8_t letterPairs[kKeywordLetters + 1];
    int pairCount;
    uint8_t pairSecond[kKeywordPairs];
    // The keywords grouped by their pair, in list order within a pair: pair
    // r holds entries pairStart[r] to pairStart[r + 1] - 1. Each entry is
    // the keyword's index in the list and its characters 0-7 and 8-15 as
    // words, with which bits of them compare: 0xDF for a letter (its two
    // cases), 0xFF for any other character, 0 past the keyword.
    uint8_t pairStart[kKeywordPairs + 1];
    uint8_t pairLongest[kKeywordPairs];  // the length of the pair's longest keyword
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
// with two letters A-Z, of at most kKeywordLengthMax characters, with at
// most kKeywordLetters distinct first letters and kKeywordPairs distinct
// pairs of first two letters.
template <int N>
constexpr bool IsKeywordList(const char* const (&words)[N]) {
    if (N > kKeywordsMax) return false;
    int letters = 0, pairs = 0;
    for (int k = 0; k < N; ++k) {
        const char* w = words[k];
        if (!keyword_list::IsLetter(w[0]) || !keyword_list::IsLetter(w[1])) return false;
        int n = 0;
        for (; w[n] != '\0'; ++n)
            if (w[n] >= 'a' && w[n] <= 'z') return false;
        if (n > kKeywordLengthMax) return false;
        bool newLetter = true, newPair = true;
        for (int j = 0; j < k; ++j) {
            if (words[j][0] == w[0]) newLetter = false;
            if (words[j][0] == w[0] && words[j][1] == w[1]) newPair = false;
        }
        letters += newLetter ? 1 : 0;
        pairs += newPair ? 1 : 0;
    }
    return letters <= kKeywordLetters && pairs <= kKeywordPairs;
}

template <int N>
constexpr KeywordList MakeKeywordList(const char* const (&words)[N]) {
    using keyword_list::Byte;
    using keyword_list::IsLetter;
    static_assert(N <= kKeywordsMax, "too many keywords for one list");
    KeywordList list{};
    list.count = N;
    // The first letters in the order the list first names them, and for
    // each the pairs it begins, in the same order.
    char letter[kKeywordLetters] = {};
    char pairFirst[kKeywordPairs] = {};
    for (int k = 0; k < N; ++k) {
        int l = 0;
        while (l < list.letterCount && letter[l] != words[k][0])
            ++l;
        if (l == list.letterCount && l < kKeywordLetters) letter[list.letterCount++] = words[k][0];
    }
    for (int l = 0; l < list.letterCount; ++l) {
        list.letterPairs[l] = static_cast<uint8_t>(list.pairCount);
        for (int i = 0; i < 16; ++i)
            list.letters[l][i] = static_cast<uint8_t>(letter[l]);
        for (int k = 0; k < N; ++k) {
            if (words[k][0] != letter[l]) continue;
            bool seen = false;
            for (int p = list.letterPairs[l]; p < list.pairCount; ++p)
                seen = seen || list.pairSecond[p] == static_cast<uint8_t>(words[k][1]);
            if (!seen && list.pairCount < kKeywordPairs) {
                pairFirst[list.pairCount] = letter[l];
                list.pairSecond[list.pairCount++] = static_cast<uint8_t>(words[k][1]);
            }
        }
    }
    list.letterPairs[list.letterCount] = static_cast<uint8_t>(list.pairCount);
    // The entries, pair by pair.
    int entry = 0;
    for (int p = 0; p < list.pairCount; ++p) {
        list.pairStart[p] = static_cast<uint8_t>(entry);
        for (int k = 0; k < N; ++k) {
            const char* w = words[k];
            if (w[0] != pairFirst[p] || static_cast<uint8_t>(w[1]) != list.pairSecond[p]) continue;
            list.keyword[entry] = static_cast<uint8_t>(k);
            int n = 0;
            while (w[n] != '\0')
                ++n;
            if (n > list.pairLongest[p]) list.pairLongest[p] = static_cast<uint8_t>(n);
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

// The keyword body as a text in ScratchText: RecordLength characters from
// column 2 (copy rule; none when RecordLength is negative), a NUL after
// them, a-z turned into A-Z. The pass needs no copy; SEND and PRINT make it
// before they read their variable into ScratchText, because a host that
// answers such a read without storing a text leaves the body there as the
// variable's text. Returns ScratchText.
char* MakeKeywordBody(const CommandRecord& record);

// The value of a keyword: the three characters that begin one separator
// character after it, cut at the end of the body, read with the decimal
// rule. An absent keyword gives 0. A template on the list, as the pass.
template <const KeywordList& kList>
inline int32_t KeywordValue(const CommandRecord& record, const KeywordPlaces& places, int keyword) {
    if (!KeywordFound(places, keyword)) return 0;
    int valueColumn = places.column[keyword] + kList.length[keyword] + 1;
    int width = places.bodyEnd - valueColumn;
    if (width <= 0) return 0;
    return DecimalValue32(record.text + valueColumn, width < 3 ? width : 3);
}

namespace keyword_pass {

// Up to eight characters from p, of which available (from 1 on) are
// readable and wanted, and the eight that end there are readable too when
// `behind` is: the rest read as NUL.
inline uint64_t LoadWord(const char* p, int available, bool behind) {
    uint64_t word = 0;
    if (available >= 8) {
        memcpy(&word, p, sizeof word);
    } else if (behind) {  // the eight that end with the wanted ones, moved down
        memcpy(&word, p + available - 8, sizeof word);
        int unwanted = 8 * (8 - available);
        word = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? word >> unwanted : word << unwanted;
    } else {
        for (int i = 0; i < available; ++i)
            word |= keyword_list::Byte(static_cast<uint8_t>(p[i]), i);
    }
    return word;
}

// Sixteen characters as one value, compared with a letter all at once: the
// compiler turns each operation into one vector instruction where the
// machine has them.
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

// The keywords of pair p that begin at the column, and that the body (which
// ends before `end`) holds whole, take the column as their place unless
// they have one already; `found` gathers them.
template <const KeywordList& kList, int p>
__attribute__((always_inline)) inline void TakeKeywordsAt(const char* text, int column, int end,
                                                          uint32_t* found, KeywordPlaces* places) {
    // Sixteen characters from the column (eight when no keyword of the
    // pair is longer), those past the body as NUL: a keyword that runs past
    // the body then never matches. The body begins at column 2, so from its
    // eighth character on the eight that end a load lie within the record.
    const char* at = text + column;
    int available = end - column;  // from 1 on
    uint64_t head = LoadWord(at, available, end >= 8);
    uint64_t tail = 0;
    if constexpr (kList.pairLongest[p] > 8) {
        if (available > 8) tail = LoadWord(at + 8, available - 8, true);
    }
#pragma GCC unroll 20
    for (int entry = kList.pairStart[p]; entry < kList.pairStart[p + 1]; ++entry) {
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

// A character that begins with one of the list's first letters: the pair
// among p to last - 1 whose second letter follows it, if any, takes its
// keywords at the column.
template <const KeywordList& kList, int p, int last>
__attribute__((always_inline)) inline void TakePairAt(const char* text, int column, int end,
                                                      uint8_t second, uint32_t* found,
                                                      KeywordPlaces* places) {
    if constexpr (p < last) {
        if (second == kList.pairSecond[p]) {
            TakeKeywordsAt<kList, p>(text, column, end, found, places);
            return;
        }
        TakePairAt<kList, p + 1, last>(text, column, end, second, found, places);
    }
}

// The block's characters that begin with first letter l and have not been
// searched (those of `unsearched`), then the same for the letters after l.
template <const KeywordList& kList, int l>
__attribute__((always_inline)) inline void SearchLetters(const char* text, const Bytes16& folded,
                                                         int base, uint32_t unsearched, int end,
                                                         uint32_t* found, KeywordPlaces* places) {
    if constexpr (l < kList.letterCount) {
        Bytes16 letter;
        memcpy(&letter, kList.letters[l], sizeof letter);
        uint32_t hits = TopBits(reinterpret_cast<Flags16>(folded == letter));
        for (hits &= unsearched; hits != 0; hits &= hits - 1) {
            int column = base + __builtin_ctz(hits);
            // The next character is the body's, or the one after it.
            uint8_t second = static_cast<uint8_t>(text[column + 1]) & 0xDF;
            TakePairAt<kList, kList.letterPairs[l], kList.letterPairs[l + 1]>(
                text, column, end, second, found, places);
        }
        SearchLetters<kList, l + 1>(text, folded, base, unsearched, end, found, places);
    }
}

// Sixteen characters from `base`.
template <const KeywordList& kList>
__attribute__((always_inline)) inline void SearchBlock(const char* text, const Bytes16& block,
                                                       int base, uint32_t unsearched, int end,
                                                       uint32_t* found, KeywordPlaces* places) {
    Bytes16 folded = block & 0xDF;  // the case bit: either case of a letter alike
    SearchLetters<kList, 0>(text, folded, base, unsearched, end, found, places);
}

}  // namespace keyword_pass

// The keyword body's one pass: every keyword's first place. A template on
// the list, so that each command's list is built into its pass.
template <const KeywordList& kList>
void FindKeywords(const CommandRecord& record, KeywordPlaces* places) {
    using keyword_pass::Bytes16;
    using keyword_pass::SearchBlock;
    const char* text = record.text;
    for (int16_t& column : places->column)  // read only where found; set for the compiler's sake
        column = 0;
    int bodyLength = ModuleData.RecordLength < 0 ? 0 : ModuleData.RecordLength;
    int end = 2 + bodyLength;
    if (end > record.length) end = record.length < 2 ? 2 : record.length;
    places->bodyEnd = static_cast<int16_t>(end);

    // Blocks of sixteen characters that end no later than the body: from
    // column 2 on, then the body's last sixteen, or for a short body the
    // record's first characters padded with NULs (which no letter equals).
    uint32_t found = 0;
    Bytes16 block;
    int from = 2;
    for (; end - from >= 16; from += 16) {
        memcpy(&block, text + from, sizeof block);
        SearchBlock<kList>(text, block, from, 0xFFFF, end, &found, places);
    }
    if (from < end && end >= 16) {
        int base = end - 16;
        memcpy(&block, text + base, sizeof block);
        SearchBlock<kList>(text, block, base, 0xFFFFu << (from - base), end, &found, places);
    } else if (from < end) {
        block = Bytes16{};
        memcpy(&block, text, static_cast<size_t>(end));
        SearchBlock<kList>(text, block, 0, 0xFFFFu << from, end, &found, places);
    }
    places->found = found;
}

}  // namespace termcmd
