// termsim check: each fault of a script at its line and column, the
// warnings, the examples without an error, and the dry run's error boxes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/color.h"
#include "check/script_check.h"
#include "termsim/layout_host.h"

namespace termsim {
namespace {

using Severity = Diagnostic::Severity;

// The run's validation folder holds ITEMS (the goods-receiving example's).
FileDiagnostics Check(const std::string& text, bool dryRun = true) {
    // Every script is checked under the name s.tsim, which the listings print before each line and
    // column, so the exact texts compared further down depend on it.
    CheckOptions options;
    options.dryRun = dryRun;
    // The VERIFY- slip names ITEMS once its fix is applied and must then check clean, while
    // another case needs PARTS to be absent. The folder therefore has to keep a list ITEMS and
    // must not gain one called PARTS.
    options.validation = TERMCMD_SOURCE_DIR "/examples/goods-receiving/validation";
    return CheckScriptText(text, "s.tsim", options);
}

// Renders the findings as plain text, since WriteDiagnostics is called without its colour
// argument. Most assertions append it to their failure message, and the format tests compare it
// character by character.
std::string Listing(const FileDiagnostics& file) {
    std::ostringstream out;
    WriteDiagnostics(file, out);
    return out.str();
}

// One script and the single finding it must give. The line counts from 1 over the whole text that
// is checked, including any head put before the script. The text in says is only a part of the
// message, so the wording around it may change without touching the table.
struct Expected {
    const char* name;
    std::string script;
    int line;
    int column;  // from 1, as the diagnostics show it
    Severity severity;
    const char* rule;
    const char* says;
    // True when the finding carries at least one edit. The fix test also uses it to choose between
    // expecting a mended script and an unchanged one.
    bool fixable;
};

// Expectations and the variables the records read, so that only the slip
// under test is found.
const std::string kHead =
    "@set 10 \"1\"\n@set 31 \"1\"\n@set 32 \"1\"\n@set 47 \"1\"\n@set 110 \"1\"\n";
// Without an @expect the checker adds a no-expect warning, and a slip would then give two findings
// instead of one.
const std::string kTail = "@expect result 0\n";
// kHead holds five @set lines, so the script under test starts on the sixth. Adding or removing a
// line there means changing this number too, or every expected line in kSlips is off.
constexpr int kFirst = 6;  // the line after the head

constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

// One slip each, across the sixteen commands, the labels, @record and the
// loader.
const Expected kSlips[] = {
    {"a near keyword", "**SET SERIAL_1 BAUD_9700\n", kFirst, 16, W, "near-keyword",
     "did you mean BAUD_9600?", true},
    {"parity with eight data bits", "**SET SERIAL_1 PARITY_EVEN DATA_BITS_8\n", kFirst, 16, E,
     "keyword-conflict", "sets PARITY_NONE, not PARITY_EVEN", false},
    {"no port", "**SET BAUD_9600\n", kFirst, 3, E, "keyword-missing", "the module shows S1", false},
    {"a port one slip off", "**SEND SERIAL-1 VAR 010\n", kFirst, 8, E, "keyword-missing",
     "shows S1; did you mean SERIAL_1?", true},
    {"VAR one slip off", "**SEND SERIAL_1 VRA 010\n", kFirst, 17, E, "keyword-missing",
     "shows S3; did you mean VAR?", true},
    {"length digits that cut a value off",
     "51READ S SERIAL_1 VAR 031 TIMEOUT 005 CHAR 013 LENGTH 040\n", kFirst, 1, E, "length-digits",
     "say 51 but 55", true},
    {"a character code past a byte", "**READ S SERIAL_1 VAR 031 CHAR 300\n", kFirst, 27, E,
     "number-wraps", "character 44", false},
    {"digits where the separator belongs", "**PRINT VAR110\n", kFirst, 9, E, "keyword-value",
     "reads variable 10", true},
    {"digits past the three characters", "**READ S SERIAL_1 VAR 031 CHARS 013\n", kFirst, 27, E,
     "keyword-value", "character 1 from \" 01\"", false},
    {"COMPLAIN one slip off", "**PRINT VAR 010 COMPLIAN\n", kFirst, 17, W, "near-keyword",
     "did you mean COMPLAIN?", true},
    {"VAR inside a word", "**PRINT VARIOUS 010\n", kFirst, 9, E, "keyword-value",
     "finds VAR inside \"VARIOUS\" and reads variable 0", false},
    {"a relation two texts are near", "**COMPARE A=031  GR B=032   DO: S\n", kFirst, 18, E,
     "bad-choice", "shows C5; did you mean GE or GT?", false},
    {"an action letter a column late", "**COMPARE A=031  EQ B=032   DO:  S\n", kFirst, 33, E,
     "field-shifted", "the letter \"S\" beside it", true},
    {"a letter the record's end cuts off", "30CMP_INT A=031  GE B=047       \n", kFirst, 32, E,
     "cut-off", "reads it empty and shows C4", false},
    {"an operator outside its set", "**INTMATH A=010  x B=031\n", kFirst, 18, E, "bad-choice",
     "shows C5", false},
    {"the blank the length needs", "**TM_DATE 24 TIME=010  EURO   DATE=010\n", kFirst, 1, E,
     "record-length", "at least 37", true},
    {"an hour form outside its set", "**TM_DATE 13 TIME=010  EURO   DATE=010 STAMP\n", kFirst, 11,
     E, "bad-choice", "shows E4", false},
    {"a delay past 16 bits", "**V_DELAY 90000\n", kFirst, 11, E, "number-wraps",
     "24464 delay units (244.64 s", false},
    {"a variable past a byte", "**WAIT_UV VAR=300 TIM=005\n", kFirst, 15, E, "number-wraps",
     "variable 44", false},
    {"a field shifted right", "**READ C ITEM W=13 MODE=KS AT 01, 01 TIME= 060VAR=010\n", kFirst, 43,
     E, "field-shifted", "go on past", true},
    {"an entry type one slip off", "**READ C TIEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=010\n",
     kFirst, 10, W, "near-choice", "did you mean TIME?", true},
    {"an edited variable past a byte", "**READ C INTE W=06 MODE=NK AT 01, 01 TIME=000 VAR=300\n",
     kFirst, 51, E, "number-wraps", "variable 44", false},
    {"a list digit a column early", "25CHKUNIQ V   031        1 \n", kFirst, 26, E, "field-shifted",
     "read by no field", true},
    {"a file name a column early", "30VERIFY-     010         ITEMS \n", kFirst, 27, E,
     "field-shifted", "the module reads only \"TEMS \"", true},
    {"a counter out of range", "**DICOUNT I COUNTER 008\n", kFirst, 21, E, "number-range",
     "counter 8 is none of 0-7 and 100-107: the module shows D2", false},
    {"a sampled variable past a byte", "**DI_RATE S CTR NO 003 TO VAR: 300 PER INTERVAL\n", kFirst,
     32, E, "number-wraps", "variable 44", false},
    {"an option that does nothing", "**POPUPWN X\n", kFirst, 11, W, "no-effect",
     "none of C, R (any other letter: nothing)", false},
    {"an unknown command", "**COMPAER A=031  EQ B=032   DO: S\n", kFirst, 3, E, "unknown-command",
     "shows M1; did you mean COMPARE?", true},
    {"an undefined label", "**POPUPWN C\n@on 1 goto nowhere\n", kFirst + 1, 12, E, "unknown-label",
     "no label nowhere", false},
    {"a laid-out relation", "@record COMPARE left=31 relation=GR right=32 action=S\n", kFirst, 25,
     E, "bad-choice", "did you mean GE or GT?", false},
    {"a laid-out counter", "@record DICOUNT option=I counter=8\n", kFirst, 26, E, "number-range",
     "shows D2", false},
    {"a laid-out field's name",
     "@record READ_C type=INTE widht=6 mode=NK row=1 column=1 timeout=0 var=10\n", kFirst, 26, E,
     "record-directive", "did you mean width?", true},
    {"an unknown expectation", "@expect colour 1\n", kFirst, 9, E, "unknown-directive",
     "not colour", false},
};

// Used for kSlips alone, whose lines are given relative to kFirst. The cases of the later table
// are whole scripts and are checked as they stand.
std::string Script(const Expected& c) {
    return kHead + c.script + kTail;
}

// The script gives one finding, the one the case expects.
void ExpectOneFinding(const FileDiagnostics& file, const Expected& c) {
    // A failed ASSERT leaves only this helper, so the caller's loop goes on to the next case. It
    // has to come before front(), which has no defined result on an empty list.
    ASSERT_EQ(file.diagnostics.size(), 1u) << Listing(file);
    const Diagnostic& d = file.diagnostics.front();
    EXPECT_EQ(d.line, c.line) << Listing(file);
    // Diagnostic columns count from 0 and the table's from 1. In **SET SERIAL_1 BAUD_9700 the
    // keyword follows 15 characters, so the diagnostic holds 15 and the table 16.
    EXPECT_EQ(d.column + 1, c.column) << Listing(file);
    EXPECT_EQ(d.severity, c.severity) << Listing(file);
    EXPECT_EQ(d.rule, c.rule) << Listing(file);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << Listing(file);
    // Compares presence only. Whether the edit is the right one is settled by the next test, which
    // applies it and checks the result again.
    EXPECT_EQ(!d.fix.empty(), c.fixable) << Listing(file);
}

// Each script is built with the head and tail and checked with the dry run on, so a slip that both
// a rule and the run notice must still come out as a single finding.
TEST(Check, EachSlipIsOneFindingAtItsLineAndColumnWithItsRule) {
    for (const Expected& c : kSlips) {
        SCOPED_TRACE(c.name);
        ExpectOneFinding(Check(Script(c)), c);
    }
}

// A fix mends its slip and nothing else: the script then checks clean; a
// script without a fix is left as it is.
TEST(Check, EachFixTurnsItsScriptIntoOneThatChecksClean) {
    for (const Expected& c : kSlips) {
        SCOPED_TRACE(c.name);
        std::string text = Script(c);
        int fixed = 0;
        // ApplyFixes returns the changed text and reports through its last argument how many fixes
        // it made. The diagnostics handed to it must come from this same text, because their lines
        // and columns refer to it.
        std::string mended = ApplyFixes(text, Check(text), fixed);
        // Some messages of these cases still suggest a word, such as GE or GT for GR, but with two
        // candidates there is no edit, so nothing may be applied.
        if (!c.fixable) {
            EXPECT_EQ(fixed, 0);
            EXPECT_EQ(mended, text);
            continue;
        }
        EXPECT_EQ(fixed, 1);
        // The second check runs the rules and the dry run over the mended text, so a fix that
        // shifts a later field or makes the length digits wrong shows up here as a new finding.
        FileDiagnostics again = Check(mended);
        EXPECT_EQ(again.diagnostics.size(), 0u) << mended << Listing(again);
    }
}

// Legal by the commands' own rules: free text around the keywords, any
// separators, keywords in either case, every READ C type and mode.
TEST(Check, SoundScriptsHaveNoFinding) {
    // Several records sit on a limit. V_DELAY takes 65535, the largest 16-bit number, where 90000
    // would wrap to 90000 - 65536 = 24464. Its digits 13 are the exact length of "V_DELAY 65535".
    // Counter 107 is the last of the range 100-107.
    const std::string sound =
        "**PRINT LABEL FROM VAR 010 COMPLAIN\n"
        "**print the item, var:031, and complain about faults\n"
        "**SET SERIAL_1,BAUD_19200,PARITY_NONE,STOP_BITS_1,DATA_BITS_8\n"
        "**SET serial_2;baud_1200;parity_even;data_bits_7;purge\n"
        "**READ S LENGTH=040,CHAR=013,TIMEOUT=005,VAR=031,SERIAL_2\n"
        "**SEND VAR:010 ON SERIAL_1\n"
        "**PRINT_VAR 010\n"
        "**READ C REAL W=08 MODE=KS AT 01, 01 TIME=000 VAR=020\n"
        "**READ C INTE W=05 MODE=NK AT 02, 01 TIME=030 VAR=021\n"
        "**READ C AMER W=10 MODE=KS AT 01, 01 TIME=000 VAR=022\n"
        "**READ C EURO W=10 MODE=KS AT 01, 01 TIME=000 VAR=023\n"
        "**READ C TIME W=08 MODE=KS AT 01, 01 TIME=000 VAR=024\n"
        "**READ C ---- W=08 MODE=KY AT 01, 01 TIME=000 VAR=025\n"
        "**READ C ITEM W=08 MODE=NS AT 01, 01 TIME=000 VAR=026\n"
        "**READ C ITEM W=08 MODE=SR AT 01, 01 TIME=000 VAR=027\n"
        "**READ C ITEM W=08 MODE=-- AT 01, 01 TIME=000 VAR=028\n"
        "13V_DELAY 65535\n"
        "**DICOUNT S COUNTER 107 TO VAR: 040\n";
    // The records that print or send read variables 10 and 31, which kHead sets. Without the head
    // they would give read-before-set warnings.
    FileDiagnostics file = Check(kHead + sound + kTail);
    EXPECT_EQ(file.diagnostics.size(), 0u) << Listing(file);
}

TEST(Check, OtherFindingsPointAtWhatTheyConcern) {
    const Expected cases[] = {
        {"a byte-order mark", "\xEF\xBB\xBF**POPUPWN C\n@expect result 0\n", 1, 1, W,
         "byte-order-mark", "byte-order mark", false},
        {"a CR that ends no line", "**POPUPWN C\r**POPUPWN R\n@expect result 0\n", 1, 12, W,
         "lone-cr", "CR alone", false},
        {"a tab in a record", "**POPUPWN\tC\n@expect result 0\n", 1, 10, W, "tab-in-record", "tab",
         false},
        {"blanks that ** counts and the record needs",
         "@set 10 \"1\"\n**TM_DATE 24 TIME=010  EURO   DATE=010 \n@expect result 0\n", 2, 39, W,
         "trailing-blanks", "needs it", true},
        {"a label never used", "@label idle\n**POPUPWN C\n@expect result 0\n", 1, 8, W,
         "unused-label", "never used", false},
        {"a line after a jump", "@label top\n**POPUPWN C\n@goto top\n@expect result 0\n", 4, 1, W,
         "unreachable", "can never run", false},
        {"a variable read before it is set", "**SEND SERIAL_1 VAR 007\n@expect result 0\n", 1, 17,
         W, "read-before-set", "variable 7", false},
        {"a laid-out variable read before it is set",
         "@record SEND port=1 var=7\n@expect result 0\n", 1, 21, W, "read-before-set", "variable 7",
         false},
        {"length digits that change nothing", "12POPUPWN C\n@expect result 0\n", 1, 1, W,
         "length-digits", "changes nothing it reads", true},
        {"no expectation", "**POPUPWN C\n", 0, 0, W, "no-expect", "no @expect", false},
        {"a list the validation folder lacks",
         "@set 10 \"1\"\n**VERIFY- VAR 010 IN LIST: PARTS\n@expect result 0\n", 2, 28, W,
         "validation-list", "the list PARTS, but the --validation folder ", false},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        // The script goes in without kHead and kTail. The head would move every line down by five,
        // and the tail would supply the expectation that one case must lack.
        ExpectOneFinding(Check(c.script), c);
    }
}

// The same script reads variable 7 each time, and only the source that might set it changes: a
// variables file, an events file, or a directive placed before it. A count of 0 means the source
// was taken into account.
TEST(Check, VariablesTheRunLoadsOrTheEventsSetAreNotReadEarly) {
    const std::string script = "**SEND SERIAL_1 VAR 007\n@expect result 0\n";
    // mkdtemp writes the folder's real name over the six X characters, so this must be a writable
    // array and not a pointer to a literal.
    char folder[] = "/tmp/termsim-check-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    CheckOptions vars;
    vars.vars = std::string(folder) + "/vars";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the checker opens it.
    std::ofstream(vars.vars) << "7 from the file\n";
    CheckOptions events;
    events.input = std::string(folder) + "/events";
    std::ofstream(events.input) << "var 7 from an event\n";
    // An events file that sets only variable 8 is the counterexample: the mere presence of events
    // must not silence the warning about variable 7.
    CheckOptions other;
    other.input = std::string(folder) + "/other";
    std::ofstream(other.input) << "var 8 another\n";
    EXPECT_EQ(CheckScriptText(script, "s.tsim", vars).Count(Severity::Warning), 0);
    EXPECT_EQ(CheckScriptText(script, "s.tsim", events).Count(Severity::Warning), 0);
    EXPECT_EQ(CheckScriptText(script, "s.tsim", other).Count(Severity::Warning), 1);
    // A copy sets its second variable; after @fail the script has said what
    // a read gives. Neither covers a variable it does not name.
    EXPECT_EQ(CheckScriptText("@copy 3 7\n" + script, "s.tsim", {}).Count(Severity::Warning), 0);
    // With the numbers swapped the copy sets variable 3, so 7 is still unset and one warning
    // remains. The copy from 3 to 7 above gives none although 3 is unset too, so a copy from an
    // unset variable is not itself warned about.
    EXPECT_EQ(CheckScriptText("@copy 7 3\n" + script, "s.tsim", {}).Count(Severity::Warning), 1);
    EXPECT_EQ(CheckScriptText("@fail var 7 read=failed\n" + script, "s.tsim", {})
                  .Count(Severity::Warning),
              0);
    // A failed EXPECT does not leave the test, so the folder is removed even when one of the
    // counts is wrong.
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// VERIFY- of a list that the run's folder lacks: a warning at the name.
TEST(Check, AVerifyOfAListTheValidationFolderLacksIsAWarning) {
    char folder[] = "/tmp/termsim-check-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Only ITEMS exists in the folder, so of the two VERIFY- records in the script the first is
    // satisfied and the second, which names PARTS, is the one reported.
    std::ofstream(std::string(folder) + "/ITEMS") << "4711\n";
    CheckOptions options;
    options.validation = folder;
    const std::string script =
        "@set 10 \"1\"\n**VERIFY- VAR 010 IN LIST: ITEMS\n"
        "@record VERIFY- var=10 file=PARTS\n@expect result 0\n";
    FileDiagnostics file = CheckScriptText(script, "s.tsim", options);
    ASSERT_EQ(file.diagnostics.size(), 1u) << Listing(file);
    EXPECT_EQ(file.diagnostics[0].line, 3);
    // In a laid-out record the finding points at the start of file=PARTS, key included. In a **
    // record it points at the list's name itself, as the column 28 of the earlier PARTS case
    // shows.
    EXPECT_EQ(file.diagnostics[0].column + 1, 24) << "at file=PARTS";
    EXPECT_NE(file.diagnostics[0].message.find("the --validation folder " + std::string(folder) +
                                               " has no list PARTS"),
              std::string::npos)
        << Listing(file);
    // Without a folder, every VERIFY- is told.
    EXPECT_EQ(CheckScriptText(script, "s.tsim", {}).Count(Severity::Warning), 2);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// A record that shows a box on purpose, the box expected right after it,
// is no error of its record, by its rule or by the dry run; another box
// than the one it shows is, with a note of what the script expects.
TEST(Check, ABoxTheScriptExpectsOfItsRecordIsNoError) {
    // Both ways of finding a box must agree on when it is expected, so every script is checked
    // once with the dry run and once by the rules alone.
    for (bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "rules alone");
        // Counters may be 0-7 or 100-107. The values 8 and 99 lie just outside, and the two
        // commands answer with different boxes.
        const std::pair<std::string, std::string> boxes[] = {
            {"**DICOUNT I COUNTER 008\n", "D2"},
            {"@record DI_RATE option=S counter=99 var=41\n", "DB"}};
        for (const auto& [record, box] : boxes) {
            FileDiagnostics expected =
                Check(record + "@expect box " + box + "\n@expect result 0\n", dryRun);
            // Only errors are counted, so a warning on these short scripts would not fail the
            // test.
            EXPECT_EQ(expected.Count(Severity::Error), 0) << Listing(expected);
            // Here the box comes after another @expect and is still matched to the record. It is
            // D5, which neither record shows, so the error stays and gains a note at the third
            // line, where the box is expected.
            FileDiagnostics other = Check(record + "@expect result 0\n@expect box D5\n", dryRun);
            ASSERT_EQ(other.Count(Severity::Error), 1) << Listing(other);
            ASSERT_EQ(other.diagnostics[0].notes.size(), 1u) << Listing(other);
            EXPECT_EQ(other.diagnostics[0].notes[0].line, 3);
            EXPECT_EQ(other.diagnostics[0].notes[0].message, "the script expects box D5 here");
        }
        // The expectation belongs to the record before it.
        FileDiagnostics later =
            Check("**DICOUNT I COUNTER 008\n@event 0\n@expect box D2\n", dryRun);
        // D2 is the very box this record shows, yet the error remains: the @event between them
        // separates the expectation from the record, which a further @expect does not do.
        EXPECT_EQ(later.Count(Severity::Error), 1) << Listing(later);
    }
}

// The scripts are read from the source tree with default options, so no validation folder is
// given. Warnings are allowed, because only errors are counted.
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
    // The check has to come before the host runs anything, since the test is about what the dry
    // run leaves behind. ASSERT stops here if the script itself was at fault.
    ASSERT_EQ(Check(script).Count(Severity::Error), 0);
    test::Host host;
    host.terminal->setVariable(30, "1");
    // CHKUNIQ gives 1 for a value it has not seen and 0 for one it has. Had the dry run touched
    // this process, "1" would already be in list 1 and this first call would give 0. The second
    // call shows that the list does remember.
    EXPECT_EQ(host.run("25CHKUNIQ V   030         1"), 1);
    EXPECT_EQ(host.run("25CHKUNIQ V   030         1"), 0);
}

// Without the dry run, what it used to find alone is found all the same.
TEST(Check, WithoutTheDryRunTheBoxesAreFoundByTheirRules) {
    for (const char* record :
         {"**DICOUNT I COUNTER 008\n", "@record DI_RATE option=S counter=99 var=41\n"}) {
        FileDiagnostics without = Check(std::string(record) + "@expect result 0\n", false);
        ASSERT_EQ(without.Count(Severity::Error), 1) << Listing(without);
        // The rule name shows that the error comes from the counter's range and not from a box
        // seen in a run. The error must also be the first finding listed.
        EXPECT_EQ(without.diagnostics.front().rule, "number-range");
    }
}

TEST(Check, FindingsReadAsCompilersWriteThem) {
    // 34 characters follow the digits 51. The module asks for more than there is and loses
    // nothing, so this is a warning, unlike the case of too few below.
    FileDiagnostics file = Check(
        "@expect var 1 \"\"\n**SET SERIAL_1 BAUD_9700\n51READ S SERIAL_1 VAR 001 LENGTH 040\n");
    EXPECT_EQ(Listing(file),
              "s.tsim:2:16: warning: \"BAUD_9700\" is no keyword of SET, and the module passes "
              "over it; did you mean BAUD_9600? [near-keyword]\n"
              "**SET SERIAL_1 BAUD_9700\n"
              "               ^~~~~~~~~\n"
              "               BAUD_9600\n"
              "s.tsim:3:1: warning: the length digits say 51 but 34 characters follow them; the "
              "module takes 51, which changes nothing it reads [length-digits]\n"
              "51READ S SERIAL_1 VAR 001 LENGTH 040\n"
              "^~\n"
              "34\n");
    // With 30 the module drops the last four of the 34 characters, " 040", and the LENGTH keyword
    // loses its value. The same rule is therefore an error here, with a note at the field that was
    // cut.
    FileDiagnostics cut = Check("@expect var 1 \"\"\n30READ S SERIAL_1 VAR 001 LENGTH 040\n");
    EXPECT_EQ(Listing(cut),
              "s.tsim:2:1: error: the length digits say 30 but 34 characters follow them; the "
              "module takes 30 [length-digits]\n"
              "30READ S SERIAL_1 VAR 001 LENGTH 040\n"
              "^~\n"
              "34\n"
              "s.tsim:2:27: note: field length: the module reads \"LENGTH\" where the record "
              "holds \"LENGTH 040\"\n"
              "30READ S SERIAL_1 VAR 001 LENGTH 040\n"
              "                          ^~~~~~~~~~\n");
    // The counts 2 and 1 cover the plural and the singular form in one line.
    std::ostringstream summary;
    WriteSummary(2, 1, summary);
    EXPECT_EQ(summary.str(), "2 errors, 1 warning\n");
    std::ostringstream colored;
    // The same findings again with colour on. In the escape codes 1 is bold and 35 is magenta, and
    // 0 ends the colouring, so it does not run on into the message.
    WriteDiagnostics(file, colored, true);
    EXPECT_NE(colored.str().find("\033[1;35mwarning:\033[0m"), std::string::npos);
    EXPECT_NE(colored.str().find("[\033[1;35mnear-keyword\033[0m]"), std::string::npos);
    std::ostringstream json;
    WriteDiagnosticsJson({cut}, json);
    nlohmann::json document = nlohmann::json::parse(json.str());
    const nlohmann::json& d = document["files"][0]["diagnostics"][0];
    EXPECT_EQ(d["rule"], "length-digits");
    // JSON columns count from 1 as in the listing, and end_column is the last column covered, not
    // the one after it: the two digits "30" span 1 to 2.
    EXPECT_EQ(d["column"], 1);
    EXPECT_EQ(d["end_column"], 2);
    EXPECT_EQ(
        d["fix"][0],
        nlohmann::json({{"line", 2}, {"column", 1}, {"end_column", 2}, {"replacement", "34"}}));
    EXPECT_EQ(d["notes"][0]["column"], 27);
    // "LENGTH 040" is ten characters from column 27, so its last one is column 36.
    EXPECT_EQ(d["notes"][0]["end_column"], 36);
    EXPECT_EQ(document["errors"], 1);
    // The note attached to the error is counted neither as an error nor as a warning.
    EXPECT_EQ(document["warnings"], 0);
}

// Control bytes of a script never reach the terminal raw; the caret still
// stands under the column concerned.
TEST(Check, ControlBytesAreShownEscaped) {
    // The blank after \x1b ends the escape in this literal; a hexadecimal digit there would be
    // read as part of it. The byte is column 11 of the script and stays so in the listing, while
    // the caret line is four wide to cover the printed \x1B.
    FileDiagnostics file = Check("**POPUPWN \x1b X\n@expect result 0\n");
    EXPECT_EQ(Listing(file),
              "s.tsim:1:11: warning: field option holds \"\\x1B\", none of C, R (any other "
              "letter: nothing) [no-effect]\n"
              "**POPUPWN \\x1B X\n"
              "          ^~~~\n");
}

// auto colours a terminal, unless NO_COLOR is set (to anything but
// nothing) or the terminal is a dumb one; always and never are as said.
TEST(Color, AutoColoursATerminalUnlessNoColorOrADumbOne) {
    // A pseudo-terminal gives the test a real terminal even when its own output goes to a file.
    // O_NOCTTY keeps it from becoming the controlling terminal of the process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt must both succeed before the other side, named by ptsname, can be
    // opened.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // TERM and NO_COLOR are set to known values first, so the results do not depend on the
    // environment the tests are started from.
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    EXPECT_TRUE(UseColor(ColorChoice::Auto, terminal));
    EXPECT_FALSE(UseColor(ColorChoice::Auto, pipeEnds[1]));
    EXPECT_TRUE(UseColor(ColorChoice::Always, pipeEnds[1]));
    EXPECT_FALSE(UseColor(ColorChoice::Never, terminal));
    // An empty NO_COLOR counts as unset, so Auto still colours the terminal.
    setenv("NO_COLOR", "", 1);
    EXPECT_TRUE(UseColor(ColorChoice::Auto, terminal));
    setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(UseColor(ColorChoice::Auto, terminal));
    EXPECT_TRUE(UseColor(ColorChoice::Always, terminal));
    // NO_COLOR has to go before TERM becomes dumb, or it alone would explain the missing colour in
    // the last check.
    unsetenv("NO_COLOR");
    setenv("TERM", "dumb", 1);
    EXPECT_FALSE(UseColor(ColorChoice::Auto, terminal));
    // The master side stays open until all checks are done, because closing it hangs up the
    // terminal side.
    for (int fd : {master, terminal, pipeEnds[0], pipeEnds[1]})
        close(fd);
}

}  // namespace
}  // namespace termsim
