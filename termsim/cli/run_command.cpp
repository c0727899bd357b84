/*
 * Takes a script's command line from its words to an exit status. The options are parsed first,
 * then an interactive run is tested for what rules it out, and only then are the inputs protected
 * and the script checked, unless the check is turned off. Errors thrown from there on are caught
 * in one place, shown on standard error and, with --json, also written as a document on standard
 * output.
 */
#include "cli/run_command.h"

#include <iostream>

#include "base/input_error.h"
#include "base/signals.h"
#include "check/commands.h"
#include "interactive/interactive.h"
#include "run/batch_run.h"
#include "run/module_api.h"
#include "run/options.h"
#include "run/run_setup.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

// Returns the status for a usage error, so that a caller can report and leave in one statement.
int Usage(const std::string& problem) {
    std::cerr << "termsim: " << problem << "\nRun with --help for more information.\n";
    return 2;
}

// With --json, the document of a run that an input error stopped, beside
// the diagnostic on standard error.
void JsonInputError(const Options& options, const InputError& error) {
    if (!options.json) return;
    WriteJsonInputError(options.script, options.input, error.file(), error.line(), error.message(),
                        std::cout);
}

}  // namespace

int RunScriptCommand(int argc, const char* const* argv, const std::string& subcommands) {
    ParsedOptions parsed = ParseOptions(argc, argv, std::cout, std::cerr, subcommands);
    // Without options there is nothing to run, and the parser has already chosen the status.
    if (!parsed.options) return parsed.exitStatus;
    const Options& options = *parsed.options;
    bool interactive = WantsInteractive(options);
    if (interactive) {
        std::string problem = InteractiveProblem(options);
        if (!problem.empty()) return Usage(problem);
        if (!options.coverage.empty())
            return Usage(
                "--coverage counts a batch run: give --input (an empty events file will do)");
    }
    try {
        ProtectRunInputs(options);
        // Stays empty with noCheck. Otherwise the check may leave the script it loaded here, and
        // the batch run takes it over by move.
        std::optional<LoadedScript> loaded;  // by the check, for the run
        if (!options.noCheck && !PassesCheck(options, std::cout, std::cerr, &loaded)) return 2;
        if (interactive) RunInteractive(options);
        return RunBatch(options, std::move(loaded));
    } catch (const InputError& error) {
        // The plain message is printed only when the check has not shown the error in its own
        // form, so it does not appear twice.
        if (!ShowAsTheCheckFindsIt(options, error, std::cerr)) std::cerr << error.what() << "\n";
        JsonInputError(options, error);
        // A signal that cut a read short (a named pipe no one writes) ends
        // termsim as the signal would.
        return StatusAfterSignal(2);
    } catch (const ModuleLoadError& error) {
        InputError shown(options.module, 0, error.what());
        std::cerr << "termsim: " << shown.message() << "\n";
        JsonInputError(options, shown);
    } catch (const sim::ConfigError& error) {
        // A ConfigError brings only its text, so the files it may be about are handed over with
        // it.
        InputError shown =
            InputErrorOf(error.what(), {options.vars, options.printer, options.validation});
        std::cerr << "termsim: " << EscapedForMessage(error.what()) << "\n";
        JsonInputError(options, shown);
        return StatusAfterSignal(2);
    }
    // Reached only after a ModuleLoadError, as the other ways through return by themselves.
    return 2;
}

}  // namespace termsim
