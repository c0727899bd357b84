// The field rules every command uses to cut its record.
#include "frame/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    // The end of the text must be looked for before column 9 is touched; a plain copy from there
    // would deliver "BAG".
    CopyField(dest, storage, 9, 3);
    EXPECT_EQ(std::string(dest, 3), std::string(3, '\0'));
    EXPECT_EQ(RecordChar(storage, 10), '\0');
    EXPECT_EQ(RecordChar(storage, 5), '\0');
    EXPECT_EQ(RecordChar(storage, 4), 'T');
    EXPECT_STREQ(RecordFrom(storage, 7), "");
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

TEST(KeywordBody, UpperCasedCopyOfRecordLengthCharacters) {
    // The body starts at column 2 and takes 12 characters, which ends it after "012" although the
    // record's own digits say 14.
    ModuleData.RecordLength = 12;
    const char* body = MakeKeywordBody("14SEND var 012 EXTRA");
    EXPECT_STREQ(body, "SEND VAR 012");
    bool found = false;
    EXPECT_EQ(KeywordValue(body, "VAR", &found), 12);
    EXPECT_TRUE(found);
    // A missing keyword gives 0, which a real field can hold too, so callers need the flag to tell
    // them apart. It is still true from the call before, so this also shows that a miss clears it.
    EXPECT_EQ(KeywordValue(body, "LENGTH", &found), 0);
    EXPECT_FALSE(found);

    ModuleData.RecordLength = -5;
    EXPECT_STREQ(MakeKeywordBody("-5SEND VAR 001"), "") << "a negative length copies nothing";

    ModuleData.RecordLength = 99;
    EXPECT_STREQ(MakeKeywordBody("99set serial_1"), "SET SERIAL_1") << "stops at the text's end";

    // 18 characters up to "baud_" plus three more make 21, so '|' and '}' are cut off. The length
    // is no multiple of eight, which leaves a tail shorter than a word.
    ModuleData.RecordLength = 21;
    EXPECT_STREQ(MakeKeywordBody("21set serial_1 baud_\xE1z{|}"), "SET SERIAL_1 BAUD_\xE1Z{")
        << "only a-z change, in the body's last characters too";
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
