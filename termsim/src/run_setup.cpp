/*
 * Turns the options into a loaded module and a terminal ready to run.
 */
#include "run_setup.h"

#include "runner.h"

namespace termsim {

// discard_ is declared before terminal_, so the stream pointed to here outlives the terminal.
RunSetup::RunSetup(const Options& options)
    : module_(options.module.empty() ? std::make_unique<LoadedModule>()
                                     : std::make_unique<LoadedModule>(options.module)),
      terminal_(std::make_unique<sim::Terminal>(TerminalConfigFor(options, &discard_))) {
    if (!options.vars.empty()) terminal_->loadVariables(options.vars);
}

}  // namespace termsim
