// The layout table's helpers and the table's own consistency.
#include "lang/layout.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace termsim {
namespace {

// The two leading digits count the characters after them, so SEND SERIAL_1 VAR 005 with its 21
// characters starts with 21. Comparing whole records also checks that count and the blanks between
// the fields.
TEST(Layout, RecordsAreLaidOutFromFieldValues) {
    struct Case {
        const char* command;
        FieldValues values;
        const char* record;
    };
    // Values are put into the form the record needs: left 10 becomes 010, port 1 becomes SERIAL_1
    // (the full keyword is accepted too), baud 1200 becomes BAUD_1200 and purge yes becomes PURGE.
    // Letter case is kept, as eq and n show.
    const Case cases[] = {
        {"COMPARE",
         {{"left", "10"}, {"relation", "GT"}, {"right", "11"}, {"action", "S"}},
         "31COMPARE   010  GT   011       S"},
        // The action letter lies beyond CMP_INT's smallest length of 30.
        {"CMP_INT",
         {{"left", "1"}, {"relation", "eq"}, {"right", "2"}, {"action", "n"}},
         "31CMP_INT   001  eq   002       n"},
        {"SEND", {{"port", "1"}, {"var", "5"}}, "21SEND SERIAL_1 VAR 005"},
        {"SET",
         {{"port", "SERIAL_2"}, {"baud", "1200"}, {"purge", "yes"}},
         "28SET SERIAL_2 BAUD_1200 PURGE"},
        {"V_DELAY", {{"units", "-7"}}, "13V_DELAY    -7"},
        {"CHKUNIQ", {{"option", "R"}, {"list", "2"}}, "22CHKUNIQ R            2"},
        {"VERIFY-", {{"var", "42"}, {"file", "ITEMS"}}, "30VERIFY-     042          ITEMS"},
        // Fields not given stay blank up to the smallest length.
        {"POPUPWN", {}, "08POPUPWN "},
        {"DICOUNT", {{"option", "S"}}, "33DICOUNT S                        "},
    };
    // FindCommand returns null for a name it does not know and the result is dereferenced at once,
    // so a new row must name a known command.
    for (const Case& c : cases)
        EXPECT_EQ(LayRecord(*FindCommand(c.command), c.values), c.record) << c.command;
}

TEST(Layout, ValuesThatCannotBeLaidOutAreRefused) {
    struct Case {
        const char* command;
        FieldValues values;
        const char* message;
    };
    // Each row is refused for a different reason. Whether a field exists can depend on the option:
    // CHKUNIQ has no var under R. The VERIFY- file name has 20 letters, one more than fits.
    const Case cases[] = {
        {"COMPARE", {{"colour", "red"}}, "no field colour"},
        {"COMPARE", {{"left", "1000"}}, "does not fit 3 columns"},
        {"SET", {{"baud", "9601"}}, "not one of its keywords"},
        {"SEND", {{"var", "1234"}}, "does not fit 3 digits"},
        {"CHKUNIQ", {{"option", "R"}, {"var", "5"}}, "no field var with option R"},
        {"VERIFY-", {{"file", "ABCDEFGHIJKLMNOPQRST"}}, "at most 19"},
    };
    for (const Case& c : cases) {
        try {
            // The laid out record is dropped because only the exception matters. ADD_FAILURE does
            // not end the test, so the remaining rows still run.
            LayRecord(*FindCommand(c.command), c.values);
            ADD_FAILURE() << c.command << " laid out " << c.message;
        } catch (const std::invalid_argument& e) {
            // Only a fragment is searched for, so the wording around it may change without
            // breaking the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Columns count from 0 and include the two length digits. COMPARE's name therefore fills columns 2
// to 8, left fills 12 to 14, and column 15 is a blank that belongs to no field.
TEST(Layout, ColumnsLeadToTheirFields) {
    struct Case {
        const char* command;
        int column;
        char option;
        const char* field;  // null: no field
    };
    // The same column can mean different things under different options: CHKUNIQ's list is at 23
    // with R but at 26 with V, and the option's letter case does not matter. VERIFY-'s file is
    // still found at column 60, far past its 19 characters.
    const Case cases[] = {
        {"COMPARE", 0, 0, "length"},     {"COMPARE", 8, 0, "command"},
        {"COMPARE", 14, 0, "left"},      {"COMPARE", 15, 0, nullptr},
        {"COMPARE", 18, 0, "relation"},  {"COMPARE", 32, 0, "action"},
        {"CHKUNIQ", 23, 'R', "list"},    {"CHKUNIQ", 23, 'V', nullptr},
        {"CHKUNIQ", 26, 'v', "list"},    {"DI_RATE", 20, 'P', nullptr},
        {"DI_RATE", 20, 'S', "counter"}, {"VERIFY-", 60, 0, "file"},
        {"SET", 12, 0, nullptr},         {"READ C", 9, 0, "type"},
    };
    for (const Case& c : cases) {
        const FieldLayout* field = FieldAtColumn(*FindCommand(c.command), c.column, c.option);
        // Null is turned into the word none on both sides, since a std::string must not be built
        // from a null pointer.
        EXPECT_EQ(field ? std::string(field->name) : "none", c.field ? c.field : "none")
            << c.command << " column " << c.column;
    }
    EXPECT_EQ(FindCommand("read s"), FindCommand("READ S"));
    // A command name has to match as a whole; the part that READ C and READ S share finds nothing.
    EXPECT_EQ(FindCommand("READ"), nullptr);
}

// CMP_INT's smallest length is 30, which with the two digits covers columns 0 to 31. Its action
// sits at column 32, so a record of that length loses it.
TEST(Layout, SomeSmallestLengthsCutAField) {
    struct Case {
        const char* command;
        char option;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"CMP_INT", 0, {"action"}}, {"COMPARE", 0, {}},   {"WAIT_UV", 0, {"timeout"}},
        {"CHKUNIQ", 'V', {"list"}}, {"CHKUNIQ", 'R', {}}, {"POPUPWN", 'C', {"option"}},
        {"READ C", 0, {}},          {"VERIFY-", 0, {}},   {"SEND", 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const FieldLayout* field : FieldsPastSmallestLength(*FindCommand(c.command), c.option))
            names.push_back(field->name);
        EXPECT_EQ(names, c.fields) << c.command;
    }
}

// Fields of one record neither overlap nor share a name, lie after the
// name, and their examples and invalid values fit them.
TEST(Layout, TheTableIsConsistent) {
    // A command added to or removed from the table must change this count too.
    ASSERT_EQ(CommandLayouts().count, 16);
    for (const CommandLayout& command : CommandLayouts()) {
        SCOPED_TRACE(command.name);
        // Fields are checked separately for each option letter, because fields of different
        // options may share columns or a name, as CHKUNIQ's list does.
        for (char option : OptionLetters(command)) {
            std::vector<const FieldLayout*> seen;
            for (const FieldLayout& field : command.fields) {
                if (!FieldApplies(field, option)) continue;
                // Only earlier fields are in seen, so each pair is compared once and no field is
                // compared with itself.
                for (const FieldLayout* other : seen) {
                    EXPECT_NE(std::string(field.name), other->name);
                    if (field.column != kAnywhere) {
                        // FieldEnd counts as the first column after a field, so a field ending at
                        // 15 and one starting at 15 are neighbours, not an overlap.
                        EXPECT_TRUE(FieldEnd(*other) <= field.column ||
                                    FieldEnd(field) <= other->column)
                            << field.name << " overlaps " << other->name;
                    }
                }
                seen.push_back(&field);
                // Two length digits and a seven-letter name fill columns 0 to 8, which makes 9 the
                // first column a field can have.
                EXPECT_TRUE(field.column == kAnywhere || field.column >= 9) << field.name;
                for (const FieldFault& fault : field.faults)
                    if (fault.kind == FaultKind::Value) {
                        EXPECT_EQ(int(std::string(fault.value).size()), field.width) << field.name;
                    }
            }
        }
        EXPECT_NO_THROW(LayRecord(command, ExampleValues(command)));
    }
}

}  // namespace
}  // namespace termsim
