// A run on the simulated terminal with the module linked in: the flow of
// directives, what the expectations compare, and what the transcript keeps.
#include "run/runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/events.h"
#include "lang/script.h"
#include "run/module_api.h"
#include "run/run_setup.h"

namespace termsim {
namespace {

// Copies each step as it is reported, so the test can look at all of them once the run is over.
struct CaptureSink : TranscriptSink {
    void Begin(const Transcript&) override { began = true; }
    void Step(const TranscriptStep& step) override { steps.push_back(step); }
    void End(const Transcript& transcript) override { ended = transcript.outcome.status; }
    bool began = false;
    std::vector<TranscriptStep> steps;
    // Starts as a status this run must not end with, so a run that never calls End fails the check
    // instead of passing by chance.
    Outcome::Status ended = Outcome::Status::LoopGuard;
};

// Returns the first step of the line, which for a line inside a loop is its first pass only. A
// missing line fails the test but still yields a valid, empty step, so the checks after it can go
// on. The reference otherwise points into the vector and lasts only while that is unchanged.
const TranscriptStep& StepAt(const std::vector<TranscriptStep>& steps, int line) {
    for (const TranscriptStep& step : steps)
        if (step.line == line) return step;
    static TranscriptStep none;
    ADD_FAILURE() << "no step of line " << line;
    return none;
}

// One script runs once and the checks then pick out its steps by line number. The numbers at the
// right are those lines, so a line added to the script shifts the checks below it as well.
TEST(RunnerTest, DirectivesExpectationsAndTheTranscript) {
    Script script = ParseScript(
        "@set 4 2\n"                                        // 1
        "@set 5 3\n"                                        // 2
        "@set 6 10\n"                                       // 3
        "@label loop\n"                                     // 4
        "@reset 1\n"                                        // 5
        "**INTMATH A=004  * B=005\n"                        // 6
        "**CMP_INT A=001  GE B=006   DO: S\n"               // 7
        "@on 1 goto done\n"                                 // 8
        "@set 4 4\n"                                        // 9
        "@goto loop\n"                                      // 10
        "@label done\n"                                     // 11
        "@expect var 1 \"12\"\n"                            // 12
        "@expect result 1\n"                                // 13
        "**SEND SERIAL_1 VAR 001\n"                         // 14
        "**SEND SERIAL_1 VAR 005\n"                         // 15
        "@expect serial 1 \"123\"\n"                        // 16
        "@expect serial 1 \"\"\n"                           // 17
        "@expect serial 2 \"\"\n"                           // 18
        "@event 1\n"                                        // 19
        "@expect result 0\n"                                // 20
        "31FOOBAR1 THIS RECORD NAMES NO COMMAND\n"          // 21
        "@expect row 1 \"Press any key to continue   \"\n"  // 22
        "@expect row 0 \"BAD CFR M1:\"\n"                   // 23
        "@stop\n"                                           // 24
        "@expect result 99\n",                              // 25
        "s.tsim");
    // Both keys are due at 1000 ms, as the wait delays everything after it. F1 is there to be left
    // over, which the outcome's message must count.
    EventList events = ParseEvents("wait 1s\nkey ENTER\nkey F1\n", "e.events");
    sim::TerminalConfig config;
    config.serial[0].kind = sim::SerialKind::Scripted;
    sim::Terminal terminal(config);
    FeedEvents(events, terminal);
    LoadedModule module;
    CaptureSink sink;
    Transcript header;
    header.script = "s.tsim";
    Runner runner(script, terminal, module.api(), 1000, header, sink, [] { FAIL() << "starved"; });
    const Transcript& t = runner.Run();

    EXPECT_TRUE(sink.began);
    EXPECT_EQ(sink.ended, Outcome::Status::ExpectationFailed);
    EXPECT_EQ(t.outcome.status, Outcome::Status::ExpectationFailed) << "line 23";
    EXPECT_EQ(t.Failed(), 1);
    EXPECT_EQ(t.Held(), 7);
    EXPECT_EQ(t.outcome.message, "stopped by @stop in line 24; input left unused: 1 key");
    ASSERT_EQ(t.failures.size(), 1u);
    EXPECT_EQ(t.failures[0].line, 23) << "the failed expectation is kept for the report";

    // Two passes through the loop: the first @on is not taken, the second is.
    std::vector<std::string> ons;
    for (const TranscriptStep& step : sink.steps)
        if (step.line == 8) ons.push_back(step.text);
    EXPECT_EQ(ons, (std::vector<std::string>{"@on 1 goto done  (not taken)",
                                             "@on 1 goto done  (taken)"}));
    EXPECT_EQ(sink.steps.back().line, 24) << "nothing after @stop";

    const TranscriptStep& box = StepAt(sink.steps, 21);
    EXPECT_EQ(box.startMs, 100u) << "after two sends of 50 ms each";
    EXPECT_EQ(box.endMs, 1000u) << "the key came after 1 s";
    // The box, then the keys as they came: ENTER answers it, F1 stays unread.
    ASSERT_EQ(box.happenings.size(), 3u);
    EXPECT_EQ(box.happenings[0].kind, Happening::Kind::Display);
    // The label's 11 characters and the first 18 of the record make 29, and 11 blanks fill the row
    // to its 40 columns.
    EXPECT_EQ(box.happenings[0].display.rows[0], "BAD CFR M1:31FOOBAR1 THIS REC           ");
    EXPECT_EQ(box.happenings[0].display.modes[0], std::string(40, '1'));
    for (size_t i : {1, 2}) {
        EXPECT_EQ(box.happenings[i].kind, Happening::Kind::Input);
        EXPECT_EQ(box.happenings[i].atMs, 1000u);
    }
    EXPECT_EQ(EventLine(box.happenings[1].input), "key ENTER");
    EXPECT_EQ(EventLine(box.happenings[2].input), "key F1");

    const TranscriptStep& sent = StepAt(sink.steps, 14);
    ASSERT_EQ(sent.happenings.size(), 1u);
    EXPECT_EQ(sent.happenings[0].kind, Happening::Kind::Serial);
    EXPECT_EQ(sent.happenings[0].bytes, "12");

    const TranscriptStep& row0 = StepAt(sink.steps, 23);
    EXPECT_FALSE(row0.held);
    EXPECT_EQ(row0.actual, "BAD CFR M1:31FOOBAR1 THIS REC");

    std::vector<uint32_t> changed;
    for (const auto& [number, text] : t.changedVariables)
        changed.push_back(number);
    // Each variable is listed once in rising order, though 4 was set twice and 1 was reset and
    // computed again on each pass.
    EXPECT_EQ(changed, (std::vector<uint32_t>{1, 4, 5, 6}));
}

}  // namespace
}  // namespace termsim
