// termsim check: each fault of a script at its line and column, the
// warnings, the examples without an error, and the dry run's error boxes.
#include "check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "layout_host.h"

namespace termsim {
namespace {

using Severity = Diagnostic::Severity;

// Checks a script held in memory under the name s.tsim, which the exact listing in
// FindingsReadAsCompilersWriteThem repeats. The dry run is on unless a test turns it off, because
// the error-box cases are found only by running the records.
FileDiagnostics Check(const std::string& text, bool dryRun = true) {
    CheckOptions options;
    options.dryRun = dryRun;
    return CheckScriptText(text, "s.tsim", options);
}

// Renders the findings as text. The tests stream it into their failure messages, so a wrong count
// shows what was found instead.
std::string Listing(const FileDiagnostics& file) {
    std::ostringstream out;
    WriteDiagnostics(file, out);
    return out.str();
}

// One row of the tables below: a script and the single finding it must give.
struct Expected {
    const char* name;
    // A std::string and not a char pointer, since some rows build it from kHead and the error
    // table wraps it again before use.
    std::string script;
    int line;
    int column;  // from 1, as the diagnostics show it
    // A part of the message, not all of it, so the rest of the wording may change.
    const char* says;
};

// The one finding of the severity; fails unless there is exactly one.
void ExpectOnly(const Expected& c, Severity severity) {
    // Both tables run many rows through this one function; the trace names the row in a failure.
    SCOPED_TRACE(c.name);
    // The check runs with the dry run on. Findings of the other severity are ignored below: an
    // error row may also cause warnings, and the other way round.
    FileDiagnostics file = Check(c.script);
    std::vector<Diagnostic> found;
    for (const Diagnostic& d : file.diagnostics)
        if (d.severity == severity) found.push_back(d);
    // Guards the found[0] accesses that follow. A failed ASSERT returns from this function only,
    // so the caller's loop goes on with its next row.
    ASSERT_EQ(found.size(), 1u) << Listing(file);
    EXPECT_EQ(found[0].line, c.line) << Listing(file);
    // A diagnostic counts columns from 0 and the table from 1: column 42 in the diagnostic is 43
    // in the table. The row without a place expects 0, which is -1 in the diagnostic.
    EXPECT_EQ(found[0].column + 1, c.column) << Listing(file);
    EXPECT_NE(found[0].message.find(c.says), std::string::npos) << Listing(file);
}

// Expectations and the variables the records read, so that only the fault
// under test is found.
const std::string kHead = "@set 10 \"1\"\n@set 31 \"1\"\n@set 32 \"1\"\n@set 47 \"1\"\n";
// Without an @expect a script draws a warning of its own, which would upset the tests that count
// exactly one warning.
const std::string kTail = "@expect result 0\n";

// Each row breaks one thing in an otherwise sound script, so a second error is as much a failure
// as none.
TEST(Check, EachBrokenRecordIsFoundAtItsLineAndColumn) {
    const Expected cases[] = {
        {"a field shifted right by a column",
         "**READ C ITEM W=13 MODE=KS AT 01, 01 TIME= 060VAR=010\n", 5, 43, "go on past"},
        {"a field shifted left by a column",
         "**READ C ITEM W=13 MODE=KS AT 01, 01 TIM=060  VAR=010\n", 5, 42, "begin before"},
        {"no length digits", "COMPARE A=031  EQ B=032   DO: S\n", 5, 1, "two length digits"},
        {"one digit shifted left out of its field", "25CHKUNIQ V   031        1 \n", 5, 26,
         "beside it are read by no field"},
        {"a field shifted right past its blanks",
         "51READ C INTE     6     NK    02  01      000     010\n", 5, 17,
         "beside it are read by no field"},
        {"a file name shifted left", "30VERIFY-     010         ITEMS \n", 5, 27,
         "the module reads only \"TEMS \""},
        {"a blank list the module shows a box for", "25CHKUNIQ V   031          \n", 5, 27,
         "reads 0 and shows U4"},
        {"length digits that are not the length", "32COMPARE A=031  EQ B=032   DO: S\n", 5, 1,
         "say 32 but 31"},
        {"below the smallest length", "**COMPARE A=031  EQ B=032\n", 5, 1,
         "at least 31 characters"},
        {"an unknown command", "**COMPAER A=031  EQ B=032   DO: S\n", 5, 3,
         "did you mean COMPARE?"},
        {"an unknown keyword", "**SET SERIAL_1 BAUD_9700\n", 5, 16, "did you mean BAUD_9600?"},
        {"a letter outside its set", "**CMP_INT A=031  GE B=047   DO: X\n", 5, 33,
         "the module shows C4"},
        {"a letter the record's end cuts off", "30CMP_INT A=031  GE B=047       \n", 5, 32,
         "reads it empty and shows C4"},
        {"digits the record's end cuts off", "24CHKUNIQ V   031         \n", 5, 26,
         "reads it empty and shows U4"},
        {"a word outside its set", "**TM_DATE 24 TIME=010  ISO    DATE=010 STAMP\n", 5, 24,
         "the module shows E5"},
        {"digits where letters do not belong", "**COMPARE A=03I  EQ B=032   DO: S\n", 5, 13,
         "takes digits"},
        {"a keyword that must be there", "**SEND VAR 010\n", 5, 3, "SERIAL_1 or SERIAL_2"},
        {"a keyword's value that is no number", "**PRINT VAR 0x7 COMPLAIN\n", 5, 9,
         "up to three digits"},
        {"an undefined label", "**POPUPWN C\n@goto nowhere\n", 6, 7, "no label nowhere"},
        {"the dry run's error box", "**DICOUNT I COUNTER 008\n", 5, 3, "error box D2"},
        {"a laid-out record's error box", "@record DICOUNT option=I counter=9\n", 5, 1,
         "error box D2"},
    };
    // Takes each row by copy, as the table is const and the script is put between kHead and kTail
    // here.
    for (Expected c : cases) {
        c.script = kHead + c.script + kTail;
        ExpectOnly(c, Severity::Error);
    }
}

TEST(Check, WarningsPointAtWhatTheyConcern) {
    const Expected cases[] = {
        {"a byte-order mark", "\xEF\xBB\xBF@expect result 0\n**POPUPWN C\n", 1, 1,
         "byte-order mark"},
        {"a CR that ends no line", "**POPUPWN C\r**POPUPWN R\n@expect result 0\n", 1, 12,
         "CR alone"},
        {"a tab in a record", "**POPUPWN\tC\n@expect result 0\n", 1, 10, "tab"},
        {"blanks that ** counts", "**POPUPWN C  \n@expect result 0\n", 1, 12, "2 blanks"},
        {"a label never used", "@label idle\n**POPUPWN C\n@expect result 0\n", 1, 8, "never used"},
        {"a line after a jump", "@label top\n**POPUPWN C\n@goto top\n@expect result 0\n", 4, 1,
         "can never run"},
        {"a variable read before it is set", "**SEND SERIAL_1 VAR 007\n@expect result 0\n", 1, 3,
         "variable 7"},
        {"a letter outside its set that does nothing", "**POPUPWN X\n@expect result 0\n", 1, 11,
         "any other letter: nothing"},
        {"a word close to a known one",
         kHead + "**READ C INTE W=06 MODE=KX AT 01, 01 TIME=000 "
                 "VAR=010\n@expect result 0\n",
         5, 25, "did you mean KS?"},
        {"keywords inside a longer word", "**SET SERIAL_1,BAUD_9600\n@expect result 0\n", 1, 7,
         "finds SERIAL_1 and BAUD_9600 inside"},
        {"a keyword joined to the name", kHead + "**PRINT_VAR 010\n@expect result 0\n", 5, 3,
         "finds VAR inside \"PRINT_VAR\""},
        {"no expectation", "**POPUPWN C\n", 0, 0, "no @expect"},
    };
    for (const Expected& c : cases)
        ExpectOnly(c, Severity::Warning);
}

// The module reads the digits after a keyword that ends a longer word.
TEST(Check, AKeywordInsideAWordTakesItsValue) {
    // Variable 10 is set in kHead, so the one warning left is about the keyword inside the word.
    // No error means that 010 was taken as its value.
    for (const char* record :
         {"**PRINT_VAR 010\n", "**SEND SERIAL_1 MYVAR 010\n", "**SEND SERIAL_1,VAR 010\n"}) {
        FileDiagnostics file = Check(kHead + record + kTail);
        EXPECT_EQ(file.Count(Severity::Error), 0) << Listing(file);
        EXPECT_EQ(file.Count(Severity::Warning), 1) << Listing(file);
    }
}

TEST(Check, VariablesTheRunLoadsOrTheEventsSetAreNotReadEarly) {
    // Variable 7 is read on the first line and set nowhere in the script, so by itself this gives
    // one warning.
    const std::string script = "**SEND SERIAL_1 VAR 007\n@expect result 0\n";
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char folder[] = "/tmp/termsim-check-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    CheckOptions vars;
    vars.vars = std::string(folder) + "/vars";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the check reads it.
    std::ofstream(vars.vars) << "7 from the file\n";
    CheckOptions events;
    events.input = std::string(folder) + "/events";
    std::ofstream(events.input) << "var 7 from an event\n";
    // The counterpart: an events file that sets only variable 8 must leave the warning for 7 in
    // place.
    CheckOptions other;
    other.input = std::string(folder) + "/other";
    std::ofstream(other.input) << "var 8 another\n";
    EXPECT_EQ(CheckScriptText(script, "s.tsim", vars).Count(Severity::Warning), 0);
    EXPECT_EQ(CheckScriptText(script, "s.tsim", events).Count(Severity::Warning), 0);
    EXPECT_EQ(CheckScriptText(script, "s.tsim", other).Count(Severity::Warning), 1);
    // A copy sets its second variable; after @fail the script has said what
    // a read gives. Neither covers a variable it does not name.
    EXPECT_EQ(CheckScriptText("@copy 3 7\n" + script, "s.tsim", {}).Count(Severity::Warning), 0);
    // Here 7 is the source and stays unset. The copy the other way gave no warning although
    // variable 3 was never set, so reading an unset source is not what is counted there.
    EXPECT_EQ(CheckScriptText("@copy 7 3\n" + script, "s.tsim", {}).Count(Severity::Warning), 1);
    EXPECT_EQ(CheckScriptText("@fail var 7 read=failed\n" + script, "s.tsim", {})
                  .Count(Severity::Warning),
              0);
    // Reached even when a check above fails, since those are EXPECTs; an ASSERT after mkdtemp
    // would return early and leave the folder behind.
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// Only errors are ruled out; an example may still give warnings, and the listing shows them if the
// test fails.
TEST(Check, TheExamplesHaveNoError) {
    for (const char* name : {"counter-station", "goods-receiving", "serial-exchange", "stock-count",
                             "variable-faults"}) {
        SCOPED_TRACE(name);
        std::string path =
            std::string(TERMCMD_SOURCE_DIR) + "/examples/" + name + "/" + name + ".tsim";
        FileDiagnostics file = CheckScriptFile(path, {});
        EXPECT_EQ(file.Count(Severity::Error), 0) << Listing(file);
    }
}

TEST(Check, TheDryRunLeavesTheModuleOfThisProcessAsItWas) {
    // The dry run's CHKUNIQ remembers "1" (what the variables it reads
    // hold there) in list 1; in this process the value is still new.
    std::string script = "@set 30 \"1\"\n**CHKUNIQ V   030         1\n@expect result 1\n";
    // The record must pass the dry run without an error, or the runs below would prove nothing
    // about what it leaves behind.
    ASSERT_EQ(Check(script).Count(Severity::Error), 0);
    test::Host host;
    host.terminal->setVariable(30, "1");
    // The value is new here, so the result is 1. Had the dry run shared its list with this
    // process, it would be 0.
    EXPECT_EQ(host.run("25CHKUNIQ V   030         1"), 1);
    // The same record again gives 0, which shows that the list does remember and that the 1 before
    // was no fixed answer.
    EXPECT_EQ(host.run("25CHKUNIQ V   030         1"), 0);
}

TEST(Check, NoDryRunLeavesTheBoxesUnfound) {
    // The same record is an error with box D2 in the table of broken records. Its text is well
    // formed, so only running it finds the fault.
    FileDiagnostics without = Check("**DICOUNT I COUNTER 008\n@expect result 0\n", false);
    EXPECT_EQ(without.Count(Severity::Error), 0) << Listing(without);
}

TEST(Check, FindingsReadAsCompilersWriteThem) {
    FileDiagnostics file = Check("@expect var 1 \"\"\n**SET SERIAL_1 BAUD_9700\n");
    // BAUD_9700 fills columns 16 to 24: fifteen blanks, then the caret and eight tildes, nine
    // marks for nine characters.
    EXPECT_EQ(Listing(file),
              "s.tsim:2:16: error: unknown word \"BAUD_9700\" in a SET record; did you mean "
              "BAUD_9600? (the module passes over it)\n"
              "**SET SERIAL_1 BAUD_9700\n"
              "               ^~~~~~~~~\n");
    std::ostringstream summary;
    // The counts are given by hand, apart from the file above, to show the plural and the singular
    // in one line.
    WriteSummary(2, 1, summary);
    EXPECT_EQ(summary.str(), "2 errors, 1 warning\n");
    std::ostringstream json;
    WriteDiagnosticsJson({file}, json);
    EXPECT_NE(json.str().find("\"column\": 16"), std::string::npos) << json.str();
    // The end column is the last one of the word, not the one after it: 16 + 9 - 1 = 24.
    EXPECT_NE(json.str().find("\"end_column\": 24"), std::string::npos) << json.str();
    EXPECT_NE(json.str().find("\"errors\": 1"), std::string::npos) << json.str();
}

}  // namespace
}  // namespace termsim
