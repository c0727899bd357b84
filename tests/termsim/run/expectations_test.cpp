// Runs on the simulated terminal with the module linked in: the
// expectations about the last record and the port settings, holding and
// failing; the variable faults and copies as the module meets them; the
// events that a "when" holds back, and its time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "lang/events.h"
#include "lang/script.h"
#include "run/module_api.h"
#include "run/run_setup.h"
#include "run/runner.h"

namespace termsim {
namespace {

struct StepSink : TranscriptSink {
    void Step(const TranscriptStep& step) override { steps.push_back(step); }
    void End(const Transcript& transcript) override { end = transcript; }
    std::vector<TranscriptStep> steps;
    Transcript end;
};

// A script with its events on the virtual clock, port 1 scripted.
struct ScriptRun {
    ScriptRun(const std::string& text, const std::string& eventsText)
        : script(ParseScript(text, "s.tsim")), events(ParseEvents(eventsText, "e.events")) {
        runner.HoldEvents(events);
    }
    static sim::TerminalConfig Config() {
        sim::TerminalConfig config;
        config.serial[0].kind = sim::SerialKind::Scripted;
        config.starvationMs = kStarvationMs;
        return config;
    }
    const TranscriptStep* At(int line) const {
        for (const TranscriptStep& step : sink.steps)
            if (step.line == line) return &step;
        ADD_FAILURE() << "no step of line " << line;
        return nullptr;
    }
    Script script;
    EventList events;
    sim::Terminal terminal{Config()};
    LoadedModule module;
    StepSink sink;
    // A run that ends inside the module (a gate timed out, the module
    // starved) ends the process with its outcome.
    Runner runner{script, terminal, module.api(), 1000, Transcript{}, sink, [this] {
                      std::cerr << StatusName(sink.end.outcome.status) << " at "
                                << FormatMs(sink.end.outcome.endMs) << ": "
                                << sink.end.outcome.message << "\n";
                      std::_Exit(sink.end.ExitStatus());
                  }};
};

TEST(RecordChecksTest, EachExpectationHoldsOrSaysWhatWasThere) {
    ScriptRun run(
        "**SET SERIAL_2 BAUD_19200 PARITY_EVEN STOP_BITS_2 DATA_BITS_7\n"  // 1
        "@expect settings 2 \"19200 7E2\"\n"                               // 2
        "@expect settings 2 \"9600 8N1\"\n"                                // 3
        "@expect settings 1 \"9600 8N1\"\n"                                // 4
        "**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=010\n"          // 5
        "@expect tone 1 60\n"                                              // 6
        "@expect tone 1 61\n"                                              // 7
        "@expect tone none\n"                                              // 8
        "@expect shown 0 \"_____________\"\n"                              // 9
        "@expect shown 0 \"4711_________  \"\n"                            // 10
        "@expect shown 0 \"4711\"\n"                                       // 11
        "@expect time 0.500s\n"                                            // 12
        "@expect time 0.6s..1s\n"                                          // 13
        "@expect took 0.5s\n"                                              // 14
        "@expect box none\n"                                               // 15
        "31FOOBAR1 THIS RECORD NAMES NO COMMAND\n"                         // 16
        "@expect box M1\n"                                                 // 17
        "@expect box C2\n"                                                 // 18
        "@expect tone none\n"                                              // 19
        "@expect shown 1 \"Press any key to continue\"\n"                  // 20
        "@expect took 1s..2s\n"                                            // 21
        "@expect time 1.500s\n"                                            // 22
        "**INTMATH A=004  + B=005\n"                                       // 23
        "@expect box none\n"                                               // 24
        "@expect shown 1 \"Press any key to continue\"\n",                 // 25
        "wait 500ms\nscan 4711\nwait 1s\nkey ENTER\n");
    run.runner.Run();
    struct Case {
        int line;
        bool held;
        const char* expected;
        const char* actual;
    } cases[] = {
        {2, true, "19200 7E2", "19200 7E2"},
        {3, false, "9600 8N1", "19200 7E2"},
        {4, true, "9600 8N1", "9600 8N1"},
        {6, true, "tone 1, duration 60", "tone 1, duration 60"},
        {7, false, "tone 1, duration 61", "tone 1, duration 60"},
        {8, false, "no tone", "tone 1, duration 60"},
        {9, true, "_____________", "_____________ | 4711_________"},
        {10, true, "4711_________", "_____________ | 4711_________"},
        {11, false, "4711", "_____________ | 4711_________"},
        {12, true, "0.500s", "0.500s"},
        {13, false, "0.600s..1.000s", "0.500s"},
        {14, true, "0.500s", "0.500s"},
        {15, true, "none", "none"},
        {17, true, "M1", "M1"},
        {18, false, "C2", "M1"},
        {19, true, "no tone", "no tone"},
        {20, true, "Press any key to continue", "Press any key to continue"},
        {21, true, "1.000s..2.000s", "1.000s"},
        {22, true, "1.500s", "1.500s"},
        // The box left on the display is not the next record's own, though
        // its rows still show at that record's pauses.
        {24, true, "none", "none"},
        {25, true, "Press any key to continue", "Press any key to continue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        const TranscriptStep* step = run.At(c.line);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->kind, TranscriptStep::Kind::Expectation);
        EXPECT_EQ(step->held, c.held);
        EXPECT_EQ(step->expected, c.expected);
        EXPECT_EQ(step->actual, c.actual);
    }
}

// Each fault as the module meets it: the box it shows, and what it leaves.
TEST(RecordChecksTest, FaultsAndCopiesReachTheModule) {
    ScriptRun run(
        "@set 4 \"2\"\n"                                     // 1
        "@copy 4 5\n"                                        // 2
        "@fail var 4 read=failed\n"                          // 3
        "**INTMATH A=004  + B=005\n"                         // 4
        "@expect row 0 \"BAD CFR C2:22INTMATH A=004  +\"\n"  // 5
        "@fail var 4 ok\n"                                   // 6
        "**INTMATH A=004  + B=005\n"                         // 7
        "@expect var 1 \"4\"\n"                              // 8
        "@fail var 13 write=failed\n"                        // 9
        "**TM_DATE 24 TIME=013  EURO   DATE=013 STAMP\n"     // 10
        "@expect row 0 \"BAD CFR E2:42TM_DATE 24 TIME=\"\n"  // 11
        "@fail var 13 read=failed write=refused\n"           // 12
        "**TM_DATE 24 TIME=013  EURO   DATE=013 STAMP\n"     // 13
        "@expect row 0 \"M2:42TM_DATE 24 TIME 24 TIME=\"\n"  // 14
        "@expect var 13 \"\"\n"                              // 15
        "@fail var 13 ok\n"                                  // 16
        "**TM_DATE 24 TIME=013  EURO   DATE=013 STAMP\n"     // 17
        "@expect var 13 \"01.01.00 00:00:03\"\n"             // 18
        "@fail var 4 read=1\n"                               // 19
        "**INTMATH A=004  + B=005\n"                         // 20
        "@expect box C2\n",                                  // 21
        "wait 1s\nkey ENTER\nwait 1s\nkey ENTER\nwait 1s\nkey ENTER\nkey ENTER\n");
    const Transcript& t = run.runner.Run();
    for (const TranscriptStep& step : run.sink.steps)
        EXPECT_TRUE(step.held) << step.line << ": " << step.text << ": " << step.actual;
    EXPECT_EQ(run.terminal.variable(5), "2");
    EXPECT_EQ(t.Failed(), 0);
    EXPECT_EQ(t.Held(), 7);
}

// The keys after a gate come only once its text is there, their waits
// counted from then: the row's "47" at 0.5 s, the request sent at 2 s.
TEST(RecordChecksTest, AWhenHoldsTheLaterEventsUntilItsTextIsThere) {
    struct Case {
        const char* script;
        const char* events;
        const char* var10;
        uint64_t endMs;
    } cases[] = {
        {"**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=010\n",
         "wait 500ms\ntype 47\nwhen row 0 \"47_\"\nwait 1s\nkey ENTER\n", "47", 1500},
        {"@set 20 \"REQ\\\\x0D\"\n**V_DELAY 00200\n**SEND SERIAL_1 VAR 020\n"
         "**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=010\n",
         "when serial 1 \"EQ\\r\"\nwait 500ms\ntype 9\nkey ENTER\n", "9", 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        ScriptRun run(c.script, c.events);
        const Transcript& t = run.runner.Run();
        EXPECT_EQ(t.outcome.status, Outcome::Status::Passed) << t.outcome.message;
        EXPECT_EQ(run.terminal.variable(10), c.var10);
        EXPECT_EQ(t.outcome.endMs, c.endMs);
    }
}

// Events a gate still holds when the script ends are input left unused.
TEST(RecordChecksTest, EventsStillHeldAtTheEndAreNamed) {
    ScriptRun run("@event 1\n", "key F1\nwhen row 0 \"never\"\nkey ENTER\ntype ab\n");
    const Transcript& t = run.runner.Run();
    EXPECT_EQ(t.outcome.status, Outcome::Status::Passed);
    EXPECT_EQ(t.outcome.message, "input left unused: 1 key, 3 held events");
}

// A field without a time-out waits for ever; the gate's time-out, counted
// from the second after the start, ends the run at 6 s, not the 1005 s
// that the module would wait without input.
void RunIntoATimeOut() {
    ScriptRun run("**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=000 VAR=010\n",
                  "wait 1s\nwhen row 1 within=5s \"NEVER\"\nkey ENTER\n");
    run.runner.Run();
    std::cerr << "the run returned\n";
    std::_Exit(0);
}

TEST(RecordChecksTest, AWhenThatTimesOutEndsTheRunAtItsLine) {
    const std::string failure =
        "e.events:2: when row 1 within=5s \"NEVER\": not there within 5.000s (from 1.000s; "
        "row 1 shows \"\")";
    // A time-out has an exit status of its own, as --timeout's.
    EXPECT_EXIT(RunIntoATimeOut(), ::testing::ExitedWithCode(124),
                ::testing::HasSubstr(failure + "\ntimed out at 6.000s: " + failure +
                                     "; input left unused: 1 held event\n"));
}

// One delay of 5 s is one pause: the gate's 2 s pass inside it, and the run
// that then reaches its end has timed out all the same.
TEST(RecordChecksTest, AWhenWhoseTimeOutPassedInsideTheLastPauseFailsTheRun) {
    ScriptRun run("**V_DELAY 00500\n", "when row 1 within=2s \"NEVER\"\nkey ENTER\n");
    const Transcript& t = run.runner.Run();
    EXPECT_EQ(t.outcome.status, Outcome::Status::TimedOut);
    EXPECT_EQ(t.ExitStatus(), 124);
    EXPECT_THAT(t.outcome.message,
                ::testing::StartsWith("e.events:1: when row 1 within=2s \"NEVER\": not there "
                                      "within 2.000s (from 0.000s"));
}

}  // namespace
}  // namespace termsim
