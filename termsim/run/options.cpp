#include "run/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>

#include "base/input_error.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

struct BackendWord {
    const char* name;
    sim::SerialKind kind;
};

constexpr BackendWord kBackendWords[] = {
    {"scripted", sim::SerialKind::Scripted}, {"none", sim::SerialKind::None},
    {"loopback", sim::SerialKind::Loopback}, {"pty", sim::SerialKind::Pty},
    {"device", sim::SerialKind::Device},
};

// A backend word: the fixed names, or a device path, which must hold a
// '/' so that a mistyped name never opens a file of that name.
std::string ParseBackend(const std::string& word, SerialBackend& backend) {
    if (word.find('/') != std::string::npos) {
        backend.kind = sim::SerialKind::Device;
        backend.device = word;
        return {};
    }
    for (const BackendWord& known : kBackendWords) {
        if (word == known.name && known.kind != sim::SerialKind::Device) {
            backend.kind = known.kind;
            return {};
        }
    }
    return "serial backend " + word +
           " is none of scripted, none, loopback, pty or a device path such as /dev/ttyS0";
}

std::string ParseClock(const std::string& word, Options& options) {
    if (word == "real") {
        options.realClock = true;
        return {};
    }
    options.realClock = false;
    if (word == "virtual") return {};
    const std::string prefix = "virtual=";
    if (word.compare(0, prefix.size(), prefix) == 0 &&
        ParseCivilTime(word.substr(prefix.size()), options.clockStart))
        return {};
    return "--clock takes real, virtual or virtual=YYYY-MM-DDTHH:MM:SS (years 2000 to 2099), "
           "not " +
           word;
}

}  // namespace

bool ParseCivilTime(const std::string& text, CivilTime& time) {
    CivilTime parsed{};
    char tail = 0;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (text[i] < '0' || text[i] > '9') return false;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parsed.year, &parsed.month,
                    &parsed.day, &parsed.hour, &parsed.minute, &parsed.second, &tail) != 6)
        return false;
    // The terminal's clock texts carry two-digit years.
    if (parsed.year < 2000 || parsed.year > 2099 || parsed.month < 1 || parsed.month > 12 ||
        parsed.day < 1 || parsed.day > DaysInMonth(parsed.year, parsed.month) || parsed.hour > 23 ||
        parsed.minute > 59 || parsed.second > 59)
        return false;
    time = parsed;
    return true;
}

const char* BackendName(sim::SerialKind kind) {
    for (const BackendWord& known : kBackendWords)
        if (known.kind == kind) return known.name;
    return "";
}

std::string FormatCivilTime(const CivilTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

void ParseArguments(CLI::App& app, int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = argc - 1; i > 0; --i)
        args.emplace_back(argv[i]);
    app.parse(args);
}

ParsedOptions ParseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                           const std::string& more) {
    Options options;
    std::string display = "standard";
    std::string model = "standard";
    std::string serial1 = "scripted";
    std::string serial2 = "scripted";
    std::string clock = "virtual";

    CLI::App app{"termsim: runs a terminal script against the simulated terminal", "termsim"};
    app.set_version_flag("--version", "termsim " TERMSIM_VERSION);
    if (!more.empty()) app.footer(more);
    app.add_option("SCRIPT", options.script, "the script: one command record per line")->required();
    app.add_option("--input", options.input, "the events file: keys, scans, serial input, ...");
    app.add_option("--display", display, "standard (2 x 40) or narrow (2 x 16)")
        ->check(CLI::IsMember({"standard", "narrow"}));
    app.add_option("--model", model, "the terminal model: standard or direct-cursor")
        ->check(CLI::IsMember({"standard", "direct-cursor"}));
    app.add_option("--serial1", serial1,
                   "port 1: scripted (default), none, loopback, pty or a device");
    app.add_option("--serial2", serial2,
                   "port 2: scripted (default), none, loopback, pty or a device");
    app.add_option("--printer", options.printer,
                   "printer output: a file (appended), - for standard output, none for no printer");
    app.add_option("--vars", options.vars, "load the variables' first values from a file");
    app.add_option("--save-vars", options.saveVars, "save the variables' last values to a file");
    app.add_option("--validation", options.validation, "the directory of validation files");
    app.add_option("--clock", clock, "real, or virtual[=YYYY-MM-DDTHH:MM:SS] (the default)");
    app.add_option("--delay-unit-ms", options.delayUnitMs, "milliseconds per delay unit")
        ->check(CLI::Range(1u, 10000u));
    app.add_option("--max-records", options.maxRecords,
                   "stop a script that runs more records than this (loop guard)")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
    app.add_flag("--trace", options.trace, "print every host service call to standard error");
    app.add_flag("--json", options.json, "write the transcript as one JSON document");
    app.add_option("--module", options.module,
                   "load this build of the module (a shared library) instead of the bundled one");
    app.add_option("--coverage", options.coverage,
                   "write the lines and @on branches the script ran as an lcov tracefile");
    app.add_flag("--no-check", options.noCheck,
                 "run the script even when termsim check finds errors in it");

    std::string problem;
    try {
        ParseArguments(app, argc, argv);
        options.clockChosen = app.count("--clock") > 0;
        options.narrowDisplay = display == "narrow";
        options.directCursor = model == "direct-cursor";
        problem = ParseBackend(serial1, options.serial[0]);
        if (problem.empty()) problem = ParseBackend(serial2, options.serial[1]);
        if (problem.empty()) problem = ParseClock(clock, options);
        if (problem.empty() && options.json && options.printer == "-")
            problem = "--printer - and --json would both write to standard output";
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        problem = error.what();
        // The options did not all parse: --json counts where it was given.
        for (int i = 1; i < argc; ++i)
            options.json = options.json || std::string(argv[i]) == "--json";
    }
    if (!problem.empty()) {
        // Option values may hold control bytes; they are shown escaped.
        problem = EscapedForMessage(problem);
        err << "termsim: " << problem << "\nRun with --help for more information.\n";
        if (options.json) WriteJsonInputError(options.script, options.input, "", 0, problem, out);
        return {std::nullopt, 2};
    }
    return {std::move(options), 0};
}

}  // namespace termsim
