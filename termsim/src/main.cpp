// termsim: runs a terminal script against the simulated terminal and
// prints what happened.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "coverage.h"
#include "events.h"
#include "input_error.h"
#include "interactive.h"
#include "module_api.h"
#include "options.h"
#include "record_check.h"
#include "run_setup.h"
#include "runner.h"
#include "script.h"
#include "signal_output.h"
#include "signals.h"
#include "studio.h"
#include "suite.h"
#include "tools.h"
#include "transcript.h"

namespace {

int Usage(const std::string& problem) {
    std::cerr << "termsim: " << problem << "\nRun with --help for more information.\n";
    return 2;
}

// Saves the variables when the run has ended, before the transcript's end
// is written, so that the outcome and its exit status tell of a save that
// failed. Forwards everything else to the sink that writes the transcript.
class SavingSink : public termsim::TranscriptSink {
  public:
    SavingSink(TranscriptSink& sink, const termsim::Options& options,
               termsim::sim::Terminal& terminal)
        : sink_(sink), options_(options), terminal_(terminal) {}
    void Begin(const termsim::Transcript& transcript) override { sink_.Begin(transcript); }
    void Entering(const termsim::TranscriptStep& step) override { sink_.Entering(step); }
    void Step(const termsim::TranscriptStep& step) override { sink_.Step(step); }
    void End(const termsim::Transcript& transcript) override {
        exitStatus_ = transcript.ExitStatus();
        ended_ = Ended(transcript.outcome);
        if (options_.saveVars.empty()) return sink_.End(transcript);
        try {
            terminal_.saveVariables(options_.saveVars);
        } catch (const termsim::sim::ConfigError& error) {
            std::cerr << "termsim: " << error.what() << "\n";
            termsim::Transcript failed = transcript;
            termsim::Outcome& outcome = failed.outcome;
            std::string ran = termsim::StatusName(outcome.status);
            if (!outcome.message.empty()) ran += ": " + outcome.message;
            outcome.message = std::string(error.what()) + " (the run itself: " + ran + ")";
            outcome.status = termsim::Outcome::Status::SaveFailed;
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
    static std::string Ended(const termsim::Outcome& outcome) {
        std::string ended = termsim::StatusName(outcome.status);
        return outcome.message.empty() ? ended : ended + ": " + outcome.message;
    }

    TranscriptSink& sink_;
    const termsim::Options& options_;
    termsim::sim::Terminal& terminal_;
    int exitStatus_ = 2;
    std::string ended_;
};

// With --json, the document of a run that an input error stopped, beside
// the diagnostic on standard error.
void JsonInputError(const termsim::Options& options, const termsim::InputError& error) {
    if (!options.json) return;
    termsim::WriteJsonInputError(options.script, options.input, error.file(), error.line(),
                                 error.message(), std::cout);
}

int Run(const termsim::Options& options) {
    using namespace termsim;
    // The transcript and a printer on standard output share the stream's own
    // buffer, so they stay in order without a write for every piece.
    std::ios::sync_with_stdio(false);
    // Caught from here on, so that a signal ends the run as a run ends: the
    // devices' settings given back, the variables saved, the transcript whole.
    // A reader of standard output that leaves (SIGPIPE) ends it the same way.
    SignalCatcher signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    SignalAwareStandardStreams streams;
    if (!options.coverage.empty()) {
        CheckOutputFile(options.coverage, "coverage");
        CheckCoverageName(options.script);
    }
    PreparedRun run(options);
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
    SavingSink sink(options.json ? static_cast<TranscriptSink&>(json) : text, options, terminal);
    CoverageSink covered(sink, options.coverage, script);
    TranscriptSink& ends = options.coverage.empty() ? static_cast<TranscriptSink&>(sink) : covered;
    // Ends a run whose module is still inside its wait: nothing unwinds, so
    // the devices get their settings back here.
    auto endInsideModule = [&] {
        streams.TellProblems(sink.ended());
        std::cerr.flush();
        terminal.restoreSerialDevices();
        std::_Exit(covered.ExitStatus(sink.exitStatus()));
    };
    Runner runner(script, terminal, run.setup.module(), options.maxRecords, std::move(run.header),
                  ends, endInsideModule);
    runner.HoldEvents(run.events);
    if (!options.coverage.empty()) runner.CountSteps(&covered.counts());
    runner.EndOnSignal(&SignalCatcher::caught(), endInsideModule);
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
    return covered.ExitStatus(sink.exitStatus());
}

}  // namespace

// A first word that names no file but is a slip away from a subcommand's
// name: the user meant the subcommand.
int MistypedSubcommand(const char* word) {
    struct stat info {};
    if (word[0] == '-' || stat(word, &info) == 0) return -1;
    std::vector<std::string> near = termsim::NearestAll(word, termsim::SubcommandNames(), 2);
    if (near.empty()) return -1;
    std::string meant;
    for (const std::string& name : near)
        meant += (meant.empty() ? "termsim " : " or termsim ") + name;
    std::cerr << "termsim: " << termsim::EscapedForMessage(word)
              << ": no such script or subcommand; did you mean " << meant << "?\n";
    return 2;
}

int main(int argc, char** argv) {
    if (argc > 1)
        if (int status = MistypedSubcommand(argv[1]); status >= 0) return status;
    if (argc > 1 && std::string(argv[1]) == "test") return termsim::RunSuite(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "studio")
        return termsim::RunStudioCommand(argc - 1, argv + 1, std::cout, std::cerr);
    if (argc > 1 && termsim::IsTool(argv[1]))
        return termsim::RunTool(argc - 1, argv + 1, std::cout, std::cerr);
    termsim::ParsedOptions parsed = termsim::ParseOptions(argc, argv, std::cout, std::cerr);
    if (!parsed.options) return parsed.exitStatus;
    const termsim::Options& options = *parsed.options;
    bool interactive = termsim::WantsInteractive(options);
    if (interactive) {
        std::string problem = termsim::InteractiveProblem(options);
        if (!problem.empty()) return Usage(problem);
        if (!options.coverage.empty())
            return Usage(
                "--coverage counts a batch run: give --input (an empty events file will do)");
    }
    try {
        termsim::ProtectRunInputs(options);
        if (!options.noCheck && !termsim::PassesCheck(options, std::cout, std::cerr)) return 2;
        if (interactive) termsim::RunInteractive(options);
        return Run(options);
    } catch (const termsim::InputError& error) {
        if (!termsim::ShowAsTheCheckFindsIt(options, error, std::cerr))
            std::cerr << error.what() << "\n";
        JsonInputError(options, error);
        // A signal that cut a read short (a named pipe no one writes) ends
        // termsim as the signal would.
        return termsim::StatusAfterSignal(2);
    } catch (const termsim::ModuleLoadError& error) {
        termsim::InputError shown(options.module, 0, error.what());
        std::cerr << "termsim: " << shown.message() << "\n";
        JsonInputError(options, shown);
    } catch (const termsim::sim::ConfigError& error) {
        termsim::InputError shown = termsim::InputErrorOf(
            error.what(), {options.vars, options.printer, options.validation});
        std::cerr << "termsim: " << termsim::EscapedForMessage(error.what()) << "\n";
        JsonInputError(options, shown);
        return termsim::StatusAfterSignal(2);
    }
    return 2;
}
