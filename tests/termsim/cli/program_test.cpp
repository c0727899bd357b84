// The termsim program as a user runs it: exit statuses and messages, the
// JSON document, a module loaded from its shared library, files it reads
// and writes, and a pty whose peer is this test's own process.
#include "termsim/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/socat_pair.h"
#include "support/text_files.h"

namespace {

using termcmd::testing::Slurp;

using Outcome = termcmd::testing::ProgramOutcome;
using ProgramTest = termcmd::testing::FolderTest;

// Each test writes scripts, events or variables into its fixture's folder, runs termsim on them
// and checks the exit status with the transcript, the diagnostics or the parsed JSON document. In
// these runs 0 means passed, 1 a run that failed or stopped waiting, 2 bad input or a failed save,
// and 124 a time-out. Most runs use the virtual clock, so their times can be compared exactly,
// while those on the real clock use bounds or leave the time out. Two tests fork termsim
// themselves, because they must measure or talk to it while it is still running.
TEST_F(ProgramTest, ExitStatusesAndTheirMessages) {
    struct Case {
        // The expected texts are looked for as parts of the streams, not compared whole. Some
        // numbers follow from the scripts: --max-records 5 lets five records run and stops at the
        // sixth, and V_DELAY 00200 lasts 200 x 10 ms, so the one-second when is reported at
        // 2.000s, not at 1.000s.
        const char* name;
        std::string script;
        std::string events;  // empty: no --input
        std::vector<std::string> options;
        int status;
        std::string out;  // expected in standard output
        std::string err;  // expected in standard error
    } cases[] = {
        {"passes",
         "@set 4 12\n**INTMATH A=004  + B=004\n@expect var 1 \"24\"\n",
         "",
         {},
         0,
         "expectations: 1 held, 0 failed\npassed at",
         ""},
        {"fails",
         "@set 4 12\n**INTMATH A=004  + B=004\n@expect var 1 \"25\"\n@expect result 0\n",
         "",
         {},
         1,
         "line 3: @expect var 1 \"25\"  FAILED\n  expected \"25\"\n  actual   \"24\"\n"
         "line 4: @expect result 0  held\n",
         ""},
        {"bad script line",
         "@event 0\n@expect colour 1\n",
         "",
         {},
         2,
         "",
         "s.tsim:2:9: error: @expect takes result, var, row, serial, printed, tone, shown, box, "
         "time, took or settings, not colour [unknown-directive]\n"},
        {"bad events line",
         "@event 0\n",
         "key ENTER\nwait 1\n",
         {},
         2,
         "",
         "e.events:2: a duration is a number and one of ms, s, m, h"},
        {"serial input for a port without scripted input",
         "@event 0\n",
         "serial 2 OK\n",
         {"--serial2", "loopback"},
         2,
         "",
         "e.events:1: serial 2 input comes from the events file only with --serial2 scripted, "
         "not loopback\n"},
        {"usage", "@event 0\n", "", {"--display", "wide"}, 2, "", "termsim: --display:"},
        {"one device for both ports",
         "@event 0\n",
         "",
         {"--serial1", "/dev/null", "--serial2", "/dev/null"},
         2,
         "",
         "serial port 2: /dev/null is the device of serial port 1 (/dev/null); each port needs a "
         "line of its own\n"},
        {"json with the printer on standard output",
         "@event 0\n",
         "",
         {"--json", "--printer", "-"},
         2,
         "",
         "termsim: --printer - and --json would both write to standard output\n"},
        {"missing events file",
         "@event 0\n",
         "",
         {"--input", "none.events"},
         2,
         "",
         "none.events: cannot open: No such file or directory\n"},
        {"missing module",
         "@event 0\n",
         "",
         {"--module", "no-such-module.so"},
         2,
         "",
         "termsim: cannot load module no-such-module.so: ./no-such-module.so: cannot open"},
        {"missing validation directory",
         "@event 0\n",
         "",
         {"--validation", "nowhere"},
         2,
         "",
         "termsim: "},
        {"loop guard on records",
         "@label top\n@event 1\n@goto top\n",
         "",
         {"--max-records", "5"},
         1,
         "loop guard at 0.000s: line 2 would run record 6, more than --max-records 5",
         ""},
        {"loop guard on directives",
         "@label top\n@set 1 x\n@goto top\n",
         "",
         {},
         1,
         "loop guard at 0.000s: line 2 loops through directives without a record",
         ""},
        // --timeout ends a run as a "when" that waited in vain does: timed
        // out, exit status 124 (the clock's reading then depends on the
        // machine's speed: not asserted).
        {"the wall time runs out on the real clock",
         "**V_DELAY 06000\n@expect result 0\n",
         "",
         {"--clock", "real", "--timeout", "0.3"},
         124,
         "s: line 1 was running when the run's --timeout of 0.3 s of wall time passed",
         ""},
        {"a when that waits in vain",
         "**V_DELAY 00200\n",
         "when row 0 within=1s NEVER\nkey ENTER\n",
         {},
         124,
         "timed out at 2.000s: e.events:1: when row 0 within=1s NEVER: not there within 1.000s",
         "e.events:1: when row 0 within=1s NEVER: not there within 1.000s"},
        {"serial log of no port",
         "@event 0\n",
         "",
         {"--serial-log", "3=s.log"},
         2,
         "",
         "termsim: --serial-log takes PORT=FILE with PORT 1 or 2, not 3=s.log\n"},
        {"serial log over the script",
         "@event 0\n",
         "",
         {"--serial-log", "2=s.tsim"},
         2,
         "",
         "s.tsim: cannot write serial log: it is the script this run reads\n"},
        {"waiting for input",
         "@event 0\n**READ S SERIAL_2 VAR 005 TIMEOUT 000\n",
         "",
         {},
         1,
         "line 2: 35READ S SERIAL_2 VAR 005 TIMEOUT 000\n  => no result: still waiting at "
         "1005.000s\nexpectations: 0 held, 0 failed\nwaiting for input at 1005.000s",
         ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder and one script name, so the script is written anew each time.
        // An e.events left by an earlier case does no harm, since it is read only when --input
        // names it.
        Write("s.tsim", c.script);
        std::vector<std::string> args{"s.tsim"};
        if (!c.events.empty()) {
            Write("e.events", c.events);
            args.insert(args.end(), {"--input", "e.events"});
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

// --serial-log: each port's bytes both ways with the terminal's time, the
// pieces of one instant as one line; two ports may share a file.
// --version works on termsim and on each of its subcommands alike.
TEST_F(ProgramTest, EverySubcommandTellsItsVersion) {
    // The output of the plain program is the measure: every subcommand must print the same bytes,
    // so a subcommand with wording of its own fails here.
    const std::string whole = Run({"--version"}).out;
    EXPECT_EQ(whole.rfind("termsim ", 0), 0u) << whole;
    for (const char* subcommand :
         {"test", "check", "explain", "fmt", "expand", "studio", "completion"}) {
        Outcome run = Run({subcommand, "--version"});
        EXPECT_EQ(run.status, 0) << subcommand << ": " << run.err;
        EXPECT_EQ(run.out, whole) << subcommand;
    }
}

TEST_F(ProgramTest, ASerialLogHoldsEveryByteBothWaysWithItsTime) {
    // In the script file the value ends in two backslashes and x0D, and a single carriage return
    // goes out on the line. TERMINATOR 013 is the carriage return as a decimal code, and the
    // variable keeps it as the last character read.
    Write("s.tsim",
          "@set 5 \"STK 4711\\\\x0D\"\n**SEND SERIAL_2 VAR 005\n"
          "**READ S SERIAL_2 VAR 006 TERMINATOR 013 TIMEOUT 005\n"
          "@set 7 PING\n**SEND SERIAL_1 VAR 007\n@expect var 6 \"OK\\r\"\n");
    // Two separate events fall due at the same instant; the log has to join them into one received
    // line.
    Write("s.events", "wait 500ms\nserial 2 \"OK\"\nserial 2 \"\\r\"\n");
    // Both ports name the same file, so their lines must end up in it together, without one port's
    // log replacing the other's.
    Outcome run = Run({"s.tsim", "--input", "s.events", "--serial1", "loopback", "--serial-log",
                       "2=ports.log", "--serial-log", "1=ports.log"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = Slurp(dir_ + "/ports.log");
    // The events arrive at the module's first pause from 0.5 s on, together.
    EXPECT_NE(log.find("0.000s serial 2 sent \"STK 4711\\r\"\n0.520s serial 2 received "
                       "\"OK\\r\"\n"),
              std::string::npos)
        << log;
    // A loopback port receives what it sends.
    EXPECT_NE(log.find(" serial 1 sent \"PING\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" serial 1 received \"PING\"\n"), std::string::npos) << log;
    EXPECT_LT(log.find(" serial 1 sent "), log.find(" serial 1 received ")) << log;
    // Written however the run ends: here an interrupted wait.
    Outcome timedOut =
        Run({"s.tsim", "--serial-log", "2=only2.log", "--clock", "real", "--timeout", "0.5"});
    EXPECT_EQ(timedOut.status, 124) << timedOut.out << timedOut.err;
    // (On the real clock the send's time depends on the machine's speed.)
    const std::string only2 = Slurp(dir_ + "/only2.log");
    // The text starts with the s that ends the time stamp, so the line can be compared from there
    // on without knowing the time.
    const std::string sent = "s serial 2 sent \"STK 4711\\r\"\n";
    // The first line end is also the last character, so the log holds exactly one line: the send,
    // and nothing for the read that was cut off.
    EXPECT_EQ(only2.find('\n'), only2.size() - 1) << only2;
    // Without this check a shorter log would make the subtraction below wrap around, and substr
    // would throw instead of the test reporting what it found.
    ASSERT_GE(only2.size(), sent.size()) << only2;
    EXPECT_EQ(only2.substr(only2.size() - sent.size()), sent) << only2;
}

// A record that waits for a key the events never bring: the transcript so
// far, then the virtual time at which the run gave up.
TEST_F(ProgramTest, AWaitWithoutInputEndsWithTheVirtualTime) {
    // The delay is 500 units of 10 ms, 5.000 s, and gives the virtual clock a known reading before
    // the second record, which names no command, opens its error box and waits for a key.
    Write("s.tsim", "**V_DELAY 00500\n31FOOBAR1 THIS RECORD NAMES NO COMMAND\n");
    // The check would refuse the unknown command before anything ran, so it has to be switched off
    // to reach the box.
    Outcome run = Run({"s.tsim", "--no-check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("line 1: 13V_DELAY 00500\n  => 0  at 5.000s\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("    0 |BAD CFR M1:31FOOBAR1 THIS REC           |\n"),
              std::string::npos);
    // The stretch without input runs from the start: an entry is no input.
    EXPECT_NE(run.out.find("  => no result: still waiting at 1005.000s\n"), std::string::npos);
    // 1005 s are 16 minutes and 45 seconds, so the clock shown here started at 08:00:00. The 5 s
    // of the delay are part of the stretch and are not added to it.
    EXPECT_NE(run.out.find("waiting for input at 1005.000s: line 2 waits for input that the "
                           "events file never brings (clock 2025-01-06T08:16:45)\n"),
              std::string::npos)
        << run.out;
}

// Loops of records that wait on time-outs and take no input: neither the
// directives in the loop nor each new entry are input, so the run stops as
// waiting for input after the stretch, long before the loop guard.
TEST_F(ProgramTest, ALoopOfTimedOutWaitsStopsAsWaitingForInput) {
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"READ C and @reset",
         "@label top\n@reset 43\n**READ C ---- W=08 MODE=KS AT 01, 01 TIME=001 VAR=043\n"
         "@goto top\n"},
        {"WAIT_UV on a variable that @set empties",
         "@label top\n@set 1 \"\"\n**WAIT_UV     001     002\n@goto top\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("s.tsim", c.script);
        auto start = std::chrono::steady_clock::now();
        // Each READ C gives up after TIME=001, one second, so about 1005 records fill the stretch.
        // The limit of 3000 leaves room for that; a much lower one would end the run by the loop
        // guard instead.
        Outcome run = Run({"s.tsim", "--json", "--max-records", "3000"});
        auto wall = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(run.status, 1) << run.err;
        nlohmann::json json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json["outcome"]["status"], "waiting for input");
        uint64_t endMs = json["outcome"]["end_ms"];
        // The stretch is checked when a wait is under way, so the end may lie a little past 1005
        // s, but not by more than a few seconds.
        EXPECT_GE(endMs, 1005000u);
        EXPECT_LT(endMs, 1010000u);
        // Wall time is bounded as well: over a thousand seconds of virtual waiting must not be
        // slept through.
        EXPECT_LT(wall, std::chrono::seconds(10));
    }
}

// The module waits an hour of virtual time for its key: the clock jumps
// over the wait rather than stepping through 3.6 million polls.
TEST_F(ProgramTest, AnEventAnHourAwayIsReachedWithoutPollingThroughTheHour) {
    // TIME=000 means no time-out here, or the record could not still be waiting after an hour. The
    // keys are typed in lower case and the field stores AB.
    Write("s.tsim",
          "**READ C ---- W=08 MODE=KS AT 01, 01 TIME=000 VAR=043\n@expect var 43 \"AB\"\n");
    Write("s.events", "wait 1h\ntype ab\nkey ENTER\n");
    // --trace writes the module's host calls to standard error, which is where the key polls are
    // counted below.
    Outcome run = Run({"s.tsim", "--input", "s.events", "--json", "--trace"});
    ASSERT_EQ(run.status, 0) << run.out;
    nlohmann::json json = nlohmann::json::parse(run.out);
    uint64_t endMs = json["steps"][0]["end_ms"];
    // The upper bound of one second past the hour shows that the clock jumped to the event and did
    // not overshoot it.
    EXPECT_GE(endMs, 3600000u);
    EXPECT_LT(endMs, 3601000u);
    size_t keyPolls = 0;
    for (size_t at = run.err.find("HostGetKey"); at != std::string::npos;
         at = run.err.find("HostGetKey", at + 1))
        ++keyPolls;
    EXPECT_LT(keyPolls, 100u);
}

// termsim on the real clock in an error box with nothing to bring a key:
// the wait sleeps, so the process's CPU time over 2.5 s stays near zero.
TEST_F(ProgramTest, ARealClockErrorBoxWaitsWithoutCpuTime) {
    Write("s.tsim", "31FOOBAR1 THIS RECORD NAMES NO COMMAND\n");
    // The test forks by itself so that wait4 can report the CPU time of this one process, and so
    // that it can look at termsim while the wait goes on.
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(TERMSIM_PROGRAM, TERMSIM_PROGRAM, "s.tsim", "--clock", "real", "--no-check",
              static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit leaves without running the test program's own exit
        // handlers in the copy, and 127 shows that termsim never started.
        _exit(127);
    }
    usleep(2500000);
    int status = 0;
    // With WNOHANG a result of 0 means the child is still running and has not been reaped. A
    // termsim that gave up early or never started is caught here, before its small CPU time could
    // pass for a good result.
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still waiting for its key";
    kill(pid, SIGTERM);
    rusage usage{};
    // The usage is only complete once the child has ended, so the signal comes first and wait4
    // then collects both the status and the times.
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    EXPECT_LT(cpuMs, 100.0);  // 4% of the 2.5 s, start-up included
}

TEST_F(ProgramTest, JsonIsOneDocumentAlsoWhenTheRunWaitsForInput) {
    Write("s.tsim",
          "@set 4 7\n**SEND SERIAL_1 VAR 004\n@expect serial 1 \"7\"\n**READ S SERIAL_1 VAR 5 "
          "TIMEOUT 000\n");
    Outcome run = Run({"s.tsim", "--json"});
    EXPECT_EQ(run.status, 1);
    // parse throws if anything but blanks follows the first document, so this line alone proves
    // that there is only one.
    nlohmann::json json = nlohmann::json::parse(run.out);
    // Directives are steps too: @set, SEND, @expect and READ S make four, in script order. The
    // check has to stop the test, because the lines below index into the array.
    ASSERT_EQ(json["steps"].size(), 4u);
    EXPECT_EQ(json["steps"][1]["text"], "21SEND SERIAL_1 VAR 004");
    EXPECT_EQ(json["steps"][1]["happenings"][0]["bytes"], "7");
    EXPECT_EQ(json["steps"][2]["held"], true);
    EXPECT_EQ(json["steps"][3]["result"], nullptr) << "still waiting";
    EXPECT_EQ(json["variables_changed"]["4"], "7");
    EXPECT_EQ(json["outcome"]["status"], "waiting for input");
    EXPECT_EQ(json["outcome"]["exit_status"], 1);
}

// Each input event shows where it took effect; a scan that came before
// the field waited, which the field's start throws away, is marked so, in
// text and in JSON.
TEST_F(ProgramTest, TheTranscriptListsTheInputAndTheScanAFieldDiscarded) {
    // The words W=, MODE= and so on fill columns between the fields and do not move them: 13 still
    // stands in columns 16-17 and KS in 24-25, just as in a record with blanks there.
    Write("s.tsim",
          "@set 1 x\n51READ C ITEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=010\n"
          "@expect var 10 \"4711\"\n");
    // The scan is due at 0 s, before the field is ready, and the typing a second later. Only the
    // typing may reach variable 10.
    Write("s.events", "scan 100200\nwait 1s\ntype 4711\nkey ENTER\n");
    Outcome text = Run({"s.tsim", "--input", "s.events"});
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    const std::string record = "line 2: 51READ C ITEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=010\n";
    // The record line and the two input lines are searched as one text, so the events must stand
    // directly under the record they took effect in.
    EXPECT_NE(text.out.find(record + "  input at 0.000s: scan \"100200\"\n"
                                     "  discarded unread at 0.001s: scan \"100200\"\n"),
              std::string::npos)
        << text.out;
    // A type event is told one character at a time, each as an input of its own at the same
    // instant.
    EXPECT_NE(text.out.find("  input at 1.000s: type \"4\"\n  input at 1.000s: type \"7\"\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  input at 1.000s: key ENTER\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("discarded unread at 1."), std::string::npos) << "the keys were used";

    Outcome json = Run({"s.tsim", "--input", "s.events", "--json"});
    nlohmann::json steps = nlohmann::json::parse(json.out)["steps"];
    ASSERT_EQ(steps.size(), 3u) << json.out;
    const nlohmann::json& told = steps[1]["happenings"];
    ASSERT_GE(told.size(), 3u);
    // Comparing with a parsed object ignores the order of the keys but demands exactly these
    // members, so a field added to the happening has to be added here too.
    EXPECT_EQ(told[0], nlohmann::json::parse(R"({"at_ms": 0, "kind": "input", "device": "scan",
        "type": 0, "flag": 0, "data": "100200", "event": "scan \"100200\""})"));
    EXPECT_EQ(told[1]["kind"], "discarded");
    EXPECT_EQ(told[1]["data"], "100200");
    size_t keys = 0;
    for (const nlohmann::json& happening : told)
        keys += happening["kind"] == "input" && happening["device"] == "key";
    // Four typed characters and ENTER make five key inputs; the scan has another device and is not
    // counted.
    EXPECT_EQ(keys, 5u);
}

// A record that shows an error box on purpose, expected right after it,
// runs without --no-check; a box other than the one expected is refused.
TEST_F(ProgramTest, AnIntendedBoxRunsWithoutNoCheck) {
    // The box waits for a key, so the event waits for its prompt on row 1 before pressing ENTER.
    // Without the key the run would end as waiting for input.
    Write("box.events", "when row 1 within=5s \"any key\"\nkey ENTER\n");
    Write("box.tsim", "@record DICOUNT option=S counter=8 var=40\n@expect box D2\n");
    Outcome run = Run({"box.tsim", "--input", "box.events"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("line 2: @expect box D2  held\n"), std::string::npos) << run.out;
    Write("box.tsim", "@record DICOUNT option=S counter=8 var=40\n@expect box D5\n");
    Outcome refused = Run({"box.tsim", "--input", "box.events"});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("box.tsim:2: note: the script expects box D5 here\n"),
              std::string::npos)
        << refused.err;
}

// A VERIFY- whose list the run cannot give it is told in the header, in
// text and in JSON.
TEST_F(ProgramTest, TheHeaderWarnsOfAVerifyWithoutItsList) {
    Write("v.tsim", "@set 10 4711\n**VERIFY- VAR 010 IN LIST: ITEMS\n@expect result 2\n");
    const std::string warning =
        "warning: line 2: VERIFY- reads the list ITEMS, but there is no --validation folder: "
        "the module shows \"The validation file was not found\"";
    Outcome text = Run({"v.tsim"});
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    // The warning is searched between the module line and the first step, which fixes its place at
    // the end of the header.
    EXPECT_NE(text.out.find("  module: built in\n  " + warning + "\nline 1: "), std::string::npos)
        << text.out;
    Outcome json = Run({"v.tsim", "--json"});
    // The JSON form holds the bare sentence, so the nine characters of "warning: " are cut off.
    EXPECT_EQ(nlohmann::json::parse(json.out)["warnings"],
              nlohmann::json::array({warning.substr(9)}));
    // A validation folder that exists but lacks the list gets a warning of its own, apart from the
    // one for a run with no folder at all.
    Write("lists/OTHER", "1\n");
    Outcome lacking = Run({"v.tsim", "--validation", "lists"});
    EXPECT_NE(lacking.out.find("but the --validation folder lists has no list ITEMS"),
              std::string::npos)
        << lacking.out;
    Write("lists/ITEMS", "4711\n");
    Write("v.tsim", "@set 10 4711\n**VERIFY- VAR 010 IN LIST: ITEMS\n@expect result 0\n");
    Outcome found = Run({"v.tsim", "--validation", "lists"});
    EXPECT_EQ(found.status, 0) << found.out;
    // Once the list is there the value is found, the result turns from 2 to 0, and the header must
    // not mention a warning any more.
    EXPECT_EQ(found.out.find("warning"), std::string::npos) << found.out;
}

TEST_F(ProgramTest, TheSharedLibraryModuleRunsTheSameScript) {
    // 300 x 300 = 90000, of which the low 16 bits are 24464. The wrapped product shows that both
    // ways of loading the module compute with the same width.
    Write("s.tsim", "@set 4 300\n**INTMATH A=004  * B=004\n@expect var 1 \"24464\"\n");
    Outcome bundled = Run({"s.tsim"});
    Outcome loaded = Run({"s.tsim", "--module", TERMCMD_MODULE_SO});
    EXPECT_EQ(bundled.status, 0) << bundled.out;
    EXPECT_EQ(loaded.status, 0) << loaded.out << loaded.err;
    EXPECT_NE(loaded.out.find(std::string("module: ") + TERMCMD_MODULE_SO), std::string::npos);
    // The name ends like a library but the content is plain text, so the file opens and the
    // failure comes from loading it.
    Write("not-a-module.so", "text");
    Outcome bad = Run({"s.tsim", "--module", "not-a-module.so"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("termsim: cannot load module not-a-module.so"), std::string::npos);
}

TEST_F(ProgramTest, VariablesInAndOutAndThePrinterFile) {
    Write("in.vars", "4 hello\n5 old\n");
    Write("s.tsim",
          "@expect var 4 \"hello\"\n@reset 5\n**PRINT VAR 004\n**PRINT VAR 004\n"
          "@expect printed \"hellohello\"\n");
    Outcome run =
        Run({"s.tsim", "--vars", "in.vars", "--save-vars", "out.vars", "--printer", "paper.txt"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The two prints follow each other without a separator, in the file as in the printed
    // expectation.
    EXPECT_EQ(Slurp(dir_ + "/paper.txt"), "hellohello");
    // The saved file holds the untouched variable 4 as well as the emptied 5, which stays as a
    // number and a blank. The transcript lists only the 5, the one that changed.
    EXPECT_EQ(Slurp(dir_ + "/out.vars"), "4 hello\n5 \n");
    EXPECT_NE(run.out.find("variables changed:\n  5 = \"\"\n"), std::string::npos) << run.out;
}

TEST_F(ProgramTest, VarsAndSaveVarsNamingOneFileReplaceIt) {
    std::string vars = Write("v.vars", "4 hello\n");
    Write("s.tsim", "@expect var 4 \"hello\"\n@set 4 \"bye\"\n");
    // The old value must be read before the save writes over it: the script first expects hello,
    // then sets bye, and only bye remains in the file.
    Outcome run = Run({"s.tsim", "--vars", "v.vars", "--save-vars", "v.vars"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Slurp(vars), "4 bye\n");
}

// A save that fails makes the outcome, in either form, and the exit status
// tell of it, also for a run that waits for input without end.
TEST_F(ProgramTest, AFailedSaveIsTheOutcomeAndTheExitStatus) {
    Write("passes.tsim", "@set 4 7\n");
    Write("waits.tsim", "**READ S SERIAL_1 VAR 5 TIMEOUT 000\n");
    const std::string reason = "missing/out.vars: cannot write variables file: ";
    struct Case {
        const char* script;
        const char* ran;
    } cases[] = {{"passes.tsim", "(the run itself: passed)"},
                 {"waits.tsim", "(the run itself: waiting for input: line 1 waits"}};
    // The run itself may pass or end up waiting; the failed save decides the status and the exit
    // code in both, and what the run came to is kept in parentheses at the end of the message.
    for (const Case& c : cases) {
        Outcome json = Run({c.script, "--save-vars", "missing/out.vars", "--json"});
        EXPECT_EQ(json.status, 2) << c.script;
        EXPECT_NE(json.err.find("termsim: " + reason), std::string::npos) << json.err;
        nlohmann::json document = nlohmann::json::parse(json.out);
        const nlohmann::json& outcome = document["outcome"];
        EXPECT_EQ(outcome["status"], "failed to save") << c.script;
        EXPECT_EQ(outcome["exit_status"], 2) << c.script;
        std::string message = outcome["message"];
        EXPECT_EQ(message.rfind(reason, 0), 0u) << message;
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
        EXPECT_NE(message.find(c.ran), std::string::npos) << message;

        Outcome text = Run({c.script, "--save-vars", "missing/out.vars"});
        EXPECT_EQ(text.status, 2) << c.script;
        size_t footer = text.out.rfind("\nfailed to save at ");
        ASSERT_NE(footer, std::string::npos) << text.out;
        // The message taken from the JSON run must stand word for word in the footer of the text
        // run. The search starts at the footer, so the same words further up would not count.
        EXPECT_NE(text.out.find("s: " + message + "\n", footer), std::string::npos) << text.out;
    }
}

// Reads from fd until `wanted` has come, or ten seconds pass.
std::string ReadUntil(int fd, const std::string& wanted) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Whatever has come is returned, also after the deadline or an end of file, so a caller has to
    // compare the text itself. Bytes that arrive in the same read behind the wanted text are
    // returned too.
    while (got.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The short poll brings the loop back to its deadline ten times a second, even if the
        // other side never writes.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

TEST_F(ProgramTest, APtyPeerExchangesBytesWithSendAndReadS) {
    // The script reads PING up to the carriage return, code 013, and answers with two sends, ACK
    // and the line it read. The peer therefore has to speak first.
    Write("s.tsim",
          "**SET SERIAL_1 BAUD_9600 DATA_BITS_8\n"
          "@set 11 \"ACK \"\n"
          "**READ S SERIAL_1 VAR 010 CHAR 013 TIMEOUT 020\n"
          "@expect result 0\n"
          "@expect var 10 \"PING\\r\"\n"
          "**SEND SERIAL_1 VAR 011\n"
          "**SEND SERIAL_1 VAR 010\n"
          "@expect serial 1 \"ACK PING\\r\"\n");
    // The pty's path is only known once termsim prints it on standard error, so that stream goes
    // through a pipe that can be read while the program runs.
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    std::string out = dir_ + "/.out";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(127);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(errPipe[1], 2);
        close(errPipe[0]);
        execl(TERMSIM_PROGRAM, TERMSIM_PROGRAM, "s.tsim", "--serial1", "pty", "--clock", "real",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy of the write end closed, a child that dies early gives an end of file, and
    // ReadUntil returns at once instead of waiting out its ten seconds.
    close(errPipe[1]);
    std::string notice = ReadUntil(errPipe[0], "\n");
    const std::string prefix = "termsim: serial 1 is the pty ";
    ASSERT_EQ(notice.rfind(prefix, 0), 0u) << notice;
    std::string path = notice.substr(prefix.size(), notice.find('\n') - prefix.size());

    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    int peer = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0) << path;
    termios tio{};
    tcgetattr(peer, &tio);
    // In its usual mode the terminal would echo termsim's bytes back to it, turn the carriage
    // return into a line feed and hold input until a line is complete. Raw mode passes the bytes
    // unchanged both ways.
    cfmakeraw(&tio);
    tcsetattr(peer, TCSANOW, &tio);
    ASSERT_EQ(write(peer, "PING\r", 5), 5);
    EXPECT_EQ(ReadUntil(peer, "ACK PING\r"), "ACK PING\r");

    int status = 0;
    waitpid(pid, &status, 0);
    close(peer);
    close(errPipe[0]);
    // The transcript is read after waitpid, when termsim has ended and written all of it.
    std::string transcript = Slurp(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << transcript;
    EXPECT_NE(transcript.find("serial 1: pty " + path), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("  serial 1 sent \"ACK \"\n"), std::string::npos);
}

// A device made by socat goes away while READ S waits on it: the transcript
// tells the hang-up and the failure it gave, and the run fails.
TEST_F(ProgramTest, ADeviceThatHangsUpUnderReadSFailsTheRunAndIsReported) {
    if (!termcmd::test::HaveSocat()) GTEST_SKIP() << "socat is not installed";
    termcmd::test::SocatPair socat(dir_);
    ASSERT_TRUE(socat.start());
    Write("s.tsim", "**READ S SERIAL_1 VAR 010 CHAR 013 TIMEOUT 010\n");
    Write("e.events", "wait 2s\nkey ENTER\n");  // closes the error box
    // Run blocks until termsim ends, so the hang-up has to come from another thread. Half a second
    // in, the read is waiting and is still far from its own time-out of 10 s.
    std::thread hangUp([&socat] {
        usleep(500000);
        socat.stop();
    });
    Outcome run = Run(
        {"s.tsim", "--serial1", socat.device, "--clock", "real", "--input", "e.events", "--json"});
    // The join comes before the checks: a thread destroyed while still joinable ends the whole
    // test program, and this one refers to socat, which must outlive it.
    hangUp.join();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    nlohmann::json json = nlohmann::json::parse(run.out);
    std::vector<std::string> events;
    for (const auto& happening : json["steps"][0]["happenings"])
        if (happening["kind"] == "line") {
            EXPECT_EQ(happening["port"], 1);
            events.push_back(happening["event"]);
        }
    // Order and number both count: first the line goes, then one refusal follows from it.
    // Happenings of other kinds were left out above.
    EXPECT_EQ(events, (std::vector<std::string>{"hang-up", "refused"}));
    EXPECT_EQ(json["outcome"]["status"], "serial line failed");
    EXPECT_NE(json["outcome"]["message"].get<std::string>().find("serial 1 hung up at "),
              std::string::npos);
}

}  // namespace
