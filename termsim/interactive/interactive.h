// termsim as the terminal itself: the display and a status area on the
// PC's terminal, the PC keyboard as the terminal's keys, the script run in
// real time.
#pragma once

#include <string>

#include "run/options.h"

namespace termsim {

// True when termsim runs interactively: standard input and output are
// terminals, and neither an events file nor a JSON transcript is asked for.
bool WantsInteractive(const Options& options);

// What stands in the way of an interactive run with these options, or an
// empty text.
std::string InteractiveProblem(const Options& options);

// Runs the script on the screen and waits for F10 or Ctrl-C at its end.
// Does not return: quitting, also inside a wait of the module, which cannot
// be unwound, gives the terminal back and ends the process with the run's
// exit status. Throws what loading the script, the module or the terminal
// throws, before the screen is taken over. With recordTo, the session is
// written as a test (recordTo.tsim, .events, .args) when it quits after the
// script has ended as it should.
[[noreturn]] void RunInteractive(const Options& options, const std::string& recordTo = {});

// termsim record SCRIPT [run options] --output NAME: the interactive
// terminal, the session written as a test when it quits. argv[0] is
// "record". The exit status of a usage error; a run does not return.
int RunRecord(int argc, const char* const* argv);

}  // namespace termsim
