/*
 * Turns a command line into Options, or into an exit status with a message. ParseOptions binds
 * CLI11 options to fields and to local words, lets ParseArguments parse, then hands the words to
 * ParseBackend, ParseClock and ParseSerialLog, which return an empty string for success or else
 * the problem. ParseOrExplain does the parsing step for a subcommand's own app. Once
 * DescribeCommands has switched describing on, ParseArguments throws the app's description
 * instead, and neither of the two catches it, so it reaches their caller.
 */
#include "run/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "base/input_error.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; ParseCivilTime tests that before it calls
// here.
int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

struct BackendWord {
    const char* name;
    sim::SerialKind kind;
};

// Read both ways: ParseBackend goes from name to kind, BackendName from kind to name. The "device"
// entry serves only the second.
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
        // The bare word "device" is refused, because it names no path to open.
        if (word == known.name && known.kind != sim::SerialKind::Device) {
            backend.kind = known.kind;
            return {};
        }
    }
    return "serial backend " + word +
           " is none of scripted, none, loopback, pty or a device path such as /dev/ttyS0";
}

// A bare "virtual" leaves clockStart at its default. A time that does not parse leaves it alone
// too, as ParseCivilTime writes its result only on success.
std::string ParseClock(const std::string& word, Options& options) {
    if (word == "real") {
        options.realClock = true;
        return {};
    }
    options.realClock = false;
    if (word == "virtual") return {};
    const std::string prefix = "virtual=";
    // A word shorter than the prefix simply compares unequal, so substr is reached only when the
    // prefix is there.
    if (word.compare(0, prefix.size(), prefix) == 0 &&
        ParseCivilTime(word.substr(prefix.size()), options.clockStart))
        return {};
    return "--clock takes real, virtual or virtual=YYYY-MM-DDTHH:MM:SS (years 2000 to 2099), "
           "not " +
           word;
}

// "1=FILE" or "2=FILE", each port once.
std::string ParseSerialLog(const std::string& word, Options& options) {
    const char port = word.empty() ? 0 : word[0];
    // At least three characters are needed, so "1=" with no file is refused. An empty serialLog
    // entry can therefore stand for a port not named yet, which the test for a repeated port
    // relies on.
    if (word.size() < 3 || (port != '1' && port != '2') || word[1] != '=')
        return "--serial-log takes PORT=FILE with PORT 1 or 2, not " + word;
    std::string& file = options.serialLog[port - '1'];
    if (!file.empty()) return std::string("--serial-log names port ") + port + " twice";
    file = word.substr(2);
    return {};
}

constexpr const char* kBackendType = "scripted|none|loopback|pty|DEVICE";

}  // namespace

// Checks the fixed shape of 19 characters first, then the digits, then the ranges. The caller's
// time is written only at the end, so a refused text leaves it as it was.
bool ParseCivilTime(const std::string& text, CivilTime& time) {
    CivilTime parsed{};
    char tail = 0;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return false;
    // sscanf's %d would also take a sign or leading spaces, such as "+1" for a month, so each
    // place that should hold a digit is tested here.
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
    // A kind that is not in the table gives an empty string, not a null pointer.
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

namespace {

// One switch for the whole process: set by DescribeCommands, read by ParseArguments, and in force
// until it is set to false.
bool describing = false;

// The words of a set that a validator checks, from its description
// "{a,b,c}".
std::vector<std::string> CheckedWords(const CLI::Option& option) {
    std::vector<std::string> words;
    // The option is asked for validators by index until CLI11 throws OptionNotFound, which marks
    // the end of the list. The const_cast is there because get_validator is not a const method;
    // nothing is changed through it.
    for (int i = 0;; ++i) {
        const CLI::Validator* validator = nullptr;
        try {
            validator = const_cast<CLI::Option&>(option).get_validator(i);
        } catch (const CLI::OptionNotFound&) {
            break;
        }
        std::string text = validator->get_description();
        size_t open = text.find('{'), close = text.rfind('}');
        // A validator whose description has no braces checks no set of words and adds nothing.
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::string list = text.substr(open + 1, close - open - 1);
        // For "auto,always,never" the commas found are at 4 and 11, and the end at 17 closes the
        // last word; at then becomes 18 and the loop stops. Empty pieces between commas are
        // skipped.
        for (size_t at = 0; at <= list.size();) {
            size_t comma = std::min(list.find(',', at), list.size());
            if (comma > at) words.push_back(list.substr(at, comma - at));
            at = comma + 1;
        }
    }
    return words;
}

CommandDescribed Described(const CLI::App& app) {
    CommandDescribed described;
    described.description = app.get_description();
    for (const CLI::Option* option : app.get_options()) {
        OptionDescription d;
        d.positional = option->get_positional();
        if (d.positional) {
            d.names.push_back(option->get_name());
        } else {
            for (const std::string& name : option->get_snames())
                d.names.push_back("-" + name);
            for (const std::string& name : option->get_lnames())
                d.names.push_back("--" + name);
        }
        // A flag expects no items and a plain option one. An option that fills a vector, such as
        // --serial-log, expects more and so counts as repeatable.
        d.takesValue = option->get_items_expected_max() > 0;
        d.repeats = option->get_items_expected_max() > 1;
        std::string type = option->get_type_name();
        // CLI11 appends the validators' descriptions after a colon, so "TEXT:{standard,narrow}" is
        // cut to "TEXT"; a type without a colon is kept whole.
        d.type = type.substr(0, type.find(':'));
        d.choices = CheckedWords(*option);
        d.help = option->get_description();
        described.options.push_back(std::move(d));
    }
    return described;
}

}  // namespace

void DescribeCommands(bool on) {
    describing = on;
}

void ParseArguments(CLI::App& app, int argc, const char* const* argv) {
    // Thrown before anything is parsed, so a required option that is not given does not get in the
    // way of the description.
    if (describing) throw Described(app);
    std::vector<std::string> args;
    // CLI11 takes a vector of arguments last first: for "termsim a.txt --json" it gets "--json",
    // then "a.txt". The program name, argv[0], is left out.
    for (int i = argc - 1; i > 0; --i)
        args.emplace_back(argv[i]);
    app.parse(args);
}

// Both a good line and a usage error return -1. The caller tells them apart by problem, which is
// written only on an error and so has to be empty beforehand.
int ParseOrExplain(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                   std::string& problem) {
    if (app.get_option_no_throw("--version") == nullptr)
        app.set_version_flag("--version", "termsim " TERMSIM_VERSION);
    // The exceptions for --help and --version derive from ParseError, so their clauses must come
    // before the general one, or a request for help would be reported as a usage error.
    try {
        ParseArguments(app, argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& error) {
        problem = error.what();
    }
    return -1;
}

// The app keeps a reference to when, so the string must live until parsing is done. It keeps its
// value when the option is not given, so the caller sets the default beforehand.
void AddColorOption(CLI::App& app, std::string& when) {
    app.add_option("--color", when,
                   "colour what is written for a person: auto (the default: on a terminal, "
                   "unless NO_COLOR is set or TERM is dumb), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
}

ParsedOptions ParseOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                           const std::string& more) {
    Options options;
    // These words hold the defaults until CLI11 overwrites the ones given. They are turned into
    // Options fields after parsing, so defaults and given values go through the same code.
    std::string display = "standard";
    std::string model = "standard";
    std::string serial1 = "scripted";
    std::string serial2 = "scripted";
    std::string clock = "virtual";

    CLI::App app{"termsim: runs a terminal script against the simulated terminal", "termsim"};
    app.set_version_flag("--version", "termsim " TERMSIM_VERSION);
    if (!more.empty()) app.footer(more);
    app.add_option("SCRIPT", options.script, "the script: one command record per line")
        ->required()
        ->type_name("SCRIPT");
    app.add_option("--input", options.input, "the events file: keys, scans, serial input, ...")
        ->type_name("EVENTS");
    app.add_option("--display", display, "standard (2 x 40) or narrow (2 x 16)")
        ->check(CLI::IsMember({"standard", "narrow"}));
    app.add_option("--model", model, "the terminal model: standard or direct-cursor")
        ->check(CLI::IsMember({"standard", "direct-cursor"}));
    // Any path with a '/' is allowed, so no fixed set can be checked here; ParseBackend judges the
    // word after parsing, as it does for --serial2.
    app.add_option("--serial1", serial1,
                   "port 1: scripted (default), none, loopback, pty or a device")
        ->type_name(kBackendType);
    app.add_option("--serial2", serial2,
                   "port 2: scripted (default), none, loopback, pty or a device")
        ->type_name(kBackendType);
    app.add_option("--printer", options.printer,
                   "printer output: a file (appended), - for standard output, none for no printer")
        ->type_name("FILE|-|none");
    app.add_option("--vars", options.vars, "load the variables' first values from a file")
        ->type_name("FILE");
    app.add_option("--save-vars", options.saveVars, "save the variables' last values to a file")
        ->type_name("FILE");
    app.add_option("--validation", options.validation, "the directory of validation files")
        ->type_name("DIR");
    app.add_option("--clock", clock, "real, or virtual[=YYYY-MM-DDTHH:MM:SS] (the default)")
        ->type_name("real|virtual");
    app.add_option("--delay-unit-ms", options.delayUnitMs, "milliseconds per delay unit")
        ->check(CLI::Range(1u, 10000u));
    // The guard can be set from 1 to 2^40 records; 0 is refused, so it cannot be turned off here.
    app.add_option("--max-records", options.maxRecords,
                   "stop a script that runs more records than this (loop guard)")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
    // The 0 that stands for no limit is only the default: the smallest value that can be given is
    // 0.001 seconds.
    app.add_option("--timeout", options.timeoutSeconds,
                   "end the run as timed out (exit status 124) once it has taken this many "
                   "seconds of wall time")
        ->check(CLI::Range(0.001, 1e9))
        ->type_name("SECONDS");
    std::vector<std::string> serialLogs;
    // allow_extra_args(false) makes each --serial-log take just one value. Without it the vector
    // would go on taking words, and in "--serial-log 1=a.log a.txt" the script's name would be
    // read as a second log.
    app.add_option("--serial-log", serialLogs,
                   "PORT=FILE: log every byte port PORT (1 or 2) sends and receives, with its "
                   "time, to FILE; may be given for each port")
        ->type_name("PORT=FILE")
        ->allow_extra_args(false);
    app.add_flag("--trace", options.trace, "print every host service call to standard error");
    app.add_flag("--json", options.json, "write the transcript as one JSON document");
    app.add_option("--module", options.module,
                   "load this build of the module (a shared library) instead of the bundled one")
        ->type_name("MODULE");
    app.add_option("--coverage", options.coverage,
                   "write the lines and @on branches the script ran as an lcov tracefile")
        ->type_name("FILE");
    app.add_flag("--no-check", options.noCheck,
                 "run the script even when termsim check finds errors in it");
    std::string color = "auto";
    AddColorOption(app, color);

    std::string problem;
    try {
        ParseArguments(app, argc, argv);
        // The word alone cannot tell a given "--clock virtual" from the default, so the count is
        // asked.
        options.clockChosen = app.count("--clock") > 0;
        options.narrowDisplay = display == "narrow";
        options.directCursor = model == "direct-cursor";
        // The first problem found is the one reported; the later parsers run only while problem is
        // still empty.
        problem = ParseBackend(serial1, options.serial[0]);
        if (problem.empty()) problem = ParseBackend(serial2, options.serial[1]);
        if (problem.empty()) problem = ParseClock(clock, options);
        for (const std::string& log : serialLogs)
            if (problem.empty()) problem = ParseSerialLog(log, options);
        // The check in AddColorOption has left only auto, always or never here, so no problem is
        // looked for.
        ParseColorChoice(color, options.color);
        // The printer's raw output would break up the single JSON document.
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
        // With --json the problem goes to out as well as err. When parsing failed part of the way,
        // script and input may still be empty here.
        if (options.json) WriteJsonInputError(options.script, options.input, "", 0, problem, out);
        return {std::nullopt, 2};
    }
    return {std::move(options), 0};
}

}  // namespace termsim
