// Escapes, quoted texts, numbers and durations of termsim's input files.
#include "lang/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace termsim {
namespace {

// The input is eight bytes, given with an explicit length. Quote, backslash and CR have short
// escapes, the blank stays as it is, and 0x80 must come out as two hex digits even where char is
// signed.
TEST(TextTest, QuoteBytesShowsEveryOtherByteInUpperCaseHex) {
    EXPECT_EQ(QuoteBytes(std::string("A\x01\x7f\x80 \"\\\r", 8)),
              "\"A\\x01\\x7F\\x80 \\\"\\\\\\r\"");
}

// The first character decides the form. A quoted text keeps its inner blanks and may be followed
// only by blanks; without a leading quote, later quotes are plain text. Escapes are decoded in
// both forms.
TEST(TextTest, TextArgumentIsQuotedOrTheRestAsWritten) {
    EXPECT_EQ(TextArgument("\"  two blanks  \"  "), "  two blanks  ");
    EXPECT_EQ(TextArgument("\"say \\\"hi\\\"\""), "say \"hi\"");
    EXPECT_EQ(TextArgument("rest of line\\r"), "rest of line\r");
    EXPECT_EQ(TextArgument("mid \"quote\" stays"), "mid \"quote\" stays");
    EXPECT_EQ(TextArgument(""), "");
    EXPECT_THROW(TextArgument("\"open"), std::invalid_argument);
    // The last quote is escaped and so belongs to the text, which leaves it without a closing
    // quote.
    EXPECT_THROW(TextArgument("\"ends\\\""), std::invalid_argument);
    EXPECT_THROW(TextArgument("\"a\" b"), std::invalid_argument);
}

// NextWord shortens the view it is given, dropping the blanks around the word it returns. An empty
// word means that nothing is left.
TEST(TextTest, NextWordSplitsAtBlanksAndTabs) {
    std::string_view rest = "  one\t two  three ";
    EXPECT_EQ(NextWord(rest), "one");
    EXPECT_EQ(rest, "two  three ");
    EXPECT_EQ(NextWord(rest), "two");
    EXPECT_EQ(NextWord(rest), "three");
    EXPECT_EQ(NextWord(rest), "");
    EXPECT_TRUE(rest.empty());
}

// Hexadecimal is accepted for unsigned numbers but not for signed ones. A minus sign or too many
// digits is refused, not wrapped into range.
TEST(TextTest, NumbersAreWholeWordsWithinTheirRange) {
    EXPECT_EQ(ParseUnsigned("65535", 65535, "n"), 65535u);
    EXPECT_EQ(ParseUnsigned("0x1B", 255, "n"), 27u);
    EXPECT_EQ(ParseSigned("-32768", -32768, 32767, "n"), -32768);
    EXPECT_EQ(ParseSigned("+7", -1, 10, "n"), 7);
    for (const char* bad : {"", "65536", "12a", "-1", "0x", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseUnsigned(bad, 65535, "n"), std::invalid_argument);
    }
    for (const char* bad : {"32768", "-32769", "-", "0x10", "1.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseSigned(bad, -32768, 32767, "n"), std::invalid_argument);
    }
}

// Results are in milliseconds, and the unit is required even for zero.
TEST(TextTest, DurationsTakeTheirUnit) {
    EXPECT_EQ(ParseDuration("250ms"), 250u);
    EXPECT_EQ(ParseDuration("2s"), 2000u);
    EXPECT_EQ(ParseDuration("5m"), 300000u);
    EXPECT_EQ(ParseDuration("1h"), 3600000u);
    EXPECT_EQ(ParseDuration("0s"), 0u);
    for (const char* bad : {"10", "s", "1.5s", "2 s", "3d", "-1s", "9000h"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseDuration(bad), std::invalid_argument);
    }
    // A year of 365 days is the longest duration allowed. The 64-bit cast comes first because
    // 31536000000 does not fit 32 bits.
    EXPECT_EQ(ParseDuration("8760h"), uint64_t(1000) * 3600 * 24 * 365);
    // Past a year in any unit, told as that, not as a count of milliseconds.
    for (const char* long_ : {"8761h", "99999999999h", "31536000001ms", "99999999999999999999s"}) {
        try {
            ParseDuration(long_);
            ADD_FAILURE() << long_;
        } catch (const std::invalid_argument& error) {
            // The text is quoted as typed. The same message must appear for one millisecond too
            // many and for a number too large for 64 bits.
            EXPECT_EQ(error.what(), "duration " + std::string(long_) + " is longer than a year");
        }
    }
}

}  // namespace
}  // namespace termsim
