// termsim studio: the command line, and the run that a page drives.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "run/options.h"

namespace termsim {

struct StudioListen {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    bool open = false;  // --open: hand the address to xdg-open
};

// "ADDR:PORT" ("[::1]:8080" for IPv6) into its parts; false for anything else.
bool ParseListenAddress(const std::string& text, StudioListen& listen);

// True for 127.0.0.0/8, ::1 and localhost.
bool IsLoopbackHost(const std::string& host);

// termsim studio SCRIPT [run options] [--listen ADDR:PORT] [--open]; argv[0]
// is "studio". The exit status.
int RunStudioCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
// The same on standard output and standard error.
int RunStudio(int argc, const char* const* argv);

// Serves the script's run until a signal ends termsim (a usage error or an
// input error: 2 before anything is served).
int ServeStudio(const Options& options, const StudioListen& listen);

}  // namespace termsim
