// The batch run: the script run to its end on the terminal, its events
// fed and held as the events file says, the transcript written as text or
// JSON as each step ends, the variables saved and the coverage written as
// the run ends, however it ends.
#pragma once

#include <optional>

#include "lang/script.h"
#include "run/options.h"

namespace termsim {

// The run's exit status. Signals end it as a run ends; a run that ends
// inside the module's wait (a "when" timed out, no input to come, a
// signal) ends the process there, through EndProcess. Throws what
// PreparedRun throws, before anything runs. loaded: the script as the
// check before the run loaded it (PreparedRun).
int RunBatch(const Options& options, std::optional<LoadedScript> loaded = {});

}  // namespace termsim
