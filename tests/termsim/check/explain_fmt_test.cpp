// termsim explain, the @record directive and termsim fmt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/input_error.h"
#include "check/explain.h"
#include "check/fmt.h"
#include "lang/layout.h"
#include "lang/script.h"

namespace termsim {
namespace {

// The tests feed literal records, directives and small scripts to the explain, layout, expand,
// format and diff functions and compare the text that comes back, so columns, padding and message
// wording are all pinned. A record is two length digits followed by the characters they count.
// Layout faults come out of LayRecordDirective as std::invalid_argument, and as an InputError with
// a line number once ParseScript or ExpandScript meets them in a whole script. ExplainRecord
// writes to a stream, which this helper turns into a string to search. Only the last test works on
// the disk, in a temporary folder.
std::string Explained(const std::string& record) {
    std::ostringstream out;
    ExplainRecord(record, out);
    return out.str();
}

// One record is explained several times over, each time for another field. Columns count from zero
// and include the two length digits, so in the READ C record the command starts at column 2 and
// ITEM stands in 9-12.
TEST(Explain, EachKindOfFieldAsTheModuleReadsIt) {
    struct Case {
        const char* record;
        const char* line;
    };
    // Several cases show the value after the module has cut it down: 90000 - 65536 = 24464, -1
    // becomes 65535 in 16 bits, and variable 300 - 256 = 44 in one byte. VAR125 gives variable 25,
    // because the character right after VAR is not read as a digit.
    const Case cases[] = {
        // digits: seconds, a variable
        {"51READ C ITEM   13      KS    01  01      060     010",
         "  timeout   columns 42-44  60 s: seconds without input"},
        {"51READ C ITEM   13      KS    01  01      060     010",
         "  var       columns 50-52  variable 10: variable edited"},
        // a signed number, an option word, and a word the module takes as no type
        {"51READ C ITEM   13      KS    01  01      060     010",
         "  width     columns 16-17  13: positions of the input field"},
        {"51READ C ITEM   13      KS    01  01      060     010",
         "  mode      columns 24-25  KS: free text"},
        {"51READ C ITEM   13      KS    01  01      060     010",
         "  type      columns 9-12   \"ITEM\": anything else: no type, the mode decides"},
        // option letters, a digit from a set
        {"25CHKUNIQ V   030         1", "  option    column 10      V: check a value"},
        {"25CHKUNIQ V   030         1", "  list      column 26      1: list 1"},
        {"22INTMATH   010  *   011", "  operator  column 17      *: product"},
        {"22INTMATH   010  x   011", "\"x\" is none of its texts: the module shows C5"},
        // keywords found in the body, one absent
        {"21SEND SERIAL_1 VAR 005", "  port      columns 7-14   SERIAL_1: serial port 1"},
        {"21SEND SERIAL_1 VAR 005", "  var       columns 16-22  variable 5: variable whose"},
        {"13PRINT VAR 007", "  complain                 absent: faults pass in silence"},
        {"09SEND VAR 1", "  port                     absent: the module shows S1"},
        // trailing text, and a field past the record's end
        {"30VERIFY-     042          ITEMS", "  file      columns 27-31  \"ITEMS\""},
        {"08POPUPWN", "past the record's end, read empty"},
        {"09NOPE", "no command of this name: the module shows M1"},
        // the number the module uses: its low bits, one it refuses
        {"13V_DELAY 90000",
         "90000 is 24464 delay units (244.64 s at termsim's 10 ms a unit) to "
         "the module (the low 16 bits)"},
        {"13V_DELAY    -1", "-1 is 65535 delay units (655.35 s"},
        {"51READ C INTE   06      NK    01  01      000     300",
         "variable 300 is variable 44 to the module (the low byte)"},
        {"21DICOUNT I         008", "8 is none of them: the module shows D2"},
        {"12PRINT VAR125", "  var       columns 8-13   variable 25: variable whose text"},
    };
    for (const Case& c : cases) {
        std::string text = Explained(c.record);
        // The search wants only a part of the output, so a case says nothing of the other fields;
        // on failure the whole explanation is printed to show what was there instead.
        EXPECT_NE(text.find(c.line), std::string::npos) << c.record << "\n" << text;
    }
}

TEST(Explain, TheRulerCountsTheColumnsFromZero) {
    // Each of the three lines is 14 characters long: two of indentation, eleven columns and the
    // line end, which makes 42. The upper ruler line carries the tens, here a 1 above column 10.
    EXPECT_EQ(Explained("09POPUPWN C").substr(0, 42),
              "            1\n"
              "  01234567890\n"
              "  09POPUPWN C\n");
}

// An underscore in the command name stands for the blank, numbers are filled with zeros to the
// width of their field, and the length digits are worked out last from the finished text.
TEST(RecordDirective, LaysOutTheRecordsAScriptWouldWriteByHand) {
    struct Case {
        const char* directive;
        const char* record;
    };
    // With port=1 var=5 the text becomes SEND SERIAL_1 VAR 005, 21 characters, hence the leading
    // 21. The TM_DATE records end in a blank that counts towards their 37, and the quoted value
    // keeps its own trailing blank.
    const Case cases[] = {
        {"READ_C type=ITEM width=13 mode=KS row=1 column=1 timeout=60 var=10",
         "51READ C ITEM   13      KS    01  01      060     010"},
        {"SEND port=1 var=5", "21SEND SERIAL_1 VAR 005"},
        {"READ_S port=2 var=31 timeout=5 char=13 length=40",
         "55READ S SERIAL_2 VAR 031 TIMEOUT 005 CHAR 013 LENGTH 040"},
        {"COMPARE left=31 relation=EQ right=32 action=S", "31COMPARE   031  EQ   032       S"},
        {"CHKUNIQ option=R list=2", "22CHKUNIQ R            2"},
        {"VERIFY- var=10 file=ITEMS", "30VERIFY-     010          ITEMS"},
        {"TM_DATE hours=24 timevar=13 order=EURO datevar=13",
         "37TM_DATE 24      013  EURO        013 "},
        {"TM_DATE hours=24 timevar=13 order=\"ISO \" datevar=13",
         "37TM_DATE 24      013  ISO         013 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayRecordDirective(c.directive), c.record) << c.directive;
}

// The reasons differ: a name not in the table, a field that exists only under another option, a
// value too wide (1000 is four digits for three columns), a bad pair, a repeated field. A blank in
// READ C ends the command name, so READ alone is looked up.
TEST(RecordDirective, RefusesWhatCannotBeLaidOut) {
    struct Case {
        const char* directive;
        const char* says;
    };
    const Case cases[] = {
        {"READ_X type=INTE", "unknown command READ_X"},
        {"READ_C widht=6", "READ C has no field widht; did you mean width?"},
        {"DICOUNT option=I var=40", "no field var with option I"},
        {"READ C var=10", "unknown command READ; did you mean READ_C?"},
        {"READ_C timeout=1000", "timeout=1000 does not fit 3 columns"},
        {"SEND port=3", "port=3 is not one of its keywords"},
        {"SEND port", "field=value pairs"},
        {"SEND port=1 port=2", "port is given twice"},
        {"", "needs a command name"},
    };
    for (const Case& c : cases) {
        try {
            LayRecordDirective(c.directive);
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << c.directive << " was laid out";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.directive << ": " << error.what();
        }
    }
}

TEST(RecordDirective, RunsAsTheRecordItLaysOut) {
    Script script = ParseScript("@record SEND port=1 var=5\n@expect result 0\n", "s.tsim");
    ASSERT_EQ(script.steps.size(), 2u);
    EXPECT_EQ(script.steps[0].kind, Step::Kind::Record);
    EXPECT_EQ(script.steps[0].text, "21SEND SERIAL_1 VAR 005");
    // The text has to work as a C string too: a terminator must follow the last counted character,
    // which comparing the text alone would not show.
    EXPECT_EQ(script.steps[0].text.data()[script.steps[0].text.size()], '\0');
    EXPECT_EQ(script.steps[0].source, "@record SEND port=1 var=5");
    try {
        ParseScript("# first\n@record SEND port=1 var=5000\n", "s.tsim");
        ADD_FAILURE() << "a value wider than its field was taken";
    } catch (const InputError& error) {
        EXPECT_EQ(error.line(), 2);
        EXPECT_NE(std::string(error.what()).find("s.tsim:2: @record SEND: var=5000"),
                  std::string::npos)
            << error.what();
    }
}

TEST(Expand, LaysOutRecordsFillsInLengthsAndKeepsTheRest) {
    // Leading stars become the count of the characters after them, 9 for POPUPWN C and 6 for READ
    // C; a carriage return is not counted and stays. The stars inside the @set line are a value
    // and must survive.
    EXPECT_EQ(ExpandScript("# a comment\r\n**POPUPWN C\r\n@record SEND port=1 var=5\n"
                           "@set 1 **\n**READ C\n",
                           "s.tsim"),
              "# a comment\r\n09POPUPWN C\r\n21SEND SERIAL_1 VAR 005\n@set 1 **\n06READ C\n");
    // A byte order mark stays in front and does not hide the stars behind it. The expected literal
    // is split because a hex escape would otherwise swallow the digits 09.
    EXPECT_EQ(ExpandScript("\xEF\xBB\xBF**POPUPWN C\n", "s.tsim"),
              "\xEF\xBB\xBF"
              "09POPUPWN C\n");
    // Text with nothing left to expand comes back byte for byte, and no line end is added to a
    // last line that lacks one.
    std::string expanded = "09POPUPWN C\n@expect result 0";
    EXPECT_EQ(ExpandScript(expanded, "s.tsim"), expanded);
    try {
        ExpandScript("**POPUPWN C\n@record SEND port=3\n", "s.tsim");
        ADD_FAILURE() << "an @record that cannot be laid out was expanded";
    } catch (const InputError& error) {
        EXPECT_EQ(error.line(), 2);
    }
}

// fmt keeps what the author wrote but for length digits that are not the
// length, and @record fields out of the table's order or spacing.
TEST(Fmt, KeepsTheAuthorsLinesAndNormalisesLengthsAndRecordFields) {
    // Unlike expansion, formatting leaves the stars and the @record line as they are, and also the
    // blanks at the end of the PRINT line.
    const std::string kept =
        "# a comment\r\n"
        "**POPUPWN C\r\n"
        "**PRINT VAR 010   \n"
        "@record SEND port=1 var=5\n"
        "09POPUPWN C\n"
        "@set 1 **\n";
    EXPECT_EQ(FormatScript(kept, "s.tsim"), kept);
    // Wrong digits are recounted, 12 to 09 and 30 to 34. The TM_DATE text is one short of its 37,
    // and there the lost trailing blank is put back instead of the digits being lowered to 36. In
    // @record, var moves behind row and double blanks shrink to one.
    EXPECT_EQ(FormatScript("\xEF\xBB\xBF"
                           "12POPUPWN C\r\n"
                           "@record  READ_C var=10  type=ITEM width=13 mode=KS row=1\n"
                           "37TM_DATE 24      013  EURO        013\n"
                           "30READ S SERIAL_1 VAR 001 LENGTH 040\n",
                           "s.tsim"),
              "\xEF\xBB\xBF"
              "09POPUPWN C\r\n"
              "@record READ_C type=ITEM width=13 mode=KS row=1 var=10\n"
              "37TM_DATE 24      013  EURO        013 \n"
              "34READ S SERIAL_1 VAR 001 LENGTH 040\n");
    // Digits the record cannot take are left for the check to tell.
    EXPECT_EQ(FormatScript("13V_DELAY 010000\n", "s.tsim"), "13V_DELAY 010000\n");
}

TEST(Fmt, BothRefuseARecordTheModuleWouldRefuse) {
    const std::string script = "# one\n@record COMPARE left=31 relation=GR right=32 action=S\n";
    FileDiagnostics errors = FormatErrors(script, "s.tsim");
    ASSERT_EQ(errors.diagnostics.size(), 1u);
    EXPECT_EQ(errors.diagnostics[0].line, 2);
    // Diagnostics count columns from zero, hence the + 1. Column 25 is where relation=GR begins,
    // after "@record COMPARE left=31 ".
    EXPECT_EQ(errors.diagnostics[0].column + 1, 25);
    EXPECT_EQ(errors.diagnostics[0].rule, "bad-choice");
    EXPECT_TRUE(FormatErrors("@record COMPARE left=31 relation=GT right=32 action=S\n", "s.tsim")
                    .diagnostics.empty());
}

TEST(Fmt, ADiffShowsEachChangedLineWithItsContext) {
    std::ostringstream diff;
    WriteLineDiff("s.tsim", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "a\nB\nc\nd\ne\nf\ng\nh\nI\nj", diff);
    EXPECT_EQ(diff.str(),
              "--- s.tsim\n+++ s.tsim\n"
              "@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n e\n"
              "@@ -6,5 +6,5 @@\n f\n g\n h\n-i\n-j\n+I\n+j\n\\ No newline at end of file\n");
    std::ostringstream none;
    WriteLineDiff("s.tsim", "a\n", "a\n", none);
    EXPECT_EQ(none.str(), "");
}

TEST(Fmt, ReplacesAFileWholeAndKeepsItsPermissions) {
    // mkdtemp writes the finished name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/termsim-fmt-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/s.tsim";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the file is replaced.
    std::ofstream(path) << "**POPUPWN C\n";
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ReplaceFile(path, "09POPUPWN C\n");
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "09POPUPWN C\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_THROW(ReplaceFile(std::string(folder) + "/missing/s.tsim", "x"), InputError);
    // Through a link, the file it names takes the text and the link stays.
    std::string link = std::string(folder) + "/link.tsim";
    // The link's target is relative and is resolved from the folder the link is in, not from the
    // directory the test runs in.
    ASSERT_EQ(symlink("s.tsim", link.c_str()), 0);
    ReplaceFile(link, "09POPUPWN R\n");
    std::ifstream again(path);
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
        "09POPUPWN R\n");
    struct stat linked {};
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(lstat(link.c_str(), &linked), 0);
    EXPECT_TRUE(S_ISLNK(linked.st_mode));
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

}  // namespace
}  // namespace termsim
