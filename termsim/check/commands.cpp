/*
 * Runs the check, explain, fmt and expand subcommands and the check made before a run. Each
 * subcommand parses its line with CLI11, reads its scripts by name or from standard input, and
 * returns an exit status: 0 for success, 1 for errors found or formatting that would change a
 * file, 2 for a usage or input error. The last two functions serve a run instead: one checks its
 * script beforehand and can hand over the parsed result, the other shows a load error as the check
 * reports it.
 */
#include "check/commands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/color.h"
#include "base/input_error.h"
#include "base/lines.h"
#include "check/explain.h"
#include "check/fmt.h"
#include "check/script_check.h"
#include "lang/events.h"
#include "lang/layout.h"
#include "lang/script.h"
#include "lang/text.h"
#include "run/options.h"
#include "run/run_setup.h"
#include "termcmd/sim/terminal.h"
#include "termcmd/sim/variables_file.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

using Severity = Diagnostic::Severity;

constexpr const char* kStandardInput = "<stdin>";

// Rounds of check --fix: a fix that overlaps another waits for the next.
constexpr int kFixRounds = 10;

// Parses a subcommand's line; the exit status when it is to end at once
// (--help: 0, a usage error: 2), else -1.
int Parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Two values tell three results apart: a status of 0 or more ends the command, a filled
    // problem is a usage error, and neither means that the options are ready to use.
    std::string problem;
    int early = ParseOrExplain(app, argc, argv, out, problem);
    if (early >= 0 || problem.empty()) return early;
    err << app.get_name() << ": " << problem << "\nRun with --help for more information.\n";
    return 2;
}

// The text of a script the command line names; "-" reads standard input.
std::string ReadScriptArgument(const std::string& path) {
    return path == "-" ? ReadStandardInput(kStandardInput) : ReadWholeFile(path);
}

std::string ShownName(const std::string& path) {
    return path == "-" ? kStandardInput : path;
}

// A usage error about the files: more than one "-", or "-" where a file
// is to be written. Empty when there is none.
std::string FilesProblem(const std::vector<std::string>& paths, bool writes, const char* option) {
    // Each comparison adds 0 or 1, so {"a", "-", "-"} counts 2 and is refused: a second read would
    // find standard input already used up.
    int fromInput = 0;
    for (const std::string& path : paths)
        fromInput += path == "-";
    if (fromInput > 1) return "standard input (-) can be read only once";
    if (fromInput > 0 && writes)
        return std::string(option) + " writes files, not standard input (-)";
    return {};
}

int Usage(CLI::App& app, const std::string& problem, std::ostream& err) {
    err << app.get_name() << ": " << problem << "\nRun with --help for more information.\n";
    return 2;
}

// Fixes a file's findings in rounds, each written in one step, until none
// is left to apply; the count applied.
int FixFile(const std::string& path, const CheckOptions& options, FileDiagnostics& found) {
    // found must describe the file as it stands: it comes in from the caller's check and is
    // renewed after each rewrite, since its positions may no longer fit the changed text. On
    // return it holds the findings still left.
    int total = 0;
    for (int round = 0; round < kFixRounds; ++round) {
        std::string text = ReadWholeFile(path);
        int fixed = 0;
        std::string mended = ApplyFixes(text, found, fixed);
        if (fixed == 0 || mended == text) break;
        ReplaceFile(path, mended);
        total += fixed;
        found = CheckScriptFile(path, options);
    }
    return total;
}

// Options are settled first, then each script is read, checked and perhaps fixed, and only then
// are the findings written, so that JSON or SARIF is made in one call over all files. Text
// findings go to err, the other formats to out.
int Check(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"termsim check: finds faults in scripts without running them", "termsim check"};
    std::vector<std::string> scripts;
    bool json = false;
    bool noDryRun = false;
    bool fix = false;
    std::string format = "text";
    std::string colorWord = "auto";
    CheckOptions options;
    app.add_option("SCRIPT", scripts, "the scripts; - reads one from standard input")
        ->required()
        ->type_name("SCRIPT");
    app.add_option("--format", format, "text (the default, on standard error), json or sarif")
        ->check(CLI::IsMember({"text", "json", "sarif"}));
    app.add_flag("--json", json, "the same as --format json");
    AddColorOption(app, colorWord);
    app.add_flag("--fix", fix,
                 "apply each finding's safe correction to its file, then check again");
    app.add_flag("--no-dry-run", noDryRun, "do not run each record alone through the module");
    app.add_option("--vars", options.vars, "the variables file the script runs with")
        ->type_name("FILE");
    app.add_option("--input", options.input, "the events file the script runs with")
        ->type_name("EVENTS");
    app.add_option("--validation", options.validation,
                   "the validation folder the script runs with, where VERIFY- finds its lists")
        ->type_name("DIR");
    if (int status = Parse(app, argc, argv, out, err); status >= 0) return status;
    if (json) format = "json";
    if (std::string problem = FilesProblem(scripts, fix, "--fix"); !problem.empty())
        return Usage(app, problem, err);
    ColorChoice colorChoice = ColorChoice::Auto;
    ParseColorChoice(colorWord, colorChoice);
    options.dryRun = !noDryRun;
    // The files the scripts run with are read as a run reads them: one the
    // run would refuse is told here too.
    try {
        // The loaded values are dropped; the calls are made for the errors they throw.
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
    bool text = format == "text";
    // Colour depends on standard error because that is where text findings go; the JSON and SARIF
    // writers get no colour choice.
    bool color = text && UseColor(colorChoice, STDERR_FILENO);
    std::vector<FileDiagnostics> files;
    int status = 0;
    for (const std::string& script : scripts) {
        try {
            // The result goes into files before any fixing, so FixFile updates the stored entry
            // through files.back() and the report shows what remains after the fixes.
            files.push_back(
                CheckScriptText(ReadScriptArgument(script), ShownName(script), options));
            if (fix) {
                int fixed = FixFile(script, options, files.back());
                if (fixed > 0 && text)
                    err << "termsim check: " << script << ": applied " << fixed
                        << (fixed == 1 ? " fix" : " fixes") << "\n";
            }
        } catch (const InputError& error) {
            status = 2;
            if (text) {
                err << error.what() << "\n";
                continue;
            }
            FileDiagnostics unread;
            unread.file = ShownName(script);
            unread.Add(Severity::Error, "read-error", 0, -1, 1, error.message());
            files.push_back(std::move(unread));
        } catch (const termcmd::sim::ConfigError& error) {
            err << "termsim: " << error.what() << "\n";
            return 2;
        }
    }
    int errors = 0;
    int warnings = 0;
    for (const FileDiagnostics& file : files) {
        if (text) WriteDiagnostics(file, err, color);
        errors += file.Count(Severity::Error);
        warnings += file.Count(Severity::Warning);
    }
    if (format == "json") WriteDiagnosticsJson(files, out);
    if (format == "sarif") WriteDiagnosticsSarif(files, out);
    if (text) WriteSummary(errors, warnings, err);
    // Input errors outrank findings: with one script unreadable and three errors in another the
    // status is 2, with the errors alone it is 1, and with warnings alone 0.
    return status != 0 ? status : errors > 0 ? 1 : 0;
}

// The records of a text, with "**" filled in and @record laid out: all of
// them when `only` is negative, else the one at line `only`.
std::vector<std::pair<int, std::string>> RecordsOf(std::string_view text, const std::string& file,
                                                   int only) {
    // LinesOf returns a view, so the expanded string has to live until the loop is done; the
    // records themselves are copies. Line numbers count the expanded text.
    std::string expanded = ExpandScript(text, file);
    std::vector<std::pair<int, std::string>> records;
    ForEachLine(LinesOf(expanded, file, std::cerr), [&](const Line& line) {
        if (IsSkipped(line.text) || line.text.front() == '@') return;
        if (only < 0 || line.number == only) records.emplace_back(line.number, line.text);
    });
    return records;
}

// The target is split into path and line, the text expanded, and the chosen records explained one
// by one. Finding none is an error with status 2, not an empty answer.
int Explain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"termsim explain: a record's fields as the module reads them", "termsim explain"};
    std::string target;
    app.add_option("SCRIPT[:LINE]", target,
                   "a script, one of its lines, or - for records on standard input")
        ->required()
        ->type_name("SCRIPT");
    if (int status = Parse(app, argc, argv, out, err); status >= 0) return status;
    std::string path = target;
    int only = -1;
    size_t colon = target.rfind(':');
    // Only a colon with nothing but digits after it marks a line: "a.txt:12" gives a.txt and 12,
    // while "a.txt:" and "dir:x/a.txt" stay whole.
    if (colon != std::string::npos && colon + 1 < target.size() &&
        target.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        path = target.substr(0, colon);
        // Nine digits reach 999999999 at most, which fits an int, so std::stoi cannot overflow;
        // ten or more become INT_MAX.
        std::string digits = target.substr(colon + 1);
        // A line past any script's is no line of this one.
        only = digits.size() > 9 ? INT_MAX : std::stoi(digits);
    }
    try {
        std::string text = ReadScriptArgument(path);
        auto records = RecordsOf(text, ShownName(path), only);
        if (records.empty()) {
            err << (only >= 0 ? target : path) << ": no record there\n";
            return 2;
        }
        for (size_t i = 0; i < records.size(); ++i) {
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

// fmt and expand: each file (or standard input) formatted by `form`, to
// standard output, in place, or only compared (--check) or shown as a
// diff (--diff, fmt only).
int Rewrite(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool diffs,
            const char* name, const char* summary,
            std::string (*form)(std::string_view, const std::string&)) {
    // Each script passes FormatErrors before form sees it, so a faulty one is reported and left as
    // it is while the rest go on. The final status is the worst one met: 2 for a script refused or
    // unreadable, 1 for one that --check finds would change.
    CLI::App app{summary, std::string("termsim ") + name};
    std::vector<std::string> scripts;
    bool inPlace = false;
    bool check = false;
    bool diff = false;
    std::string colorWord = "auto";
    app.add_option("SCRIPT", scripts, "the scripts; - reads one from standard input")
        ->required()
        ->type_name("SCRIPT");
    app.add_flag("--in-place", inPlace, "rewrite each file (in one step) instead of printing it");
    app.add_flag("--check", check, "write nothing; exit 1 when formatting would change a file");
    if (diffs) app.add_flag("--diff", diff, "print what formatting would change as a unified diff");
    AddColorOption(app, colorWord);
    if (int status = Parse(app, argc, argv, out, err); status >= 0) return status;
    ColorChoice colorChoice = ColorChoice::Auto;
    ParseColorChoice(colorWord, colorChoice);
    const bool color = UseColor(colorChoice, STDERR_FILENO);
    if (inPlace && (check || diff))
        return Usage(
            app,
            std::string("--in-place and --") + (check ? "check" : "diff") + " exclude each other",
            err);
    if (std::string problem = FilesProblem(scripts, inPlace, "--in-place"); !problem.empty())
        return Usage(app, problem, err);
    int status = 0;
    for (const std::string& script : scripts) {
        try {
            std::string text = ReadScriptArgument(script);
            std::string shown = ShownName(script);
            FileDiagnostics errors = FormatErrors(text, shown);
            if (!errors.diagnostics.empty()) {
                WriteDiagnostics(errors, err, color);
                status = 2;
                continue;
            }
            std::string formatted = form(text, shown);
            // The diff is printed before the --check test, so --check with --diff gives both the
            // diff and, for a changed text, status 1.
            if (diff) WriteLineDiff(shown, text, formatted, out);
            if (check) {
                if (formatted == text) continue;
                if (!diff) err << shown << ": formatting would change it\n";
                // Taking the larger value keeps a 2 from an earlier script from being lowered to
                // 1.
                status = std::max(status, 1);
                continue;
            }
            if (diff) continue;
            if (!inPlace)
                out << formatted;
            else if (formatted != text)
                ReplaceFile(script, formatted);
        } catch (const InputError& error) {
            err << error.what() << "\n";
            status = 2;
        }
    }
    return status;
}

int Fmt(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return Rewrite(argc, argv, out, err, true, "fmt",
                   "termsim fmt: the scripts with their length digits and @record fields in order",
                   FormatScript);
}

int Expand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return Rewrite(argc, argv, out, err, false, "expand",
                   "termsim expand: the scripts with @record laid out and ** filled in",
                   ExpandScript);
}

}  // namespace

int RunCheck(int argc, const char* const* argv) {
    return Check(argc, argv, std::cout, std::cerr);
}

int RunExplain(int argc, const char* const* argv) {
    return Explain(argc, argv, std::cout, std::cerr);
}

int RunFmt(int argc, const char* const* argv) {
    return Fmt(argc, argv, std::cout, std::cerr);
}

int RunExpand(int argc, const char* const* argv) {
    return Expand(argc, argv, std::cout, std::cerr);
}

// Returns true when the run may go ahead, and false once the refusal has been written. An
// InputError from reading or parsing is not caught here and reaches the caller.
bool PassesCheck(const Options& run, std::ostream& out, std::ostream& err,
                 std::optional<LoadedScript>* loaded) {
    const std::string& script = run.script;
    if (!IsRegularFile(script)) return true;  // only the run can read it
    // The check comes first: the loader's errors are among its findings,
    // with their columns and hints.
    CheckOptions options;
    options.vars = run.vars;
    options.validation = run.validation;
    options.errorsOnly = true;
    // The check can fill parsed as it goes, which spares a second parse: a non-null loaded
    // receives it by move. The caller's loaded is touched only when no error was found.
    std::optional<LoadedScript> parsed;
    options.loaded = &parsed;
    FileDiagnostics errors = ErrorsOnly(CheckScriptFile(script, options));
    int count = errors.Count(Severity::Error);
    if (count == 0) {
        std::ostringstream warnings;  // the run's own load says them
        // With no parse handed over, the script is parsed here for its errors alone and the result
        // dropped.
        if (!parsed) {
            ParseScript(ReadWholeFile(script), script, warnings);
        } else if (loaded != nullptr) {
            *loaded = std::move(parsed);
        }
        // Reading a pipe or a terminal here would use up events meant for the run, so only a
        // regular file is tried in advance.
        if (IsRegularFile(run.input))
            CheckSerialEvents(ParseEvents(ReadWholeFile(run.input), run.input, warnings), run);
        return true;
    }
    WriteDiagnostics(errors, err, UseColor(run.color, STDERR_FILENO));
    WriteSummary(count, 0, err);
    std::string refusal =
        " did not pass the check (termsim check shows the warnings too); "
        "--no-check runs it anyway";
    err << "termsim: " << EscapedForMessage(script) << refusal << "\n";
    if (run.json) {
        // The JSON answer takes one line and one message, so the first error stands for all and
        // the total goes into its text. front() needs a non-empty list, and count is above 0 here.
        const Diagnostic& first = errors.diagnostics.front();
        std::string found = std::to_string(count) + (count == 1 ? " error" : " errors");
        WriteJsonInputError(
            script, run.input, script, first.line,
            first.message + " (the check found " + found + "; --no-check runs the script anyway)",
            out);
    }
    return false;
}

// Tries to show a load error as the check's findings for the same line. False means that nothing
// was written here, so the caller still has the error to tell.
bool ShowAsTheCheckFindsIt(const Options& run, const InputError& error, std::ostream& err) {
    // Only an error with a line, in the script itself, can be matched to a finding; errors in
    // other inputs are left alone. The script's name is escaped before the comparison, so
    // error.file() has to hold the escaped form to match.
    if (error.line() <= 0 || error.file() != EscapedForMessage(run.script) ||
        !IsRegularFile(run.script))
        return false;
    CheckOptions options;
    options.dryRun = false;
    options.errorsOnly = true;
    FileDiagnostics found;
    try {
        found = ErrorsOnly(CheckScriptFile(run.script, options));
    } catch (const InputError&) {
        // The file may have changed or gone since the error arose; the caller's own error then
        // stands.
        return false;
    }
    FileDiagnostics shown = found;
    shown.diagnostics.clear();
    for (const Diagnostic& d : found.diagnostics)
        if (d.line == error.line()) shown.diagnostics.push_back(d);
    if (shown.diagnostics.empty()) return false;
    WriteDiagnostics(shown, err, UseColor(run.color, STDERR_FILENO));
    return true;
}

}  // namespace termsim
