/*
 * Checks, explains or reformats termsim scripts, and checks a script before a normal run. RunTool
 * picks the subcommand by argv[0]; each one builds its options, passes them through Parse and
 * stops there when Parse returns a status of zero or more. The subcommands turn an InputError into
 * a message and status 2, and use status 1 for a script that has errors or would be reformatted.
 * PassesCheck catches nothing, so loading errors go on to its caller.
 */
#include "tools.h"

#include <CLI/CLI.hpp>
#include <climits>
#include <iostream>
#include <iterator>
#include <sstream>

#include "check.h"
#include "events.h"
#include "explain.h"
#include "fmt.h"
#include "input_error.h"
#include "layout.h"
#include "lines.h"
#include "options.h"
#include "run_setup.h"
#include "script.h"
#include "termcmd/sim/terminal.h"
#include "termcmd/sim/variables_file.h"
#include "text.h"
#include "transcript.h"

namespace termsim {
namespace {

using Severity = Diagnostic::Severity;

// Parses a subcommand's line; the exit status when it is to end at once
// (--help: 0, a usage error: 2), else -1.
int Parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    try {
        // CLI11 derives CallForHelp from ParseError, so it has to be caught first; otherwise
        // --help would be reported as a usage error.
        ParseArguments(app, argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        err << app.get_name() << ": " << error.what()
            << "\nRun with --help for more information.\n";
        return 2;
    }
    return -1;
}

// Collects the findings of all scripts before writing any, so that --json can give them as one
// document. Warnings are counted and shown but do not change the exit status.
int Check(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"termsim check: finds faults in scripts without running them", "termsim check"};
    std::vector<std::string> scripts;
    bool json = false;
    bool noDryRun = false;
    CheckOptions options;
    app.add_option("SCRIPT", scripts, "the scripts")->required();
    app.add_flag("--json", json, "the findings as one JSON document on standard output");
    app.add_flag("--no-dry-run", noDryRun, "do not run each record alone through the module");
    app.add_option("--vars", options.vars, "the variables file the script runs with");
    app.add_option("--input", options.input, "the events file the script runs with");
    if (int status = Parse(app, argc, argv, out, err); status >= 0) return status;
    options.dryRun = !noDryRun;
    // The files the scripts run with are read as a run reads them: one the
    // run would refuse is told here too.
    try {
        // The loaded values are dropped; the call is made for the error it may throw.
        if (!options.vars.empty()) termcmd::sim::LoadVariablesFile(options.vars);
        std::ostringstream warnings;  // the run's own load says them
        if (!options.input.empty())
            ParseEvents(ReadWholeFile(options.input), options.input, warnings);
    } catch (const InputError& error) {
        err << error.what() << "\n";
        return 2;
    } catch (const termcmd::sim::ConfigError& error) {
        err << "termsim: " << EscapedForMessage(error.what()) << "\n";
        return 2;
    }
    std::vector<FileDiagnostics> files;
    int status = 0;
    // A script that raises InputError costs only its own findings: the loop goes on and status
    // remembers the failure. A ConfigError ends the command at once, before any findings are
    // written.
    for (const std::string& script : scripts) {
        try {
            files.push_back(CheckScriptFile(script, options));
        } catch (const InputError& error) {
            err << error.what() << "\n";
            status = 2;
        } catch (const termcmd::sim::ConfigError& error) {
            err << "termsim: " << error.what() << "\n";
            return 2;
        }
    }
    int errors = 0;
    int warnings = 0;
    for (const FileDiagnostics& file : files) {
        // Readable findings go to err, the JSON document to out, and the summary to err in both
        // cases, so that out holds nothing but the document.
        if (!json) WriteDiagnostics(file, err);
        errors += file.Count(Severity::Error);
        warnings += file.Count(Severity::Warning);
    }
    if (json) WriteDiagnosticsJson(files, out);
    WriteSummary(errors, warnings, err);
    // An input failure outranks findings: one unreadable script beside another with three errors
    // gives 2, not 1.
    return status != 0 ? status : errors > 0 ? 1 : 0;
}

// The records of a text, with "**" filled in and @record laid out: all of
// them when `only` is negative, else the one at line `only`.
std::vector<std::pair<int, std::string>> RecordsOf(std::string_view text, const std::string& file,
                                                   int only) {
    // Formatting comes first, so a record is returned in its filled-in form, and a text that
    // cannot be formatted throws before any record is collected.
    std::string formatted = FormatScript(text, file);
    std::vector<std::pair<int, std::string>> records;
    ForEachLine(LinesOf(formatted, file, std::cerr), [&](const Line& line) {
        // Lines starting with '@' are not records. Asking for the number of such a line gives an
        // empty list, which Explain reports as "no record there".
        if (IsSkipped(line.text) || line.text.front() == '@') return;
        if (only < 0 || line.number == only) records.emplace_back(line.number, line.text);
    });
    return records;
}

int Explain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"termsim explain: a record's fields as the module reads them", "termsim explain"};
    std::string target;
    app.add_option("SCRIPT[:LINE]", target,
                   "a script, one of its lines, or - for records on standard input")
        ->required();
    if (int status = Parse(app, argc, argv, out, err); status >= 0) return status;
    std::string path = target;
    int only = -1;
    size_t colon = target.rfind(':');
    if (colon != std::string::npos && colon + 1 < target.size() &&
        target.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        path = target.substr(0, colon);
        std::string digits = target.substr(colon + 1);
        // A line past any script's is no line of this one.
        only = digits.size() > 9 ? INT_MAX : std::stoi(digits);
    }
    try {
        std::string text = path == "-" ? ReadStandardInput() : ReadWholeFile(path);
        auto records = RecordsOf(text, path == "-" ? "<stdin>" : path, only);
        if (records.empty()) {
            // The message repeats the argument with its line number when one was asked for, else
            // just the path.
            err << (only >= 0 ? target : path) << ": no record there\n";
            return 2;
        }
        for (size_t i = 0; i < records.size(); ++i) {
            // The empty line goes between records, so there is none before the first or after the
            // last.
            if (i > 0) out << "\n";
            out << "line " << records[i].first << ":\n";
            ExplainRecord(records[i].second, out);
        }
    } catch (const InputError& error) {
        err << error.what() << "\n";
        return 2;
    }
    return 0;
}

int Fmt(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"termsim fmt: the script with @record laid out and ** filled in", "termsim fmt"};
    std::string script;
    bool inPlace = false;
    bool check = false;
    app.add_option("SCRIPT", script, "the script")->required();
    app.add_flag("--in-place", inPlace, "rewrite the file (in one step) instead of printing it");
    app.add_flag("--check", check, "write nothing; exit 1 when formatting would change the file");
    if (int status = Parse(app, argc, argv, out, err); status >= 0) return status;
    // Checked before the file is read, so a contradictory command line touches nothing.
    if (inPlace && check) {
        err << "termsim fmt: --in-place and --check exclude each other\n";
        return 2;
    }
    try {
        std::string text = ReadWholeFile(script);
        // The whole result is made before anything is written; a script that cannot be formatted
        // leaves both the file and out as they were.
        std::string formatted = FormatScript(text, script);
        if (check) {
            if (formatted == text) return 0;
            err << script << ": formatting would change it\n";
            return 1;
        }
        // In place, a file that is already formatted is not replaced at all.
        if (!inPlace)
            out << formatted;
        else if (formatted != text)
            ReplaceFile(script, formatted);
    } catch (const InputError& error) {
        err << error.what() << "\n";
        return 2;
    }
    return 0;
}

}  // namespace

// Keep these names in step with RunTool, which takes any name other than check and explain for
// fmt.
bool IsTool(std::string_view name) {
    return name == "check" || name == "explain" || name == "fmt";
}

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Needs at least one argument: argv[0] is the subcommand's name here, not the program's.
    std::string_view name = argv[0];
    if (name == "check") return Check(argc, argv, out, err);
    if (name == "explain") return Explain(argc, argv, out, err);
    return Fmt(argc, argv, out, err);
}

bool PassesCheck(const Options& run, std::ostream& out, std::ostream& err) {
    const std::string& script = run.script;
    if (!IsRegularFile(script)) return true;  // only the run can read it
    std::ostringstream warnings;              // the run's own load says them
    // The parsed script is dropped. The call comes before CheckScriptFile so that a script that
    // does not load throws the loader's own error instead of being listed as a finding.
    ParseScript(ReadWholeFile(script), script, warnings);
    // The events are parsed for the same reason, then held against the run's options, since serial
    // events depend on how the run is set up.
    if (IsRegularFile(run.input))
        CheckSerialEvents(ParseEvents(ReadWholeFile(run.input), run.input, warnings), run);
    CheckOptions options;
    options.vars = run.vars;
    // Warnings are removed before counting, so a script with nothing but warnings passes without
    // any output; this is also why the summary below is given 0 warnings.
    FileDiagnostics errors = ErrorsOnly(CheckScriptFile(script, options));
    int count = errors.Count(Severity::Error);
    if (count == 0) return true;
    WriteDiagnostics(errors, err);
    WriteSummary(count, 0, err);
    std::string refusal =
        " did not pass the check (termsim check shows the warnings too); "
        "--no-check runs it anyway";
    err << "termsim: " << script << refusal << "\n";
    if (run.json) {
        // count is above zero here, so there is a first error to name. The document has room for
        // one position, and the total goes into its message as "1 error" or "3 errors".
        const Diagnostic& first = errors.diagnostics.front();
        std::string found = std::to_string(count) + (count == 1 ? " error" : " errors");
        WriteJsonInputError(
            script, run.input, script, first.line,
            first.message + " (the check found " + found + "; --no-check runs the script anyway)",
            out);
    }
    return false;
}

}  // namespace termsim
