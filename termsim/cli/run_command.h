// termsim SCRIPT [options]: a script's run, checked first, on the
// interactive terminal when termsim runs on one without an events file,
// else in batch.
#pragma once

#include <string>

namespace termsim {

// The exit status of the run, or 2 for a usage error, a script the check
// refuses or an input that cannot be used. `subcommands` ends termsim
// --help.
int RunScriptCommand(int argc, const char* const* argv, const std::string& subcommands);

}  // namespace termsim
