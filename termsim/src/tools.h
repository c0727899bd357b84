// termsim's subcommands beside running a script: check, explain and fmt.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace termsim {

// Whether the first argument names one of them.
bool IsTool(std::string_view name);

// Runs the subcommand argv[0] with its arguments; the exit status.
int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

struct Options;

// The check before a normal run: true when the script has no error;
// otherwise the errors (not the warnings) and their count go to err, and
// with --json the input error's document, naming the first, to out.
// The script and the events file are loaded first, so that their errors
// stand as the loaders report them (InputError, or the terminal's
// ConfigError).
bool PassesCheck(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace termsim
