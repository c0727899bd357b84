// The field rules every command uses to cut its record.
#include "frame/fields.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "frame/keyword_body.h"
#include "frame/module_data.h"

namespace termcmd {
namespace {

// Pins down how a record is cut into numbers, texts, option letters and keyword values, and how
// numbers become text again. The functions are called directly with literal records, without a
// fake host. The state they share is ModuleData.RecordLength: MakeKeywordBody and
// CopyTrailingField take their length from it and not from the record's first two digits, so a
// test must set it before it calls them.
TEST(DecimalRule, TableOfTexts) {
    struct Case {
        const char* text;
        int32_t value32;
        int16_t value16;
    } cases[] = {
        {"12", 12, 12},
        {" 12", 12, 12},
        {"\t\t7", 7, 7},
        {"1 2", 1, 1},
        {"   ", 0, 0},
        {"abc", 0, 0},
        {"-01", -1, -1},
        {"+5", 5, 5},
        {"-", 0, 0},
        {"+", 0, 0},
        {"70000", 70000, 4464},
        {"12abc", 12, 12},
        {"-32768", -32768, -32768},
        {"65535", 65535, -1},
        {"\n5", 0, 0},
        {"--5", 0, 0},
        {"4294967296", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecimalValue32(c.text), c.value32);
        // The 16-bit value is the low half of the 32-bit one: 70000 - 65536 = 4464, and 65535
        // reads as -1. In the same way 4294967296, which is 2 to the power 32, leaves 0 in 32
        // bits.
        EXPECT_EQ(DecimalValue16(c.text), c.value16);
    }
}

TEST(CopyRule, StopsAtTheEndOfTheTextAndFillsWithNul) {
    char dest[8];
    // The 'X' filler makes each byte that CopyField leaves alone visible.
    memset(dest, 'X', sizeof dest);
    CopyField(dest, "abcdef", 4, 5);
    EXPECT_EQ(std::string(dest, 6), std::string("ef\0\0\0X", 6)) << "nothing written at count";

    memset(dest, 'X', sizeof dest);
    CopyField(dest, "abcdef", 1, 3);
    // A field that fills its count gets no closing NUL, so a caller who wants a C string must
    // provide one.
    EXPECT_EQ(std::string(dest, 4), "bcdX");
}

TEST(CopyRule, LongFieldsTheSame) {
    char dest[40];
    memset(dest, 'X', sizeof dest);
    CopyField(dest, "0123456789abcdefghijklmnopqrstuvwxyz", 3, 30);
    EXPECT_EQ(std::string(dest, 31), "3456789abcdefghijklmnopqrstuvwX");

    memset(dest, 'X', sizeof dest);
    CopyField(dest, "0123456789abcdefghij", 3, 30);
    // 20 characters from column 3 on leave 17 to copy, and 13 NULs make up the count of 30.
    EXPECT_EQ(std::string(dest, 31), "3456789abcdefghij" + std::string(13, '\0') + "X");

    memset(dest, 'X', sizeof dest);
    // The start column lies behind the end of the 20-character text, so the whole field is NUL.
    CopyField(dest, "0123456789abcdefghij", 25, 20);
    EXPECT_EQ(std::string(dest, 21), std::string(20, '\0') + "X");
}

TEST(CopyRule, ColumnsPastTheEndReadAsNul) {
    // Only the first 6 bytes are the record; what lies behind its NUL must
    // never be read.
    const char storage[] = "05SET\0GARBAGE";
    char dest[4];
    CopyField(dest, storage, 9, 3);
    EXPECT_EQ(std::string(dest, 3), std::string(3, '\0'));
    EXPECT_EQ(RecordChar(storage, 10), '\0');
    EXPECT_EQ(RecordChar(storage, 5), '\0');
    EXPECT_EQ(RecordChar(storage, 4), 'T');
}

TEST(NumberField, CutByTheEndOfTheText) {
    EXPECT_EQ(NumberField("xx 12", 2, 3), 12);
    EXPECT_EQ(NumberField("xx12", 2, 3), 12) << "a field whose text ends after two digits";
    EXPECT_EQ(NumberField("xx1234", 2, 3), 123);
    EXPECT_EQ(NumberField("xx", 2, 3), 0);
    // The sign takes up one of the three columns.
    EXPECT_EQ(NumberField("xx-01", 2, 3), -1);
}

TEST(OptionLetterAndWord, EitherCase) {
    EXPECT_TRUE(OptionLetterAt("0123v", 4, 'V'));
    EXPECT_TRUE(OptionLetterAt("0123V", 4, 'V'));
    EXPECT_FALSE(OptionLetterAt("0123W", 4, 'V'));
    EXPECT_FALSE(OptionLetterAt("0123", 4, 'V'));
    EXPECT_TRUE(OptionWordAt("xxeuro", 2, "EURO"));
    // Just the word's own length is compared, so longer text that begins with it matches as well.
    EXPECT_TRUE(OptionWordAt("xxEuRoPE", 2, "EURO"));
    EXPECT_FALSE(OptionWordAt("xxEUR ", 2, "EURO"));
    EXPECT_FALSE(OptionWordAt("xxEUR", 2, "EURO"));
    // '[' and '{' differ by the case bit 0x20 alone, so folding by that bit without a range check
    // would match them.
    EXPECT_FALSE(OptionWordAt("xx[URO", 2, "{URO")) << "only A-Z are folded";
}

TEST(CaseFolding, OnlyAToZChangeInEveryByteOfTheWord) {
    auto folded = [](int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(static_cast<uint8_t>(UpperAZ(static_cast<char>(value))), folded(value)) << value;
        for (int lane = 0; lane < 8; ++lane) {
            // The other lanes hold letters, the characters next to both letter ranges, and 0xE1,
            // which is 'a' with the top bit set. A carry or borrow from one lane into its
            // neighbour would therefore show.
            uint8_t chars[8] = {'a', 'Z', '`', '{', '@', '[', 0x7F, 0xE1};
            chars[lane] = static_cast<uint8_t>(value);
            uint8_t expected[8];
            for (int i = 0; i < 8; ++i)
                expected[i] = static_cast<uint8_t>(folded(chars[i]));
            uint64_t word;
            // Copying bytes in and out keeps the check independent of the machine's byte order.
            memcpy(&word, chars, sizeof word);
            word = UpperAZ8(word);
            ASSERT_EQ(memcmp(&word, expected, sizeof word), 0) << value << " in lane " << lane;
        }
    }
}

// Keywords that overlap: two with one stem, one that begins another.
constexpr const char* kTestKeywords[] = {"SERIAL_1", "SERIAL_2", "VAR",   "TIMEOUT",  "CHAR",
                                         "LENGTH",   "SE",       "PURGE", "PURGE_ALL"};
static_assert(IsKeywordList(kTestKeywords), "a list the pass can search");
constexpr KeywordList kTestList = MakeKeywordList(kTestKeywords);
constexpr int kVar = 2, kLength = 5, kTimeout = 3;

// A record in storage of exactly its own size, so that the sanitizers see
// any read past its NUL.
struct ExactRecord {
    explicit ExactRecord(const std::string& text) : bytes(new char[text.size() + 1]) {
        memcpy(bytes.get(), text.c_str(), text.size() + 1);
    }
    std::unique_ptr<char[]> bytes;
};

TEST(KeywordBody, KeywordsAnywhereInRecordLengthCharactersInEitherCase) {
    KeywordPlaces places;
    ModuleData.RecordLength = 12;
    ExactRecord send("14SEND var 012 EXTRA LENGTH 5");
    FindKeywords<kTestList>(send.bytes.get(), &places);
    EXPECT_EQ(places.column[kVar], 7);
    EXPECT_EQ(KeywordValue<kTestList>(send.bytes.get(), places, kVar), 12);
    EXPECT_FALSE(KeywordFound(places, kLength)) << "past RecordLength";
    EXPECT_EQ(KeywordValue<kTestList>(send.bytes.get(), places, kLength), 0);
    EXPECT_EQ(places.column[6], 2) << "the two-letter keyword SE in SEND";

    ModuleData.RecordLength = 11;
    FindKeywords<kTestList>(send.bytes.get(), &places);
    EXPECT_EQ(KeywordValue<kTestList>(send.bytes.get(), places, kVar), 1)
        << "a value cut by the end of the body";

    ModuleData.RecordLength = -5;
    FindKeywords<kTestList>("-5SEND VAR 001", &places);
    EXPECT_FALSE(KeywordFound(places, kVar)) << "a negative length gives no body";

    ModuleData.RecordLength = 99;
    ExactRecord cut("99set serial_2 timeout 7");
    FindKeywords<kTestList>(cut.bytes.get(), &places);
    EXPECT_EQ(places.column[1], 6) << "the body stops at the text's end";
    EXPECT_EQ(KeywordValue<kTestList>(cut.bytes.get(), places, kTimeout), 7);

    ModuleData.RecordLength = 24;
    FindKeywords<kTestList>("24x{ar VAR_VARx serial_\xE1 S", &places);
    EXPECT_EQ(places.column[kVar], 7) << "only a-z are folded";
    EXPECT_FALSE(KeywordFound(places, 0));
}

TEST(KeywordBody, TopBitsOfSixteenBytesInEitherWay) {
    // The one-instruction way where the machine has it, and the portable
    // way the pass takes elsewhere, against the bits counted one by one.
    uint32_t seed = 99;
    for (int round = 0; round < 1000; ++round) {
        uint8_t bytes[16];
        uint32_t expected = 0;
        for (int i = 0; i < 16; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes[i] = static_cast<uint8_t>(seed >> 16);
            if (bytes[i] & 0x80) expected |= 1u << i;
        }
        keyword_pass::Flags16 flags;
        memcpy(&flags, bytes, sizeof flags);
        uint64_t half[2];
        memcpy(half, bytes, sizeof half);
        ASSERT_EQ(keyword_pass::TopBits(flags), expected);
        ASSERT_EQ(keyword_pass::GatherTopBits(half[0], half[1]), expected);
    }
}

// The pass against the search it stands for: the body copied by the copy
// rule, upper-cased, and searched once per keyword. Bodies of every length
// up to 99, keywords in either case at every place, overlapping, cut by the
// body's end or by the text's, among characters the folding must not
// change.
TEST(KeywordBody, OnePassFindsWhatSearchingTheFoldedCopyFinds) {
    const char* const fillers[] = {" ",    "_",    "{",     "`",      "@",   "[",       "\x7F",
                                   "\xE1", "\xDF", "0",     "9",      "\t",  "SERIAL_", "PURGE_",
                                   "S",    "VA",   "LENGT", "TIMEOU", "CHA", "PURG"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string body;
        int target = static_cast<int>(next(110));
        while (static_cast<int>(body.size()) < target) {
            std::string part = next(3) == 0 ? kTestKeywords[next(kTestList.count)]
                                            : fillers[next(sizeof fillers / sizeof fillers[0])];
            for (char& c : part)
                if (next(2) == 0) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            body += part;
            if (next(4) == 0) body += std::to_string(next(1000));
        }
        int recordLength = static_cast<int>(next(106)) - 5;
        if (recordLength > 99) recordLength = 99;
        ModuleData.RecordLength = static_cast<int16_t>(recordLength);
        ExactRecord record("00" + body);
        SCOPED_TRACE("RecordLength " + std::to_string(recordLength) + ", body \"" + body + "\"");

        // The search it stands for.
        char copy[kScratchTextSize];
        int n = recordLength < 0 ? 0 : recordLength;
        CopyField(copy, record.bytes.get(), 2, n);
        copy[n] = '\0';
        for (int i = 0; i < n; ++i)
            copy[i] = UpperAZ(copy[i]);

        KeywordPlaces places;
        FindKeywords<kTestList>(record.bytes.get(), &places);
        for (int k = 0; k < kTestList.count; ++k) {
            const char* at = strstr(copy, kTestKeywords[k]);
            ASSERT_EQ(KeywordFound(places, k), at != nullptr) << kTestKeywords[k];
            if (at != nullptr) {
                ASSERT_EQ(places.column[k], at - copy + 2) << kTestKeywords[k];
            }
            int32_t value = 0;
            if (at != nullptr) {
                char digits[4] = {};
                int from = static_cast<int>(strlen(kTestKeywords[k])) + 1;
                CopyField(digits, at, from, 3);
                value = DecimalValue32(digits);
            }
            ASSERT_EQ(KeywordValue<kTestList>(record.bytes.get(), places, k), value)
                << kTestKeywords[k];
        }
    }
}

TEST(TrailingField, RunsToColumnRecordLengthPlusOne) {
    char dest[16];
    // The last column taken is 13 + 1 = 14, so the field covers columns 10 to 14, five characters.
    // With length 5 it would end at column 6, before its start, and is empty.
    ModuleData.RecordLength = 13;
    EXPECT_EQ(CopyTrailingField(dest, "13V_DELAY 12345678", 10), 5);
    EXPECT_STREQ(dest, "12345");
    ModuleData.RecordLength = 5;
    EXPECT_EQ(CopyTrailingField(dest, "05V_DELAY 1", 10), 0);
    EXPECT_STREQ(dest, "");
}

TEST(DecimalOutput, SignedAndUnsigned) {
    // The longest text is the ten digits of 4294967295, which need 11 bytes with the NUL.
    char out[12];
    struct {
        int16_t value;
        const char* text;
    } signedCases[] = {{0, "0"}, {17, "17"}, {-3, "-3"}, {-32768, "-32768"}, {32767, "32767"}};
    for (auto& c : signedCases) {
        FormatDecimal16(out, c.value);
        EXPECT_STREQ(out, c.text);
    }
    FormatDecimal32(out, 0);
    EXPECT_STREQ(out, "0");
    FormatDecimal32(out, 4294967295u);
    EXPECT_STREQ(out, "4294967295");
}

}  // namespace
}  // namespace termcmd
