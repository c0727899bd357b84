// termsim test as a user runs it: a suite with a hang, a failure and a
// crash among passing scripts, run several at once; choosing scripts with
// --filter and --shard; the JUnit report checked against junit.xsd.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

    struct Usage {
        std::vector<std::string> args;
        std::string message;
    };
    const Usage usages[] = {
        {{"suite", "--filter", "nothing*"}, "termsim test: no script under suite matches --filter"},
        {{"suite/a/one.tsim", "missing"}, "termsim test: missing: no such file or folder"},
        {{"suite", "--shard", "3/2"}, "--shard takes K/N with 1 <= K <= N, not 3/2"},
        {{"suite", "-j", "0"}, "-j"},
        {{"suite", "--timeout", "0"}, "--timeout"},
        {{"suite/b"}, ""},
        {{"suite", "--junit", "no/such/folder/report.xml"},
         "termsim test: no/such/folder/report.xml: cannot write JUnit report: no folder "},
        {{"suite", "--junit", "suite"}, "termsim test: suite: cannot write JUnit report: it is a "},
    };
    Write("suite/b/notes.txt", "");
    fs::remove(fs::path(dir_) / "suite/b/three.tsim");
    for (const Usage& usage : usages) {
        Outcome run = Run(usage.args);
        EXPECT_EQ(run.status, 2) << usage.args[0] << " " << run.err;
        EXPECT_NE(run.err.find(usage.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << usage.args[0] << ": no script runs";
    }
    EXPECT_NE(Run({"suite/b"}).err.find("no NAME.tsim script under suite/b"), std::string::npos);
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
