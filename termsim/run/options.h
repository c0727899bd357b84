// termsim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "termcmd/sim/terminal.h"

namespace CLI {
class App;
}

namespace termsim {

namespace sim = termcmd::sim;

using CivilTime = sim::CivilTime;

struct SerialBackend {
    sim::SerialKind kind = sim::SerialKind::Scripted;
    std::string device;  // Device
};

struct Options {
    std::string script;
    std::string input;  // the events file; empty: no events
    bool narrowDisplay = false;
    bool directCursor = false;
    SerialBackend serial[2];
    std::string printer;  // empty: kept in the transcript only; "-": standard output;
                          // "none": no printer on the terminal; else a file
    std::string vars;
    std::string saveVars;
    std::string validation;
    bool realClock = false;
    bool clockChosen = false;                   // --clock was given
    CivilTime clockStart{2025, 1, 6, 8, 0, 0};  // the virtual clock's first instant
    uint32_t delayUnitMs = 10;
    uint64_t maxRecords = 100000;
    bool trace = false;
    bool json = false;
    std::string module;    // empty: the module built into termsim
    std::string coverage;  // the lcov tracefile to write; empty: none
    bool noCheck = false;  // run without checking the script first
};

struct ParsedOptions {
    std::optional<Options> options;  // empty: exit at once with exitStatus
    int exitStatus = 0;
};

// Parses the command line. --help and --version print to out and give exit
// status 0, --help ending with `more` (the subcommands' lines); a usage
// error prints to err and gives 2.
ParsedOptions ParseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                           const std::string& more = {});

// Gives argv[1] to argv[argc - 1] to the app; throws what CLI11 throws.
void ParseArguments(CLI::App& app, int argc, const char* const* argv);

// "2025-01-06T08:00:00" into its fields; false for anything else, also for
// a date that does not exist.
bool ParseCivilTime(const std::string& text, CivilTime& time);

std::string FormatCivilTime(const CivilTime& time);

// The backend's word on the command line ("device" for a device path).
const char* BackendName(sim::SerialKind kind);

}  // namespace termsim
