// termsim test as a user runs it: a suite with a hang, a failure and a
// crash among passing scripts, run several at once; choosing scripts with
// --filter and --shard; the JUnit report checked against junit.xsd.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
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
using termcmd::testing::ProgramRun;

// The lines that start with `start`.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(text))
        if (line.compare(0, start.size(), start) == 0) found.push_back(line);
    return found;
}

// xmllint's verdict on the file against the report's schema.
bool Validates(const std::string& file, std::string& why) {
    std::string log = fs::path(file).parent_path() / ".xmllint.log";
    std::string command =
        "xmllint --noout --schema '" TERMSIM_JUNIT_XSD "' '" + file + "' >'" + log + "' 2>&1";
    int status = std::system(command.c_str());
    why = Slurp(log);
    return status == 0;
}

// Whether some process runs in the folder.
bool SomeProcessIn(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
        if (!error && cwd == folder) return true;
    }
    return false;
}

class SuiteProgramTest : public termcmd::testing::FolderTest {
  protected:
    // Runs termsim test with the arguments in the test's folder.
    Outcome Run(std::vector<std::string> args) {
        args.insert(args.begin(), "test");
        return FolderTest::Run(args);
    }
};

TEST_F(SuiteProgramTest, AHangAndAFailureAmongTenRunInTheTimeOfTheSlowest) {
    // Eight scripts that pass, each after a second of real time, in the
    // three conventions: a folder of its own with args, a loose script
    // with NAME.args, a loose script with NAME.events beside it.
    const std::string oneSecond = "**V_DELAY 00100\n@expect result 0\n";
    for (int i = 1; i <= 3; ++i) {
        std::string name = "own" + std::to_string(i);
        Write(name + "/" + name + ".tsim", oneSecond);
        Write(name + "/args", "--clock real --display narrow\n");
    }
    for (int i = 1; i <= 4; ++i) {
        Write("loose/pass" + std::to_string(i) + ".tsim", oneSecond);
        Write("loose/pass" + std::to_string(i) + ".args", "--clock real\n");
    }
    Write("keys.tsim", oneSecond + "@expect var 1 \"x\"\n");
    Write("keys.events", "var 1 x\n");
    Write("keys.args", "--clock real\n");
    Write("fail.tsim", "@set 1 \"A\"\n@expect var 1 \"B\"\n@expect var 1 \"A\"\n");
    Write("hang/hang.tsim", "# a minute of real time\n**V_DELAY 06000\n");
    Write("hang/args", "--clock real\n");

    const double limit = 3;
    Outcome run = Run({"-j", "4", "--timeout", "3", "--junit", "report.xml", "."});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(LinesStarting(run.out, "PASS ").size(), 8u) << run.out;
    std::vector<std::string> hang = LinesStarting(run.out, "HANG   hang/hang.tsim  ");
    ASSERT_EQ(hang.size(), 1u) << run.out;
    EXPECT_NE(
        hang[0].find("  hang/hang.tsim:2: still running after the 3 s limit, past line 2; killed"),
        std::string::npos)
        << hang[0];
    EXPECT_EQ(LinesStarting(run.out, "FAIL   fail.tsim  ").size(), 1u);
    EXPECT_NE(run.out.find("  fail.tsim:2: @expect var 1 \"B\": expected \"B\", actual \"A\"\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Lines(run.out).back(), "8 passed, 2 failed");
    // Serially the scripts would take eleven seconds; four at a time, the
    // hang's limit is the longest.
    EXPECT_GE(run.seconds, limit);
    EXPECT_LT(run.seconds, limit + 4.5);

    std::string why;
    EXPECT_TRUE(Validates(dir_ + "/report.xml", why)) << why;
    std::string report = Slurp(dir_ + "/report.xml");
    EXPECT_NE(report.find("tests=\"10\" failures=\"2\" errors=\"0\""), std::string::npos);
    EXPECT_NE(report.find("<testcase classname=\"hang\" name=\"hang\""), std::string::npos);
    EXPECT_NE(report.find("message=\"hang/hang.tsim:2: still running after the 3 s limit, "
                          "past line 2; killed\" type=\"HANG\""),
              std::string::npos);
    EXPECT_NE(report.find("message=\"fail.tsim:2: @expect var 1 &quot;B&quot;: expected "
                          "&quot;B&quot;, actual &quot;A&quot;\" type=\"FAIL\""),
              std::string::npos);
    // The failure's transcript is its system-out.
    EXPECT_NE(report.find("<system-out>termsim fail.tsim\n"), std::string::npos);
    EXPECT_NE(report.find("line 2: @expect var 1 \"B\"  FAILED\n"), std::string::npos);
    EXPECT_EQ(fs::directory_iterator(dir_) == fs::directory_iterator(), false);
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find("report.xml."), std::string::npos)
            << "a temporary left behind: " << entry.path();
}

TEST_F(SuiteProgramTest, ACrashIsReportedAndTheOthersStillRun) {
    Write("crash.tsim", "@set 1 \"A\"\n**SET SERIAL_1 BAUD_9600\n");
    Write("crash.args", std::string("--module ") + TERMSIM_CRASH_MODULE + "\n");
    Write("fine.tsim", "@set 1 \"\\xE9<&>\"\n@expect var 1 \"\\xE9<&>\"\n");
    Write("fail.tsim", "@set 1 \"A\"\n@expect var 1 \"B\"\n");
    Write("-dash.tsim", "@stop\n");  // not to be taken for an option
    Outcome run = Run({"--junit", "report.xml", "--output-on-failure"});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> crash = LinesStarting(run.out, "CRASH  crash.tsim  ");
    ASSERT_EQ(crash.size(), 1u) << run.out;
    // The steps that ended before the crash reached the suite.
    EXPECT_NE(crash[0].find("  crash.tsim:1: ended by signal 6 (Aborted), past line 1"),
              std::string::npos)
        << crash[0];
    EXPECT_EQ(LinesStarting(run.out, "PASS   fine.tsim  ").size(), 1u) << run.out;
    EXPECT_EQ(LinesStarting(run.out, "PASS   -dash.tsim  ").size(), 1u) << run.out;
    // --output-on-failure: the failed script's transcript, indented.
    EXPECT_EQ(LinesStarting(run.out, "    line 2: @expect var 1 \"B\"  FAILED").size(), 1u)
        << run.out;
    EXPECT_EQ(LinesStarting(run.out, "    line 1: @set 1 \"\\xE9").size(), 0u) << run.out;
    EXPECT_EQ(Lines(run.out).back(), "2 passed, 2 failed");

    std::string why;
    EXPECT_TRUE(Validates(dir_ + "/report.xml", why)) << why;
    std::string report = Slurp(dir_ + "/report.xml");
    EXPECT_NE(report.find("tests=\"4\" failures=\"1\" errors=\"1\""), std::string::npos);
    EXPECT_NE(report.find("<error message=\"crash.tsim:1: ended by signal 6"), std::string::npos);
}

// Each script the suite runs gets the signal and ends as a run ends: its
// variables are saved before the suite ends by that signal.
TEST_F(SuiteProgramTest, ASignalToTheSuiteEndsTheScriptsItRuns) {
    Write("hang/hang.tsim", "@set 5 \"kept\"\n**V_DELAY 06000\n");
    Write("hang/args", "--clock real --save-vars saved.vars\n");
    std::string folder = dir_;
    char* argv[] = {const_cast<char*>(TERMSIM_PROGRAM), const_cast<char*>("test"), folder.data(),
                    nullptr};
    const fs::path where = fs::path(dir_) / "hang";
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(where / "saved.vars");
        // A signal this process ignores (a background job's SIGINT, SIGQUIT)
        // would be ignored by the suite too.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t suite = 0;
        ASSERT_EQ(posix_spawn(&suite, TERMSIM_PROGRAM, nullptr, &attr, argv, environ), 0);
        posix_spawnattr_destroy(&attr);
        for (int i = 0; i < 200 && !SomeProcessIn(where); ++i)
            usleep(10000);
        ASSERT_TRUE(SomeProcessIn(where)) << "the script never started";
        usleep(200000);  // for the script to reach its wait
        kill(suite, signal);
        int status = 0;
        waitpid(suite, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(SomeProcessIn(where)) << "the script outlived the suite";
        EXPECT_EQ(Slurp((where / "saved.vars").string()), "5 kept\n");
    }
}

TEST_F(SuiteProgramTest, FilterAndShardChooseTheScripts) {
    const std::vector<std::string> all = {"a/one.tsim", "a/two.tsim", "b/three.tsim", "four.tsim",
                                          "five.tsim"};
    for (const std::string& name : all)
        Write("suite/" + name, "@set 1 \"A\"\n@expect var 1 \"A\"\n");
    auto ran = [](const Outcome& run) {
        std::set<std::string> names;
        for (const std::string& line : LinesStarting(run.out, "PASS   "))
            names.insert(line.substr(7, line.find("  ", 7) - 7));
        return names;
    };
    auto shown = [](std::vector<std::string> names) {
        std::set<std::string> paths;
        for (const std::string& name : names)
            paths.insert("suite/" + name);
        return paths;
    };
    Outcome filtered = Run({"suite", "--filter", "a/*", "--filter", "five.tsim"});
    EXPECT_EQ(filtered.status, 0);
    EXPECT_EQ(ran(filtered), shown({"a/one.tsim", "a/two.tsim", "five.tsim"}));
    EXPECT_EQ(Lines(filtered.out).back(), "3 passed, 0 failed");

    // Sorted: a/one a/two b/three five four.
    Outcome first = Run({"--shard", "1/2", "suite"});
    Outcome second = Run({"--shard", "2/2", "suite"});
    EXPECT_EQ(ran(first), shown({"a/one.tsim", "b/three.tsim", "four.tsim"}));
    EXPECT_EQ(ran(second), shown({"a/two.tsim", "five.tsim"}));
    // The filter chooses first (five four), then the shard.
    Outcome both = Run({"--shard", "1/2", "--filter", "f*", "suite"});
    EXPECT_EQ(ran(both), shown({"five.tsim"}));

    // Usage and input errors exit 2; no script to run, 5.
    struct Usage {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Usage usages[] = {
        {{"suite", "--filter", "nothing*"},
         5,
         "termsim test: no script under suite matches --filter"},
        {{"suite/b"}, 5, "termsim test: no NAME.tsim script under suite/b"},
        {{"suite/a/one.tsim", "missing"}, 2, "termsim test: missing: no such file or folder"},
        {{"suite", "--shard", "3/2"}, 2, "--shard takes K/N with 1 <= K <= N, not 3/2"},
        {{"suite", "-j", "0"}, 2, "-j"},
        {{"suite", "--timeout", "0"}, 2, "--timeout"},
        {{"suite", "-v", "-q"}, 2, "-v and -q exclude each other"},
        {{"suite", "--color", "sometimes"}, 2, "--color"},
        {{"suite", "--junit", "no/such/folder/report.xml"},
         2,
         "termsim test: no/such/folder/report.xml: cannot write JUnit report: no folder "},
        {{"suite", "--junit", "suite"},
         2,
         "termsim test: suite: cannot write JUnit report: it is a "},
    };
    Write("suite/b/notes.txt", "");
    fs::remove(fs::path(dir_) / "suite/b/three.tsim");
    for (const Usage& usage : usages) {
        Outcome run = Run(usage.args);
        EXPECT_EQ(run.status, usage.status) << usage.args[0] << " " << run.err;
        EXPECT_NE(run.err.find(usage.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << usage.args[0] << ": no script runs";
    }
}

// A pass, a failure, a hang and a script that the check refuses, on a
// terminal: each line with its place among the four as it ends, in
// colour, then the list of all that did not pass in the suite's order,
// the time and the closing line; the JUnit report tells the failures
// (FAIL, HANG) from the script that never ran (an error).
TEST_F(SuiteProgramTest, OnATerminalTheSuiteShowsItsProgressAndListsWhatDidNotPass) {
    Write("a-pass.tsim", "@set 1 \"A\"\n@expect var 1 \"A\"\n");
    Write("b-fail.tsim", "@set 1 \"A\"\n@expect var 1 \"B\"\n");
    Write("c-hang.tsim", "**V_DELAY 06000\n");
    Write("c-hang.args", "--clock real\n");
    Write("d-refused.tsim", "**BOGUS\n@expect result 0\n");
    const ProgramRun terminal{-1, 0, {}, {{"TERM", "xterm"}, {"NO_COLOR", ""}}};
    Outcome run = RunOnTerminal({"test", "--timeout", "4", "--junit", "report.xml"}, terminal);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string green = "\033[1;32m", red = "\033[1;31m", reset = "\033[0m";
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 10u) << run.out;
    // The places count the scripts as they end, in whatever order.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i].substr(0, 6), "[" + std::to_string(i + 1) + "/4] ") << lines[i];
    std::set<std::string> ended(lines.begin(), lines.begin() + 4);
    auto endedAs = [&ended](const std::string& start) {
        return std::count_if(ended.begin(), ended.end(), [&start](const std::string& line) {
            return line.compare(6, start.size(), start) == 0;
        });
    };
    EXPECT_EQ(endedAs(green + "PASS" + reset + "   a-pass.tsim  "), 1) << run.out;
    EXPECT_EQ(endedAs(red + "FAIL" + reset + "   b-fail.tsim  "), 1) << run.out;
    EXPECT_EQ(endedAs(red + "HANG" + reset + "   c-hang.tsim  "), 1) << run.out;
    EXPECT_EQ(endedAs(red + "ERROR" + reset + "  d-refused.tsim  "), 1) << run.out;
    EXPECT_EQ(lines[4], "3 scripts did not pass:");
    EXPECT_EQ(lines[5], "  " + red + "FAIL" + reset +
                            "   b-fail.tsim:2: @expect var 1 \"B\": expected \"B\", actual \"A\"");
    EXPECT_EQ(lines[6], "  " + red + "HANG" + reset +
                            "   c-hang.tsim:1: still running after the 4 s limit, past line 1; "
                            "killed");
    const std::string refused = "  " + red + "ERROR" + reset + "  d-refused.tsim:1:3: error: ";
    EXPECT_EQ(lines[7].substr(0, refused.size()), refused) << lines[7];
    EXPECT_EQ(lines[8].substr(0, 17), "ran 4 scripts in ") << lines[8];
    EXPECT_EQ(lines[9], red + "1 passed, 3 failed" + reset);

    std::string why;
    EXPECT_TRUE(Validates(dir_ + "/report.xml", why)) << why;
    std::string report = Slurp(dir_ + "/report.xml");
    EXPECT_NE(report.find("tests=\"4\" failures=\"2\" errors=\"1\""), std::string::npos);
    EXPECT_NE(report.find("<failure message=\"b-fail.tsim:2: "), std::string::npos);
    EXPECT_NE(report.find("<failure message=\"c-hang.tsim:1: still running"), std::string::npos);
    EXPECT_NE(report.find("<error message=\"d-refused.tsim:1:3: error: "), std::string::npos);
    EXPECT_NE(report.find("type=\"ERROR\""), std::string::npos);

    // NO_COLOR leaves the colour out; off a terminal, the places too.
    fs::remove(fs::path(dir_) / "c-hang.tsim");
    const ProgramRun noColor{-1, 0, {}, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}};
    Outcome plain = RunOnTerminal({"test"}, noColor);
    EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("] PASS   a-pass.tsim  "), std::string::npos) << plain.out;
    Outcome piped = Run({});
    EXPECT_EQ(LinesStarting(piped.out, "PASS   a-pass.tsim  ").size(), 1u) << piped.out;
    EXPECT_EQ(LinesStarting(piped.out, "[").size(), 0u) << piped.out;
    EXPECT_NE(Run({"--color=always"}).out.find(green + "PASS" + reset), std::string::npos);
}

TEST_F(SuiteProgramTest, ListShowsWhatWouldRunAndRunsNothing) {
    for (const char* name : {"a/one.tsim", "a/two.tsim", "b/three.tsim"})
        Write(name, "@set 1 \"A\"\n@expect var 1 \"A\"\n");
    Write("a/two.args", "--display narrow --save-vars saved.vars\n");
    Outcome list = Run({"--list", "--filter", "a/*"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "a/one.tsim\na/two.tsim\n");
    EXPECT_FALSE(fs::exists(fs::path(dir_) / "a/saved.vars")) << "a script ran";
    Outcome shard = Run({"--list", "-v", "--shard", "2/2"});
    EXPECT_EQ(shard.out,
              "a/two.tsim  termsim two.tsim --display narrow --save-vars saved.vars  (in "
              "./a)\n");
    EXPECT_EQ(Run({"--list", "--filter", "c*"}).status, 5);
}

// -x: after the first script that does not pass, no other starts; those
// not run are skipped in the report.
TEST_F(SuiteProgramTest, FailFastStartsNoScriptAfterTheFirstFailure) {
    Write("a.tsim", "@set 1 \"A\"\n@expect var 1 \"B\"\n");
    for (const char* name : {"b.tsim", "c.tsim"})
        Write(name, "@set 1 \"A\"\n@expect var 1 \"A\"\n");
    Outcome run = Run({"-x", "-j", "1", "--junit", "report.xml"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(LinesStarting(run.out, "FAIL   a.tsim  ").size(), 1u) << run.out;
    EXPECT_EQ(LinesStarting(run.out, "PASS ").size(), 0u) << run.out;
    EXPECT_EQ(LinesStarting(run.out, "ran 1 of 3 scripts in ").size(), 1u) << run.out;
    EXPECT_NE(run.out.find("--fail-fast started no more after the first that did not pass, 2 not "
                           "run\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Lines(run.out).back(), "0 passed, 1 failed");
    std::string why;
    EXPECT_TRUE(Validates(dir_ + "/report.xml", why)) << why;
    std::string report = Slurp(dir_ + "/report.xml");
    EXPECT_NE(report.find("tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"2\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("name=\"c\" time=\"0.000\">\n      <skipped message=\"not run: "),
              std::string::npos)
        << report;
    // Without -x every script runs.
    EXPECT_EQ(Lines(Run({"-j", "1"}).out).back(), "2 passed, 1 failed");
}

// The scripts that did not pass are remembered beside the suite, and
// --rerun-failed runs only them; once they pass, nothing is left to
// remember.
TEST_F(SuiteProgramTest, RerunFailedRunsWhatDidNotPassLastTime) {
    const std::string passes = "@set 1 \"A\"\n@expect var 1 \"A\"\n";
    const std::string fails = "@set 1 \"A\"\n@expect var 1 \"B\"\n";
    Write("suite/pass.tsim", passes);
    Write("suite/sub/fail.tsim", fails);
    Write("suite/other.tsim", fails);
    const fs::path memory = fs::path(dir_) / "suite/.termsim-failed";
    EXPECT_EQ(Run({"suite"}).status, 1);
    EXPECT_EQ(Slurp(memory.string()),
              "# termsim test: the scripts that did not pass when they last ran, for "
              "--rerun-failed\nother.tsim\nsub/fail.tsim\n");
    // A filtered run changes what it ran and keeps the rest.
    Write("suite/other.tsim", passes);
    EXPECT_EQ(Run({"suite", "--filter", "other*"}).status, 0);
    Outcome rerun = Run({"suite", "--rerun-failed"});
    EXPECT_EQ(rerun.status, 1);
    EXPECT_EQ(LinesStarting(rerun.out, "FAIL   suite/sub/fail.tsim  ").size(), 1u) << rerun.out;
    EXPECT_EQ(Lines(rerun.out).back(), "0 passed, 1 failed");
    Write("suite/sub/fail.tsim", passes);
    EXPECT_EQ(Lines(Run({"suite", "--rerun-failed"}).out).back(), "1 passed, 0 failed");
    EXPECT_FALSE(fs::exists(memory));
    Outcome nothing = Run({"suite", "--rerun-failed"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_NE(nothing.err.find("no script under suite is remembered as failed"), std::string::npos)
        << nothing.err;
    EXPECT_EQ(Lines(nothing.out).back(), "0 passed, 0 failed");
    // A suite that passes leaves no file behind.
    EXPECT_EQ(Run({"suite"}).status, 0);
    EXPECT_FALSE(fs::exists(memory));
}

TEST_F(SuiteProgramTest, TheExamplesPassWithAValidReport) {
    Outcome run = Run({TERMCMD_EXAMPLES, "--junit", "examples.xml"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    size_t examples = 0;
    for (const auto& entry : fs::directory_iterator(TERMCMD_EXAMPLES))
        examples += fs::exists(entry.path() / (entry.path().filename().string() + ".tsim"));
    EXPECT_GT(examples, 0u);
    EXPECT_EQ(Lines(run.out).back(), std::to_string(examples) + " passed, 0 failed");
    std::string why;
    EXPECT_TRUE(Validates(dir_ + "/examples.xml", why)) << why;
}

}  // namespace
