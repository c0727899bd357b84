#include "run/batch_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "base/signal_output.h"
#include "base/signals.h"
#include "run/coverage.h"
#include "run/run_setup.h"
#include "run/runner.h"
#include "run/serial_log.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

// Saves the variables when the run has ended, before the transcript's end
// is written, so that the outcome and its exit status tell of a save that
// failed. Forwards everything else to the sink that writes the transcript.
class SavingSink : public TranscriptSink {
  public:
    SavingSink(TranscriptSink& sink, const Options& options, sim::Terminal& terminal)
        : sink_(sink), options_(options), terminal_(terminal) {}
    void Begin(const Transcript& transcript) override { sink_.Begin(transcript); }
    void Entering(const TranscriptStep& step) override { sink_.Entering(step); }
    void Step(const TranscriptStep& step) override { sink_.Step(step); }
    void End(const Transcript& transcript) override {
        exitStatus_ = transcript.ExitStatus();
        ended_ = Ended(transcript.outcome);
        if (options_.saveVars.empty()) return sink_.End(transcript);
        try {
            terminal_.saveVariables(options_.saveVars);
        } catch (const sim::ConfigError& error) {
            std::cerr << "termsim: " << error.what() << "\n";
            Transcript failed = transcript;
            Outcome& outcome = failed.outcome;
            std::string ran = StatusName(outcome.status);
            if (!outcome.message.empty()) ran += ": " + outcome.message;
            outcome.message = std::string(error.what()) + " (the run itself: " + ran + ")";
            outcome.status = Outcome::Status::SaveFailed;
            exitStatus_ = failed.ExitStatus();
            ended_ = Ended(outcome);
            return sink_.End(failed);
        }
        sink_.End(transcript);
    }
    // The process's exit status once the run has ended.
    int exitStatus() const { return exitStatus_; }
    // How the run ended, "interrupted: interrupted by signal 13 at line 4".
    const std::string& ended() const { return ended_; }

  private:
    static std::string Ended(const Outcome& outcome) {
        std::string ended = StatusName(outcome.status);
        return outcome.message.empty() ? ended : ended + ": " + outcome.message;
    }

    TranscriptSink& sink_;
    const Options& options_;
    sim::Terminal& terminal_;
    int exitStatus_ = 2;
    std::string ended_;
};

}  // namespace

int RunBatch(const Options& options, std::optional<LoadedScript> loaded) {
    // The transcript and a printer on standard output share the stream's own
    // buffer, so they stay in order without a write for every piece.
    std::ios::sync_with_stdio(false);
    // Caught from here on, so that a signal ends the run as a run ends: the
    // devices' settings given back, the variables saved, the transcript whole.
    // A reader of standard output that leaves (SIGPIPE) ends it the same way.
    // SIGALRM: the run's --timeout passed.
    SignalCatcher signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM};
    WallClockLimit wallLimit(options.timeoutSeconds);
    SignalAwareStandardStreams streams;
    if (!options.coverage.empty()) {
        CheckOutputFile(options.coverage, "coverage");
        CheckCoverageName(options.script);
    }
    PreparedRun run(options, nullptr, nullptr, std::move(loaded));
    const Script& script = run.script;
    sim::Terminal& terminal = run.setup.terminal();
    // A person may be watching the run as it goes, or a program reading a
    // pipe (termsim test) must see the steps that ended before a crash that
    // loses the buffer: show each step as it ends.
    struct stat out {};
    bool flushEachStep = options.realClock || isatty(STDOUT_FILENO) ||
                         (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode));
    TextSink text(std::cout, flushEachStep);
    JsonSink json(std::cout, flushEachStep);
    // Nobody watches the steps as they come, and only a printer on
    // standard output writes there besides the transcript: the steps go out
    // in large pieces.
    if (!flushEachStep && options.printer != "-") {
        text.HoldSteps();
        json.HoldSteps();
    }
    SavingSink sink(options.json ? static_cast<TranscriptSink&>(json) : text, options, terminal);
    SerialLogSink logged(sink, options, terminal);
    CoverageSink covered(logged, options.coverage, script);
    TranscriptSink& ends =
        options.coverage.empty() ? static_cast<TranscriptSink&>(logged) : covered;
    auto exitStatus = [&] { return covered.ExitStatus(logged.ExitStatus(sink.exitStatus())); };
    // Ends a run whose module is still inside its wait: nothing unwinds, so
    // the devices get their settings back here.
    // The sink has saved the variables as the transcript ended, so the end
    // itself saves none.
    auto endInsideModule = [&] {
        streams.TellProblems(sink.ended());
        EndProcess(terminal, {}, exitStatus());
    };
    Runner runner(script, terminal, run.setup.module(), options.maxRecords, std::move(run.header),
                  ends, endInsideModule);
    runner.HoldEvents(run.events);
    if (!options.coverage.empty()) runner.CountSteps(&covered.counts());
    runner.EndOnSignal(&SignalCatcher::caught(), endInsideModule, options.timeoutSeconds);
    // A wait in real time wakes when a signal comes; a virtual one never
    // sleeps, and the check at each service call is enough.
    if (options.realClock && signals.fd() >= 0) {
        terminal.setInputSource(
            signals.fd(),
            [&] {
                while (signals.Next() != 0) {
                }
                runner.CheckSignal();
            },
            false);
    }
    runner.Run();
    terminal.setInputSource(-1, nullptr);
    streams.TellProblems(sink.ended());
    return FinishRun(terminal, {}, exitStatus());
}

}  // namespace termsim
