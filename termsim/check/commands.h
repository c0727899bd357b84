// The subcommands check, explain, fmt and expand, and the check of a script
// before its run.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/script.h"

namespace termsim {

// termsim check, explain, fmt and expand, argv[0] being the subcommand's
// name, on standard output and standard error; the exit status.
int RunCheck(int argc, const char* const* argv);
int RunExplain(int argc, const char* const* argv);
int RunFmt(int argc, const char* const* argv);
int RunExpand(int argc, const char* const* argv);

struct Options;
class InputError;

// The check before a normal run: true when the script has no error;
// otherwise the errors (not the warnings) and their count go to err, and
// with --json the input error's document, naming the first, to out. The
// script's loader errors are among the check's findings, with columns and
// hints; once the check passes, the script and the events file are loaded,
// so that what else they hold stands as the loaders report it
// (InputError, or the terminal's ConfigError).
// When it passes, *loaded holds the script as the check's load parsed it,
// for the run.
bool PassesCheck(const Options& options, std::ostream& out, std::ostream& err,
                 std::optional<LoadedScript>* loaded = nullptr);

// A line of the script that the loader refused (a run with --no-check):
// the check's errors at that line, with their columns and hints, to err;
// false when the check has none there, and the loader's message stands.
bool ShowAsTheCheckFindsIt(const Options& options, const InputError& error, std::ostream& err);

}  // namespace termsim
