// Which row of the command table a name selects: prefix rows by their first
// characters, the others by the whole seven-character name, the letters A-Z
// in either case and nothing else folded.
#include <gtest/gtest.h>

#include <string>

#include "frame/dispatch.h"

namespace termcmd {
namespace {

// A name buffer as dispatch fills it: the characters, then NULs.
const CommandRow* RowOf(const std::string& text) {
    char name[kCommandNameLength + 1] = {};
    text.copy(name, kCommandNameLength);
    return FindCommandRow(name);
}

TEST(CommandTable, NamesSelectTheirRow) {
    struct Case {
        const char* name;
        const char* row;  // the row's literal; nullptr: no row
    } cases[] = {
        // Prefix rows: the first characters alone decide.
        {"SET", "SET"},
        {"set", "SET"},
        {"SeTUP", "SET"},
        {"SETSEND", "SET"},
        {"SE", nullptr},
        {"SEND", "SEND"},
        {"sender", "SEND"},
        {"SEN", nullptr},
        {"PRINT", "PRINT"},
        {"printer", "PRINT"},
        {"PRIN", nullptr},
        {"READ S", "READ S"},
        {"read sx", "READ S"},
        {"READ C", "READ C"},
        {"Read Cx", "READ C"},
        {"READ", nullptr},
        {"READ  S", nullptr},
        {"READ X", nullptr},
        // Whole-name rows: exactly the seven characters.
        {"VERIFY-", "VERIFY-"},
        {"DICOUNT", "DICOUNT"},
        {"di_rate", "DI_RATE"},
        {"PopupWn", "POPUPWN"},
        {"compare", "COMPARE"},
        {"CMP_INT", "CMP_INT"},
        {"INTMATH", "INTMATH"},
        {"tm_date", "TM_DATE"},
        {"V_DELAY", "V_DELAY"},
        {"CHKUNIQ", "CHKUNIQ"},
        {"wait_uv", "WAIT_UV"},
        {"COMPAR", nullptr},
        {"COMPAR ", nullptr},
        {"OMPARE", nullptr},
        {" COMPARE", nullptr},
        {"DI-RATE", nullptr},
        {"VERIFY_", nullptr},
        // Only A-Z fold: characters that differ from a literal's by the
        // case bit alone, and bytes with the top bit set, do not match.
        {"CMP\x7FINT", nullptr},
        {"VERIFY\x0D", nullptr},
        {"COMPAR\xC5", nullptr},
        {"\xD3"
         "ET",
         nullptr},
        {"", nullptr},
        {"0", nullptr},
        {"FOOBAR1", nullptr},
        {"CZZZZZZ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRow* row = RowOf(c.name);
        if (c.row == nullptr) {
            EXPECT_EQ(row, nullptr) << row->literal;
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->literal, c.row);
        }
    }
}

TEST(CommandTable, EveryRowIsReachedByItsOwnLiteral) {
    for (const CommandRow* row = CommandTable; row->literal != nullptr; ++row) {
        SCOPED_TRACE(row->literal);
        EXPECT_EQ(RowOf(row->literal), row);
    }
}

}  // namespace
}  // namespace termcmd
