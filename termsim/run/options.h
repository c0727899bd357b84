// termsim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/color.h"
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
    std::string module;         // empty: the module built into termsim
    std::string coverage;       // the lcov tracefile to write; empty: none
    bool noCheck = false;       // run without checking the script first
    double timeoutSeconds = 0;  // wall time the run may take; 0: no limit
    // --serial-log PORT=FILE: the file each port's bytes are logged to
    // (empty: none).
    std::string serialLog[2];
    ColorChoice color = ColorChoice::Auto;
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
// While commands are being described (DescribeCommands), it throws
// CommandDescribed with the app's options instead, having parsed nothing.
void ParseArguments(CLI::App& app, int argc, const char* const* argv);

// A subcommand's line read into its app, which gets --version when it has
// none: --help and --version print to out and give 0 (the status to end
// with at once); a usage error's message goes into problem; otherwise -1.
int ParseOrExplain(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                   std::string& problem);

// --color WHEN (auto, always or never; "auto" unless given), for whatever
// colours what it writes for a person.
void AddColorOption(CLI::App& app, std::string& when);

// An option of a command line as --help shows it, for the shell's
// completion: its names ("-j", "--jobs"; a positional's is its name),
// whether it takes a value (and may be given again), the kind of value as its type name says it
// ("EVENTS", "DIR", "a|b"), the words it accepts where a set is checked,
// its help.
struct OptionDescription {
    std::vector<std::string> names;
    bool positional = false;
    bool takesValue = false;
    bool repeats = false;  // may be given again
    std::string type;
    std::vector<std::string> choices;
    std::string help;
};

// What ParseArguments throws while commands are being described: the
// app's description (as --help begins) and its options.
struct CommandDescribed {
    std::string description;
    std::vector<OptionDescription> options;
};

// From now on (on: true) ParseArguments describes the app it is given
// instead of parsing, by throwing CommandDescribed; off again with false.
void DescribeCommands(bool on);

// "2025-01-06T08:00:00" into its fields; false for anything else, also for
// a date that does not exist.
bool ParseCivilTime(const std::string& text, CivilTime& time);

std::string FormatCivilTime(const CivilTime& time);

// The backend's word on the command line ("device" for a device path).
const char* BackendName(sim::SerialKind kind);

}  // namespace termsim
