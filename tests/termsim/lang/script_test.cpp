// The script file: records taken as written, every directive, and each bad
// line reported as FILE:LINE.
#include "lang/script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/input_error.h"

namespace termsim {
namespace {

using Kind = Step::Kind;

TEST(ScriptTest, RecordsAreTakenExactlyAsWritten) {
    Script script = ParseScript(
        "# a comment\n"
        "\n"
        "31FOOBAR1 THIS RECORD  \t NAMES NO COMMAND  \n"
        "  leading blanks are columns\r\n"
        "**SET SERIAL_1\n"
        "**\n"
        "#not a record\n"
        "last line without its end",
        "s.tsim");
    // The checks below index the steps, so a wrong count has to end the test here.
    ASSERT_EQ(script.steps.size(), 5u);
    EXPECT_EQ(script.steps[0].text, "31FOOBAR1 THIS RECORD  \t NAMES NO COMMAND  ");
    EXPECT_EQ(script.steps[0].line, 3);
    EXPECT_EQ(script.steps[1].text, "  leading blanks are columns");
    // Two asterisks ask for the length digits to be filled in: SET SERIAL_1 has 12 characters.
    // With nothing after them the length is 00.
    EXPECT_EQ(script.steps[2].text, "12SET SERIAL_1");
    EXPECT_EQ(script.steps[3].text, "00");
    EXPECT_EQ(script.steps[4].text, "last line without its end");
    EXPECT_EQ(script.steps[4].line, 8);
    for (const Step& step : script.steps) {
        EXPECT_EQ(step.kind, Kind::Record);
        // The module takes text.data() as the record: a NUL must end it.
        EXPECT_EQ(step.text.data()[step.text.size()], '\0') << step.line;
    }
}

// Steps view text the script holds; a copy must keep them valid alone.
TEST(ScriptTest, ACopyOutlivesTheScriptItCameFrom) {
    // The source script is destroyed at the end of the inner block, so views still pointing into
    // it would dangle when the copy is checked.
    Script copy;
    {
        Script script = ParseScript("**SEND\n@set 12 \"long enough to leave the string\"\n", "s");
        copy = script;
    }
    ASSERT_EQ(copy.steps.size(), 2u);
    EXPECT_EQ(copy.steps[0].text, "04SEND");
    // source holds the whole line as written, while text holds the argument with its quotes
    // removed.
    EXPECT_EQ(copy.steps[1].source, "@set 12 \"long enough to leave the string\"");
    EXPECT_EQ(copy.steps[1].text, "long enough to leave the string");
}

TEST(ScriptTest, LengthDigitsFillInUpToNinetyNine) {
    // 99 is the largest length two digits can state. A shorter one gets a leading zero, as the
    // seven characters of VERIFY- give 07.
    std::string body(99, 'x');
    EXPECT_EQ(ParseScript("**" + body, "s").steps[0].text, "99" + body);
    EXPECT_EQ(ParseScript("**VERIFY-", "s").steps[0].text, "07VERIFY-");
}

// The numbers behind the script's lines are the line numbers expected in the table below. Labels
// give no step, so 16 lines become 14 steps.
TEST(ScriptTest, EveryDirective) {
    Script script = ParseScript(
        "@label top\n"                        // 1
        "@event 0\n"                          // 2
        "@event -1\n"                         // 3
        "@set 12 4711\n"                      // 4
        "@set 13 \"  padded \\\"x\\\"  \"\n"  // 5
        "@set 14\n"                           // 6
        "@reset 12\n"                         // 7
        "@on 2 goto done\n"                   // 8
        "@goto top\n"                         // 9
        "@expect result 1\n"                  // 10
        "@expect var 1 \"17\"\n"              // 11
        "@expect row 0 \"BAD CFR M1:\"\n"     // 12
        "@expect serial 2 \"A\\x00\\r\"\n"    // 13
        "@expect printed \"label\\n\"\n"      // 14
        "@label done\n"                       // 15
        "@stop\n",                            // 16
        "s");
    // Rows follow the order of the steps. text is a std::string so that the serial row can hold a
    // NUL: its explicit length of 3 keeps the bytes after it.
    struct Expected {
        Kind kind;
        int line;
        int64_t number;
        std::string text;
    } expected[] = {
        {Kind::Event, 2, 0, ""},
        {Kind::Event, 3, -1, ""},
        {Kind::Set, 4, 12, "4711"},
        {Kind::Set, 5, 13, "  padded \"x\"  "},
        {Kind::Set, 6, 14, ""},
        {Kind::Reset, 7, 12, ""},
        {Kind::OnGoto, 8, 2, ""},
        {Kind::Goto, 9, 0, ""},
        {Kind::ExpectResult, 10, 1, ""},
        {Kind::ExpectVar, 11, 1, "17"},
        {Kind::ExpectRow, 12, 0, "BAD CFR M1:"},
        {Kind::ExpectSerial, 13, 2, std::string("A\0\r", 3)},
        {Kind::ExpectPrinted, 14, 0, "label\n"},
        {Kind::Stop, 16, 0, ""},
    };
    ASSERT_EQ(script.steps.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(script.steps[i].kind, expected[i].kind);
        EXPECT_EQ(script.steps[i].line, expected[i].line);
        EXPECT_EQ(script.steps[i].number, expected[i].number);
        EXPECT_EQ(script.steps[i].text, expected[i].text);
    }
    EXPECT_EQ(script.steps[6].target, 13u) << "@on goes to the step after @label done";
    EXPECT_EQ(script.steps[7].target, 0u) << "@goto top goes to the first step";
}

TEST(ScriptTest, ALabelAtTheEndEndsTheScript) {
    Script script = ParseScript("@goto end\n05SET  \n@label end\n", "s");
    // The label follows the last of two steps, so the target is 2, one past the end. Whoever
    // follows a target must compare it with the number of steps before indexing.
    EXPECT_EQ(script.steps[0].target, script.steps.size());
}

// Messages are compared in full, so any change of wording must be made here too. A missing label
// is reported at the jump that names it, and the empty lines before that jump count. A file with
// CR line ends is reported without a line number.
TEST(ScriptTest, BadLinesAreReportedWithFileAndLine) {
    // Ranges differ by directive: display rows are 0 and 1, but ports are 1 and 2. A variable's
    // text cannot hold \x00, although the text of @expect serial can. Whether a result exists yet
    // is judged by the order of lines in the file, not by the path that jumps would take.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"05SET  \n@bogus 1", "s.tsim:2: unknown directive @bogus"},
        {"@event", "s.tsim:1: missing event code"},
        {"@event 32768", "s.tsim:1: event code 32768 is out of range (-32768 to 32767)"},
        {"@event 1 2", "s.tsim:1: unexpected text: 2"},
        {"@label a\n@label a", "s.tsim:2: label a is defined twice"},
        {"\n\n@goto nowhere", "s.tsim:3: no label nowhere"},
        {"@on 1 go x", "s.tsim:1: @on needs: @on R goto NAME"},
        {"@on 70000 goto x", "s.tsim:1: result 70000 is out of range (at most 65535)"},
        {"@set 65536 x", "s.tsim:1: variable number 65536 is out of range (at most 65535)"},
        {"@set x 1", "s.tsim:1: variable number is not a number: x"},
        {"@set 1 \"open", "s.tsim:1: the quoted text has no closing quote"},
        {"@set 1 a\\x00b", "s.tsim:1: a variable or display text cannot hold \\x00"},
        {"@reset", "s.tsim:1: missing variable number"},
        {"@expect",
         "s.tsim:1: @expect takes result, var, row, serial, printed, tone, shown, box, time, took "
         "or settings, not nothing"},
        {"@expect colour 1",
         "s.tsim:1: @expect takes result, var, row, serial, printed, tone, shown, box, time, took "
         "or settings, not colour"},
        {"@expect row 2 \"x\"", "s.tsim:1: display row 2 is out of range (at most 1)"},
        {"@expect serial 3 \"x\"", "s.tsim:1: port 3 is out of range (at most 2)"},
        {"@expect serial 0 \"x\"", "s.tsim:1: port is 1 or 2"},
        {"@expect var 1 \"bad \\q\"", "s.tsim:1: unknown escape \\q"},
        {"@stop now", "s.tsim:1: unexpected text: now"},
        {"@set 1 x\n@expect result 0\n**X",
         "s.tsim:2: @expect result before any record or @event: no result to check yet"},
        // A record that a jump reaches first still comes later in the file.
        {"@goto run\n@label check\n@expect result 0\n@stop\n@label run\n**X\n@goto check",
         "s.tsim:3: @expect result before any record or @event: no result to check yet"},
        {"a\rb\r", "s.tsim: lines end in CR alone; termsim reads LF or CR LF line ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Each text must throw InputError; reaching the next line means it was accepted.
            ParseScript(c.text, "s.tsim");
            ADD_FAILURE() << "no error";
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

// The @set between the event and the check shows that a step without a result of its own does not
// take away the earlier one. Parsing without an exception is the main check here.
TEST(ScriptTest, AResultIsExpectedAfterARecordOrAnEvent) {
    for (const char* text : {"**X\n@expect result 0", "@event 3\n@set 1 x\n@expect result 0"}) {
        Script script = ParseScript(text, "s");
        EXPECT_EQ(script.steps.back().kind, Kind::ExpectResult) << text;
    }
}

TEST(ScriptTest, AByteOrderMarkIsSkippedWithAWarning) {
    std::ostringstream warnings;
    // The mark's three bytes come before the asterisks. Left in place, they would keep the line
    // from being seen as one that wants its length filled in.
    Script script = ParseScript("\xEF\xBB\xBF**SEND\r\n", "s.tsim", warnings);
    ASSERT_EQ(script.steps.size(), 1u);
    EXPECT_EQ(script.steps[0].text, "04SEND");
    EXPECT_EQ(warnings.str(),
              "s.tsim:1:1: warning: skipped the UTF-8 byte-order mark at the start\n");
    // A file without the mark must leave the stream empty.
    std::ostringstream none;
    ParseScript("**SEND\n", "s.tsim", none);
    EXPECT_EQ(none.str(), "");
}

// A record of 100 characters cannot be stated in two length digits. Variable texts and display
// rows have limits of their own.
TEST(ScriptTest, TooLongTextsAreRefused) {
    EXPECT_THROW(ParseScript("**" + std::string(100, 'x'), "s"), InputError);
    EXPECT_THROW(ParseScript("@set 1 " + std::string(256, 'x'), "s"), InputError);
    EXPECT_THROW(ParseScript("@expect row 0 \"" + std::string(41, 'x') + "\"", "s"), InputError);
    // The explicit length of 14 keeps the NUL and what follows it; built from the literal alone,
    // the string would end after 12SET and the NUL would never reach the parser.
    EXPECT_THROW(ParseScript(std::string("12SET\0SERIAL_1", 14), "s"), InputError);
}

// The two paths fail at different steps: the first cannot be opened, while the directory opens and
// fails only when read. The reasons are the system's own error texts.
TEST(ScriptTest, AFileThatCannotBeReadNamesTheFileAndTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"/nonexistent/dir/x.tsim",
         "/nonexistent/dir/x.tsim: cannot open: No such file or directory"},
        {"/", "/: cannot read: Is a directory"},  // not an empty script
    };
    for (const auto& [path, message] : cases) {
        try {
            LoadScript(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

}  // namespace
}  // namespace termsim
