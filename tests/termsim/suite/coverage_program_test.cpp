// termsim --coverage as a user runs it: the tracefile of one run, of a run
// that does not pass, of a suite whose scripts pass, fail, hang and crash,
// and the examples' coverage rendered by genhtml.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/text_files.h"
#include "termsim/program.h"

namespace {

using termcmd::testing::Lines;
using termcmd::testing::Slurp;

namespace fs = std::filesystem;

using Outcome = termcmd::testing::ProgramOutcome;

// The tracefile's record of one script: from its SF line to end_of_record.
std::vector<std::string> RecordOf(const std::string& tracefile, const std::string& script) {
    std::vector<std::string> record;
    bool in = false;
    for (const std::string& line : Lines(tracefile)) {
        if (line == "SF:" + script) in = true;
        if (!in) continue;
        record.push_back(line);
        if (line == "end_of_record") break;
    }
    return record;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Line 1 a comment, 4 blank; the loop of lines 5 to 8 runs three times,
// until the event at 1 s sets variable 1 to 5; the @on of line 10 never
// jumps, so lines 12 and 13 never run.
const char* const kLoop =
    "# waits until variable 1 is no longer below variable 12\n"
    "@set 1 1\n"
    "@set 12 3\n"
    "\n"
    "@label again\n"
    "**V_DELAY 00040\n"
    "31CMP_INT   001  LT   012       S\n"
    "@on 1 goto again\n"
    "@expect var 1 \"5\"\n"
    "@on 7 goto never\n"
    "@goto end\n"
    "@label never\n"
    "@expect result 7\n"
    "@label end\n";
const char* const kLoopEvents = "wait 1s\nvar 1 5\n";

class CoverageProgramTest : public termcmd::testing::FolderTest {
  protected:
    // Runs termsim with the arguments in the test's folder, with the
    // folder's tmp as TMPDIR.
    Outcome Run(const std::vector<std::string>& args) {
        fs::create_directories(Path("tmp"));
        return FolderTest::Run(args, {-1, 0, {}, {{"TMPDIR", Path("tmp")}}});
    }
};

TEST_F(CoverageProgramTest, ARunCountsEachLineAndEachWayOfEveryOn) {
    Write("loop.tsim", kLoop);
    Write("loop.events", kLoopEvents);
    Outcome plain = Run({"loop.tsim", "--input", "loop.events"});
    Outcome covered = Run({"loop.tsim", "--input", "loop.events", "--coverage", "loop.info"});
    EXPECT_EQ(covered.status, 0) << covered.out << covered.err;
    EXPECT_EQ(covered.out, plain.out);
    EXPECT_EQ(covered.err, "coverage: records 2/2, branches 3/4, directives 8/10\n");

    std::vector<std::string> record = RecordOf(Slurp(Path("loop.info")), Path("loop.tsim"));
    ASSERT_FALSE(record.empty()) << Slurp(Path("loop.info"));
    EXPECT_EQ(record.back(), "end_of_record");
    for (const char* line : {
             "DA:2,1",        "DA:3,1",                   // run once
             "DA:5,3",        "DA:6,3",        "DA:7,3",  // the loop: its label and records
             "DA:8,3",                                    // and its @on
             "DA:9,1",        "DA:11,1",                  // after the loop
             "DA:12,0",       "DA:13,0",                  // jumped over
             "DA:14,1",                                   // the label at the end, reached once
             "BRDA:8,0,0,2",  "BRDA:8,0,1,1",             // jumped back twice, fell through once
             "BRDA:10,0,0,0", "BRDA:10,0,1,1",            // never jumped
             "FN:5,again",    "FNDA:3,again",  "FNDA:0,never", "FNDA:1,end", "LF:12",
             "LH:10",         "BRF:4",         "BRH:3",        "FNF:3",      "FNH:2",
         })
        EXPECT_TRUE(Has(record, line)) << line;
    // The comment and the blank line are no lines.
    EXPECT_FALSE(Has(record, "DA:1,0") || Has(record, "DA:4,0"));
}

TEST_F(CoverageProgramTest, ARunThatDoesNotPassStillWritesItsCoverage) {
    struct Case {
        const char* script;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> lines;  // in the tracefile
    } cases[] = {
        // An expectation fails: every line still counted.
        {"@set 1 A\n@expect var 1 \"B\"\n@set 2 B\n", {}, 1, {"DA:2,1", "DA:3,1"}},
        // The loop guard: the record began five times; its sixth did not.
        {"@label top\n**V_DELAY 00001\n@goto top\n@stop\n",
         {"--max-records", "5"},
         1,
         {"DA:1,5", "DA:2,5", "DA:3,5", "DA:4,0"}},
        // Waiting for input: the record that waits began, the line after it
        // never ran.
        {"@set 1 A\n**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=000 VAR=010\n@set 2 B\n",
         {},
         1,
         {"DA:1,1", "DA:2,1", "DA:3,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Write("run.tsim", c.script);
        fs::remove(Path("run.info"));
        std::vector<std::string> args{"run.tsim", "--coverage", "run.info"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        std::vector<std::string> record = RecordOf(Slurp(Path("run.info")), Path("run.tsim"));
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Has(record, line)) << line << "\n" << Slurp(Path("run.info"));
    }
}

TEST_F(CoverageProgramTest, AFileThatCannotBeWrittenIsRefusedBeforeTheRun) {
    Write("s.tsim", "@set 1 A\n");
    Write("line\nend.tsim", "@set 1 A\n");
    Write("folder/keep", "");
    struct Case {
        std::string script;
        const char* path;
        std::string err;
    } cases[] = {
        {"s.tsim", "missing/s.info", "missing/s.info: cannot write coverage: no folder missing\n"},
        {"s.tsim", "folder", "folder: cannot write coverage: it is a folder, not a regular file\n"},
        {"line\nend.tsim", "s.info",
         "line\\nend.tsim: a tracefile cannot name this script: its path holds a line end\n"},
    };
    for (const Case& c : cases) {
        Outcome run = Run({c.script, "--coverage", c.path});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");  // the script never ran
    }
}

// /proc is a folder, but no file can be made in it, by root either.
TEST_F(CoverageProgramTest, AFileThatCannotBeWrittenAtTheEndMakesTheExitStatus2) {
    Write("s.tsim", "@set 1 A\n");
    Outcome run = Run({"s.tsim", "--coverage", "/proc/termsim.info"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("termsim: /proc/termsim.info: cannot write coverage: ", 0), 0u)
        << run.err;
    EXPECT_NE(run.out.find("\npassed at 0.000s"), std::string::npos) << run.out;  // the end too
}

// Each script's own run writes its lines: a hang's up to the record it was
// ended in (SIGTERM ends a run as any run ends), a crash's none, so that
// script is there with no hits; a failed script is judged by its own
// outcome, not by the coverage summary its run wrote; a script's own
// --coverage gives way to the suite's.
TEST_F(CoverageProgramTest, ASuiteAddsUpTheRunsOfItsScripts) {
    Write("loop/loop.tsim", kLoop);
    Write("loop/loop.events", kLoopEvents);
    Write("hang/hang.tsim", "@set 1 A\n**V_DELAY 06000\n@set 2 B\n");
    Write("hang/args", "--clock real\n");
    Write("crash.tsim", "@set 1 A\n**SET SERIAL_1 BAUD_9600\n");
    Write("crash.args", std::string("--module ") + TERMSIM_CRASH_MODULE + "\n");
    Write("waits.tsim", "@set 1 A\n**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=000 VAR=010\n");
    Write("waits.args", "--coverage own.info\n");  // gives way to the suite's

    Outcome run = Run({"test", ".", "--timeout", "2", "--coverage", "all.info",
                       "--output-on-failure", "--junit", "report.xml"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "coverage: records 4/5, branches 3/4, directives 10/14\n");
    EXPECT_EQ(run.out.find("coverage: "), std::string::npos) << run.out;
    EXPECT_EQ(Slurp(Path("report.xml")).find("coverage: "), std::string::npos);
    EXPECT_NE(run.out.find("FAIL   waits.tsim  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  waits.tsim:2: waiting for input at 1005.000s"), std::string::npos)
        << run.out;

    std::string all = Slurp(Path("all.info"));
    struct Expected {
        const char* script;
        std::vector<std::string> lines;
    } expected[] = {
        {"loop/loop.tsim", {"DA:6,3", "BRDA:8,0,0,2", "BRDA:10,0,0,0", "DA:12,0"}},
        {"hang/hang.tsim", {"DA:1,1", "DA:2,1", "DA:3,0"}},
        {"crash.tsim", {"DA:1,0", "DA:2,0", "LH:0"}},
        {"waits.tsim", {"DA:1,1", "DA:2,1"}},
    };
    for (const Expected& e : expected) {
        std::vector<std::string> record = RecordOf(all, Path(e.script));
        for (const std::string& line : e.lines)
            EXPECT_TRUE(Has(record, line)) << e.script << ": " << line << "\n" << all;
    }
    EXPECT_FALSE(fs::exists(Path("own.info")));
    // A script that no tracefile can name fails, and the suite's file stays
    // one that lcov reads: no line of it is a piece of a name.
    Write("line\nend.tsim", "@set 1 A\n");
    Write("lines.tsim", "@set 1 A\n");
    run = Run({"test", "--filter", "line*", "--coverage", "end.info"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("line\\nend.tsim: a tracefile cannot name this script"),
              std::string::npos)
        << run.out;
    std::string end = Slurp(Path("end.info"));
    EXPECT_NE(end.find("SF:" + Path("lines.tsim") + "\n"), std::string::npos) << end;
    EXPECT_EQ(end.find("end.tsim"), std::string::npos) << end;
    // The children's own files are gone with their folder.
    EXPECT_TRUE(fs::is_empty(Path("tmp")));
}

// A suite that a signal stops writes no coverage, as it writes no report,
// and leaves no temporary folder behind.
TEST_F(CoverageProgramTest, ASuiteStoppedByASignalLeavesNoFolderBehind) {
    Write("hang/hang.tsim", "**V_DELAY 06000\n");
    Write("hang/args", "--clock real\n");
    fs::create_directories(Path("tmp"));
    std::string command = "cd '" + dir_ + "' && TMPDIR='" + Path("tmp") +
                          "' timeout -s TERM 1 '" TERMSIM_PROGRAM
                          "' test . --coverage all.info >.out 2>.err </dev/null";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 124) << Slurp(Path(".out")) << Slurp(Path(".err"));
    EXPECT_FALSE(fs::exists(Path("all.info")));
    EXPECT_TRUE(fs::is_empty(Path("tmp")));
}

TEST_F(CoverageProgramTest, GenhtmlRendersTheCoverageOfTheExamples) {
    Outcome run = Run({"test", TERMCMD_EXAMPLES, "--coverage", "examples.info"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string tracefile = Slurp(Path("examples.info"));
    // The manual (and so the man page) shows this suite's summary.
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(Slurp(TERMCMD_EXAMPLES + std::string("/../docs/manual.md")).find("\n" + run.err),
              std::string::npos)
        << "docs/manual.md does not show " << run.err;
    for (const char* example : {"counter-station", "goods-receiving", "serial-exchange",
                                "stock-count", "variable-faults"}) {
        fs::path script = fs::path(TERMCMD_EXAMPLES) / example / (std::string(example) + ".tsim");
        EXPECT_FALSE(RecordOf(tracefile, fs::absolute(script).lexically_normal().string()).empty())
            << example << "\n"
            << tracefile;
    }
    std::string command = "cd '" + dir_ +
                          "' && '" GENHTML_PROGRAM
                          "' --branch-coverage --quiet -o html examples.info >genhtml.log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << Slurp(Path("genhtml.log"));
    EXPECT_TRUE(fs::is_regular_file(Path("html/index.html")));
}

}  // namespace
