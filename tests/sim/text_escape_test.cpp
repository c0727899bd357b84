// The C-style escapes that the trace, the variables file and termsim share.
#include "termcmd/sim/text_escape.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace termcmd::sim {
namespace {

// Checks CUnescape and CEscape against fixed strings and against each other: escapes must give
// exact bytes, malformed ones must throw, and a style may change how a byte is written but not
// what it reads back as.
TEST(TextEscapeTest, EscapesResolveToTheirBytes) {
    struct Case {
        const char* written;
        std::string bytes;
    } cases[] = {
        {"plain", "plain"},
        {"A\\r\\nB", "A\r\nB"},
        {"\\t|\\\\|\\\"", "\t|\\|\""},
        {"\\x41\\x7e\\xFF", "A~\xFF"},
        {"\\x00end", std::string("\0end", 4)},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(CUnescape(c.written), c.bytes);
        EXPECT_EQ(CUnescape(CEscape(c.bytes)), c.bytes) << "round trip";
        EXPECT_EQ(CUnescape(CEscape(c.bytes, {true, true})), c.bytes) << "round trip";
    }
}

TEST(TextEscapeTest, BadEscapesAreRefused) {
    // These fail in turn on an unknown letter, a backslash at the end, one hex digit instead of
    // two, a non-hex digit, no digit, and an upper-case N, which is not taken for \n.
    for (const char* written : {"\\q", "end\\", "\\x4", "\\xG1", "\\x", "\\N"}) {
        SCOPED_TRACE(written);
        EXPECT_THROW(CUnescape(written), std::invalid_argument);
    }
}

TEST(TextEscapeTest, StylesChooseTheHexDigitsAndTheEdgeBlanks) {
    const std::string bytes("A\x01\x7f\x80 \"\\\r", 8);
    EXPECT_EQ(CEscape(bytes), "A\\x01\\x7f\\x80 \\\"\\\\\\r");
    EXPECT_EQ(CEscape(bytes, {true, false}), "A\\x01\\x7F\\x80 \\\"\\\\\\r");
    // Only the outer blanks become \x20; the one between a and b stays.
    EXPECT_EQ(CEscape(" a b ", {false, true}), "\\x20a b\\x20");
    EXPECT_EQ(CEscape(" a b "), " a b ");
}

TEST(TextEscapeTest, HexDigitValues) {
    EXPECT_EQ(HexDigit('0'), 0);
    EXPECT_EQ(HexDigit('9'), 9);
    EXPECT_EQ(HexDigit('a'), 10);
    EXPECT_EQ(HexDigit('F'), 15);
    EXPECT_EQ(HexDigit('g'), -1);
    EXPECT_EQ(HexDigit(' '), -1);
}

}  // namespace
}  // namespace termcmd::sim
