// termsim's input files and its printer file as a user meets them: the
// printer file checked at the start and a print it cannot take, the JSON
// document of an input error, the limits of what is read from a file, and
// control bytes of a bad line shown escaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "termsim/program.h"

namespace {

using termcmd::testing::ProgramOutcome;
using termcmd::testing::Slurp;

class InputFilesTest : public termcmd::testing::FolderTest {
  protected:
    // Runs termsim in the test's folder; `feed`, when given, is the read end
    // of a pipe that termsim gets as its descriptor 3.
    ProgramOutcome Run(const std::vector<std::string>& args, int feed = -1) {
        return FolderTest::Run(args, {feed});
    }
};

const char kPrints[] = "@set 4 \"hello\"\n**PRINT VAR 004\n@expect result 0\n";

// The outcome of a --json run, checked against the process's exit status.
nlohmann::json OutcomeOf(const ProgramOutcome& ran) {
    nlohmann::json document = nlohmann::json::parse(ran.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << "not one JSON document:\n" << ran.out << ran.err;
    if (document.is_discarded()) return {};
    const nlohmann::json& outcome = document["outcome"];
    EXPECT_EQ(outcome["exit_status"], ran.status) << ran.out;
    return outcome;
}

TEST_F(InputFilesTest, APrinterFileThatCannotBeOpenedStopsTheRunAtTheStart) {
    Write("s.tsim", kPrints);
    ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0700), 0);
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {{"missing/paper.txt", "No such file or directory"}, {"folder", "Is a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string message =
            std::string("cannot open the printer file for appending: ") + c.reason;
        ProgramOutcome text = Run({"s.tsim", "--printer", c.path});
        EXPECT_EQ(text.status, 2);
        EXPECT_EQ(text.out, "");
        EXPECT_EQ(text.err, "termsim: " + std::string(c.path) + ": " + message + "\n");

        ProgramOutcome json = Run({"s.tsim", "--printer", c.path, "--json"});
        EXPECT_EQ(json.status, 2);
        EXPECT_EQ(json.err, text.err);
        nlohmann::json outcome = OutcomeOf(json);
        EXPECT_EQ(outcome["status"], "input error");
        EXPECT_EQ(outcome["file"], c.path);
        EXPECT_EQ(outcome["message"], message);
    }
}

// /dev/full opens and refuses every write: the print answers 7 to the
// module and the run ends "failed to print" with exit status 2, in either
// form of the transcript.
TEST_F(InputFilesTest, APrintThePrinterFileCannotTakeFailsTheRun) {
    Write("s.tsim", kPrints);
    const std::string message =
        "the printer file could not take 1 print, the first at line 2: /dev/full: cannot append "
        "the print: No space left on device (the run itself: passed)";
    ProgramOutcome text = Run({"s.tsim", "--printer", "/dev/full"});
    EXPECT_EQ(text.status, 2);
    EXPECT_NE(text.out.find("\nfailed to print at 0.050s: " + message + "\n"), std::string::npos)
        << text.out;

    ProgramOutcome json = Run({"s.tsim", "--printer", "/dev/full", "--json"});
    EXPECT_EQ(json.status, 2);
    nlohmann::json outcome = OutcomeOf(json);
    EXPECT_EQ(outcome["status"], "failed to print");
    EXPECT_EQ(outcome["message"], message);
}

// Each input error, with --json, writes a document whose outcome tells the
// file, the line and the message; the diagnostic on standard error stays.
TEST_F(InputFilesTest, WithJsonAnInputErrorIsADocumentOnStandardOutput) {
    Write("s.tsim", "@event 0\n");
    Write("bad.tsim", "@event 0\n@expect colour 1\n");
    Write("e.events", "key ENTER\nwait 1\n");
    Write("serial.events", "serial 2 OK\n");
    Write("v.vars", "4 hello\nfour bye\n");
    struct Case {
        std::vector<std::string> args;
        nlohmann::json file;  // null: none
        nlohmann::json line;
        std::string message;
        std::string err;
    } cases[] = {
        {{"bad.tsim"},
         "bad.tsim",
         2,
         "@expect takes result, var, row, serial, printed, tone, shown, box, time, took or "
         "settings, not colour (the check found 1 error; --no-check runs the script anyway)",
         "bad.tsim:2:9: error: @expect takes result, var, row, serial, printed, tone, shown, box, "
         "time, took or settings, not colour [unknown-directive]\n"},
        {{"s.tsim", "--input", "e.events"},
         "e.events",
         2,
         "a duration is a number and one of ms, s, m, h (such as 250ms or 2s), not \"1\"",
         "e.events:2: a duration is a number and one of ms, s, m, h"},
        {{"s.tsim", "--input", "serial.events", "--serial2", "loopback"},
         "serial.events",
         1,
         "serial 2 input comes from the events file only with --serial2 scripted, not loopback",
         "serial.events:1: serial 2 input comes"},
        {{"s.tsim", "--input", "none.events"},
         "none.events",
         nullptr,
         "cannot open: No such file or directory",
         "none.events: cannot open: No such file or directory\n"},
        {{"s.tsim", "--vars", "v.vars"},
         "v.vars",
         2,
         "expected a variable number 0-65535",
         "termsim: v.vars:2: expected a variable number 0-65535\n"},
        {{"s.tsim", "--printer", "-"},
         nullptr,
         nullptr,
         "--printer - and --json would both write to standard output",
         "termsim: --printer - and --json would both write to standard output\n"},
        {{"s.tsim", "--serial1", "modem"},
         nullptr,
         nullptr,
         "serial backend modem is none of scripted, none, loopback, pty or a device path such as "
         "/dev/ttyS0",
         "termsim: serial backend modem is none of"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        c.args.push_back("--json");
        ProgramOutcome ran = Run(c.args);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.err.rfind(c.err, 0), 0u) << ran.err;
        nlohmann::json outcome = OutcomeOf(ran);
        EXPECT_EQ(outcome["status"], "input error");
        EXPECT_EQ(outcome["file"], c.file);
        EXPECT_EQ(outcome["line"], c.line);
        EXPECT_EQ(outcome["message"], c.message);
    }
}

// What a file of no end gives: from a pipe that the test keeps full, each
// input file is refused at its limit, and termsim reads no more than the
// limit and a chunk (beside what the pipe itself holds).
TEST_F(InputFilesTest, AFileWithoutEndIsRefusedAtItsLimit) {
    Write("s.tsim", "@event 0\n");
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        std::vector<std::string> args;  // /dev/fd/3 is the pipe
        std::string repeated;           // what the pipe brings again and again
        size_t limit;
        std::string err;
    } cases[] = {
        {{"/dev/fd/3"},
         "x",
         size_t(64) << 10,
         "/dev/fd/3:1: the line is longer than 65536 bytes, the most termsim reads on one line\n"},
        {{"s.tsim", "--input", "/dev/fd/3"},
         "wait 1s",
         size_t(64) << 10,
         "/dev/fd/3:1: the line is longer than 65536 bytes, the most termsim reads on one line\n"},
        {{"s.tsim", "--vars", "/dev/fd/3"},
         "7",
         size_t(64) << 10,
         "termsim: /dev/fd/3:1: the line is longer than 65536 bytes\n"},
        {{"/dev/fd/3"},
         "#\n",
         size_t(16) << 20,
         "/dev/fd/3:8388609: the file is larger than 16777216 bytes, the most termsim reads\n"},
        {{"s.tsim", "--vars", "/dev/fd/3"},
         "#\n",
         size_t(80) << 20,
         "termsim: /dev/fd/3:41943041: the file is larger than 83886080 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " of " + c.repeated.substr(0, 8));
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        std::string block;
        while (block.size() < 65536)
            block += c.repeated;
        // The writer: until termsim has gone and the pipe is broken, or far
        // past any limit.
        pid_t writer = fork();
        if (writer == 0) {
            close(pipeEnds[0]);
            size_t written = 0;
            while (written < c.limit * 4) {
                ssize_t n = write(pipeEnds[1], block.data(), block.size());
                if (n <= 0) break;
                written += size_t(n);
            }
            FILE* count = fopen((dir_ + "/.written").c_str(), "w");
            fprintf(count, "%zu", written);
            fclose(count);
            _exit(0);
        }
        close(pipeEnds[1]);
        ProgramOutcome ran = Run(c.args, pipeEnds[0]);
        close(pipeEnds[0]);
        int status = 0;
        waitpid(writer, &status, 0);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.err, c.err);
        size_t written = std::stoul(Slurp(dir_ + "/.written"));
        EXPECT_LE(written, c.limit + 16384 + 2 * 65536 + block.size()) << "bytes the pipe took";
    }
}

// A line may be 65536 bytes long, its line end not counted.
TEST_F(InputFilesTest, ALineAtTheLimitIsReadAndOneByteMoreIsNot) {
    const std::string longest = "#" + std::string(65535, '-');
    Write("fits.tsim", "@event 0\n" + longest + "\r\n" + longest + "\n@expect result 0\n");
    Write("over.tsim", "@event 0\n" + longest + "\r\n" + longest + "-\n");
    Write("fits.vars", longest + "\r\n4 hello\n");
    Write("over.vars", "4 hello\n" + longest + "-\r\n");
    ProgramOutcome fits = Run({"fits.tsim", "--vars", "fits.vars"});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(Run({"over.tsim"}).err,
              "over.tsim:3: the line is longer than 65536 bytes, the most termsim reads on one "
              "line\n");
    EXPECT_EQ(Run({"fits.tsim", "--vars", "over.vars"}).err,
              "termsim: over.vars:2: the line is longer than 65536 bytes\n");
}

// Control bytes of a bad line, an option's value or a path reach the
// terminal escaped, never raw.
TEST_F(InputFilesTest, ControlBytesOfABadLineAreShownEscaped) {
    Write("s.tsim", "@event 0\n");
    Write("bad.tsim", "@event 0\n@colour\x1b]0;title\x07\n");
    Write("bad.events", "key ENTER \x1b[2J\x9b\n");
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"bad.tsim"},
         "bad.tsim:2:2: error: unknown directive @colour\\x1B]0;title\\x07 [unknown-directive]\n"
         "@colour\\x1B]0;title\\x07\n"
         " ^~~~~~~~~~~~~~~~~~~~~~\n"
         "1 error\n"
         "termsim: bad.tsim did not pass the check (termsim check shows the warnings too); "
         "--no-check runs it anyway\n"},
        {{"s.tsim", "--input", "bad.events"}, "bad.events:1: unexpected text: \\x1B[2J\\x9B\n"},
        {{"s.tsim", "--display", "w\x1b[2J"},
         "termsim: --display: w\\x1B[2J not in {standard,narrow}\n"
         "Run with --help for more information.\n"},
        {{"s.tsim", "--printer", "no/\x1b[2J"},
         "termsim: no/\\x1B[2J: cannot open the printer file for appending: No such file or "
         "directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProgramOutcome ran = Run(c.args);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.err, c.err);
    }
}

}  // namespace
