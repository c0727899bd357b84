// A run ended by a signal's flag: between two steps the run returns with
// the step about to run named; inside a record the module's next service
// call ends it, the record unfinished, without unwinding the module.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "lang/script.h"
#include "run/module_api.h"
#include "run/runner.h"

namespace termsim {
namespace {

volatile std::sig_atomic_t gSignal = 0;

// Raises the flag as the step of `line` is entered (a record) or written.
struct RaisingSink : TranscriptSink {
    int line = 0;
    int signal = 0;
    std::vector<TranscriptStep> steps;
    Transcript end;
    void Entering(const TranscriptStep& step) override {
        if (step.line == line) gSignal = signal;
    }
    void Step(const TranscriptStep& step) override {
        steps.push_back(step);
        if (step.line == line) gSignal = signal;
    }
    void End(const Transcript& transcript) override { end = transcript; }
};

// A script on the virtual clock whose sink raises `signal` at `line`.
struct SignalRun {
    SignalRun(const char* text, int line, int signal) : script(ParseScript(text, "s.tsim")) {
        sink.line = line;
        sink.signal = signal;
        gSignal = 0;
    }
    Script script;
    sim::Terminal terminal{sim::TerminalConfig{}};
    LoadedModule module;
    RaisingSink sink;
    Runner runner{script, terminal, module.api(), 100, Transcript{}, sink, [] {}};
};

TEST(RunnerSignalTest, BetweenStepsTheRunEndsBeforeTheNextStep) {
    SignalRun run("@set 4 1\n@set 5 2\n@expect var 5 \"2\"\n", 1, SIGTERM);
    const RaisingSink& sink = run.sink;
    bool endCalled = false;
    run.runner.EndOnSignal(&gSignal, [&] { endCalled = true; });
    const Transcript& t = run.runner.Run();

    EXPECT_FALSE(endCalled) << "outside the module the run returns";
    ASSERT_EQ(sink.steps.size(), 1u);
    EXPECT_EQ(run.terminal.variable(5), "");
    EXPECT_EQ(t.outcome.status, Outcome::Status::Interrupted);
    EXPECT_EQ(t.outcome.message, "interrupted by signal 15 at line 2");
    EXPECT_EQ(t.ExitStatus(), 128 + SIGTERM);
    EXPECT_EQ(sink.end.outcome.status, Outcome::Status::Interrupted);
}

// The delay of line 2 would take 5 s of virtual time; the flag, raised as
// the record starts, ends the run at its first service call.
void RunIntoARecord() {
    SignalRun run("@set 4 1\n**V_DELAY 00500\n@set 5 2\n", 2, SIGINT);
    const RaisingSink& sink = run.sink;
    run.runner.EndOnSignal(&gSignal, [&] {
        const TranscriptStep& last = sink.steps.back();
        std::cerr << "line " << last.line << (last.finished ? " finished" : " unfinished") << " at "
                  << last.endMs << " ms; " << sink.end.outcome.message << "\n";
        std::_Exit(sink.end.ExitStatus());
    });
    run.runner.Run();
    std::cerr << "the run returned\n";
    std::_Exit(0);
}

TEST(RunnerSignalTest, InsideARecordTheNextServiceCallEndsTheRun) {
    EXPECT_EXIT(RunIntoARecord(), ::testing::ExitedWithCode(128 + SIGINT),
                "line 2 unfinished at 0 ms; interrupted by signal 2 at line 2\n");
}

}  // namespace
}  // namespace termsim
