// termsim test at scale: many verbose scripts in little memory, a suite
// killed with its scripts running, more scripts at once than there are
// file descriptors, a trace longer than a report keeps, and a coverage
// tracefile larger than an input file may be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/text_files.h"
#include "termsim/program.h"

namespace {

using termcmd::testing::Lines;
using termcmd::testing::Slurp;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Outcome = termcmd::testing::ProgramOutcome;

// The processes that run in the folder.
std::vector<pid_t> ProcessesIn(const fs::path& folder) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
        if (!error && cwd == folder) found.push_back(pid_t(std::stol(entry.path().filename())));
    }
    return found;
}

class SuiteScaleTest : public termcmd::testing::FolderTest {
  protected:
    // Starts termsim test in the test's folder, at most `files` file
    // descriptors open at once (0: as this process).
    pid_t Start(std::vector<std::string> args, rlim_t files = 0) {
        args.insert(args.begin(), "test");
        return FolderTest::Start(args, {-1, files});
    }
    Outcome Run(const std::vector<std::string>& args, rlim_t files = 0) {
        return Finish(Start(args, files));
    }
    static std::string LastLine(const std::string& text) {
        std::vector<std::string> lines = Lines(text);
        return lines.empty() ? std::string() : lines.back();
    }
    // The lines of `text` that start with `start`.
    static size_t CountLines(const std::string& text, const std::string& start) {
        size_t count = 0;
        for (const std::string& line : Lines(text))
            count += line.compare(0, start.size(), start) == 0;
        return count;
    }
};

// 200 scripts that each write TERMSIM_VERBOSE_BYTES of transcript (as
// @goto lines to labels of 60000 characters) and fail: the suite holds each
// script's verdict, and of its output only what a report shows, so that it
// stays within 256 MiB; the JUnit report's system-out is cut to its size
// with a note, and the report is still valid.
TEST_F(SuiteScaleTest, ManyVerboseScriptsKeepTheSuitesMemoryFlat) {
    constexpr int kScripts = 200;
    const size_t label = std::min<size_t>(60000, TERMSIM_VERBOSE_BYTES / 4);
    const size_t gotos = TERMSIM_VERBOSE_BYTES / label;
    std::string script;
    for (size_t i = 0; i < gotos; ++i) {
        std::string name = std::string(label, 'L') + std::to_string(i);
        script += "@goto " + name + "\n@label " + name + "\n";
    }
    script += "@expect var 1 \"x\"\n";
    Write("verbose/s000.tsim", script);
    // One file under many names: the suite runs each name as a script.
    for (int i = 1; i < kScripts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "verbose/s%03d.tsim", i);
        fs::create_hard_link(fs::path(dir_) / "verbose/s000.tsim", fs::path(dir_) / name);
    }
    // Under the address sanitizer, memory that was freed is held back for a
    // while; a small hold keeps what is measured the suite's own.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string before = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + "quarantine_size_mb=16").c_str(),
           1);
    Outcome run = Run({"-j", "4", "--junit", "report.xml", "--output-on-failure", "verbose"});
    if (sanitizer)
        setenv("ASAN_OPTIONS", before.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(CountLines(run.out, "FAIL   verbose/s"), size_t(kScripts));
    EXPECT_NE(run.out.find(":" + std::to_string(2 * gotos + 1) +
                           ": @expect var 1 \"x\": expected \"x\", actual \"\"\n"),
              std::string::npos);
    EXPECT_EQ(LastLine(run.out), "0 passed, 200 failed");
    EXPECT_LT(run.maxResidentKiB, 256 * 1024) << "KiB at most";

    const std::string report = Slurp(dir_ + "/report.xml");
    EXPECT_EQ(CountLines(report, "    <testcase "), size_t(kScripts));
    EXPECT_NE(report.find(" bytes left out ...]\n"), std::string::npos);
    // Each script's system-out: 32 KiB of head and tail each, the note, the
    // markup about them.
    EXPECT_LT(report.size(), size_t(kScripts) * (70u << 10));
    std::string log = dir_ + "/.xmllint.log";
    std::string validate = "xmllint --noout --schema '" TERMSIM_JUNIT_XSD "' '" + dir_ +
                           "/report.xml' >'" + log + "' 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << Slurp(log);
}

// The scripts of a suite that kill -9 ends get SIGTERM and end as a run
// ends; none is left running.
TEST_F(SuiteScaleTest, AKilledSuiteLeavesNoScriptRunning) {
    for (const char* name : {"a", "b", "c"}) {
        Write(std::string("wait/") + name + ".tsim", "@set 5 \"kept\"\n**V_DELAY 06000\n");
        Write(std::string("wait/") + name + ".args",
              std::string("--clock real --save-vars ") + name + ".vars\n");
    }
    const fs::path where = fs::path(dir_) / "wait";
    pid_t suite = Start({"-j", "3", "wait"});
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (ProcessesIn(where).size() < 3 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ProcessesIn(where).size(), 3u) << "the scripts never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into their waits
    ASSERT_EQ(kill(suite, SIGKILL), 0);
    waitpid(suite, nullptr, 0);
    deadline = Clock::now() + std::chrono::seconds(10);
    while (!ProcessesIn(where).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<pid_t> left = ProcessesIn(where);
    for (pid_t pid : left)
        kill(pid, SIGKILL);
    EXPECT_TRUE(left.empty()) << left.size() << " scripts outlived the suite";
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(Slurp((where / (std::string(name) + ".vars")).string()), "5 kept\n") << name;
}

// More scripts at once than file descriptors allow: fewer run at once, each
// still gets its verdict; with none to spare at all, each fails, saying why.
TEST_F(SuiteScaleTest, AShortageOfDescriptorsLowersTheParallelismOrFailsTheScript) {
    for (int i = 0; i < 100; ++i)
        Write("many/s" + std::to_string(i) + ".tsim", "@set 1 \"x\"\n@expect var 1 \"x\"\n");
    Outcome fewer = Run({"-j", "1000", "many"}, 48);
    EXPECT_EQ(fewer.status, 0) << fewer.out << fewer.err;
    EXPECT_EQ(LastLine(fewer.out), "100 passed, 0 failed") << fewer.out;
    EXPECT_NE(fewer.err.find("termsim test: pipe: Too many open files: running "),
              std::string::npos)
        << fewer.err;

    // Standard input, output and error and the suite's signal pipe leave
    // no descriptor for a script's pipes: none ran.
    Outcome none = Run({"-j", "4", "many"}, 5);
    EXPECT_EQ(none.status, 1) << none.out << none.err;
    EXPECT_EQ(CountLines(none.out, "ERROR  many/s"), 100u) << none.out;
    EXPECT_NE(none.out.find("  many/s0.tsim: cannot start: pipe: Too many open files\n"),
              std::string::npos)
        << none.out;
}

// A --trace longer than a report keeps: the verdict still names the
// outcome, never a piece of a trace line. The trace's length decides where
// a cut would fall, so several lengths are tried.
TEST_F(SuiteScaleTest, TheVerdictNamesTheOutcomeBehindALongTrace) {
    Write("trace/loop.args", "--trace\n");
    for (size_t length : {200, 201, 202, 203}) {
        SCOPED_TRACE(length);
        Write("trace/loop.tsim", "@set 4 \"" + std::string(length, 'p') +
                                     "\"\n@label top\n**PRINT VAR 004\n@goto top\n");
        Outcome run = Run({"trace"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("  trace/loop.tsim:3: waiting for input at 1005.000s: line 3 "
                               "waits for input that the events file never brings"),
                  std::string::npos)
            << run.out;
    }
}

// A script of 400000 labels makes a tracefile of over 16 MiB, more than an
// input file may be; the suite reads it back whole.
TEST_F(SuiteScaleTest, TheSuiteReadsBackATracefileOfAnySize) {
    std::string script = "@stop\n";
    for (int i = 0; i < 400000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "@label L%07d\n", i);
        script += line;
    }
    Write("labels/labels.tsim", script);
    Outcome run = Run({"--coverage", "labels.info", "labels"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("coverage: records 0/0, branches 0/0, directives 1/400001"),
              std::string::npos)
        << run.err;
    EXPECT_GT(fs::file_size(fs::path(dir_) / "labels.info"), size_t(16) << 20);
}

}  // namespace
