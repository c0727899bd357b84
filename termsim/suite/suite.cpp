/*
 * Runs a set of termsim scripts and turns their results into console verdicts, optional JUnit and
 * coverage reports, and one exit status. ParseSuiteOptions yields either checked options or a
 * status to exit with; RunSuite then finds the scripts and narrows them by filter, remembered
 * failures and shard, in that order. Input files are protected and report paths checked before the
 * first script starts. As each script ends, one callback judges it, feeds the console and reports,
 * and files it as passed or failed. Those two lists then drive fail-fast, the failure memory and
 * the final status.
 */
#include "suite/suite.h"

#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <system_error>

#include "base/input_error.h"
#include "base/signal_output.h"
#include "run/options.h"
#include "suite/suite_console.h"
#include "suite/suite_coverage.h"
#include "suite/suite_find.h"
#include "suite/suite_memory.h"
#include "suite/suite_report.h"
#include "suite/suite_run.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal_config.h"

namespace termsim {
namespace {

// "K/N" with 1 <= K <= N.
bool ParseShard(const std::string& text, SuiteOptions& options) {
    unsigned index = 0, count = 0;
    char tail = 0;
    // The %c must stay unmatched: "2/3" converts two fields, while "2/3x" converts three and is
    // refused. %u alone would also take leading blanks and a sign, as in "+1/2", so the character
    // check admits only digits and the slash. A count of 0 fails too, since an index of at least 1
    // exceeds it.
    if (std::sscanf(text.c_str(), "%u/%u%c", &index, &count, &tail) != 2 || index < 1 ||
        index > count || text.find_first_not_of("0123456789/") != std::string::npos)
        return false;
    options.shardIndex = index;
    options.shardCount = count;
    return true;
}

// Counts the processors this process may run on, which can be fewer than the machine has, as under
// taskset. If the mask cannot be read, the online count stands in, and then 1, so the result is
// never 0.
unsigned Processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1;
}

// Local time without a zone offset; the text is 19 characters, well within the buffer.
std::string Timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The zeroed buffer is offered one byte short, so a name cut to fit still ends in a null. Empty
// when the name cannot be had.
std::string Hostname() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

// Keeps the scripts, their options files and their events files from
// being replaced by the suite's reports.
void ProtectSuiteInputs(const std::vector<SuiteScript>& scripts) {
    using termcmd::sim::ProtectInput;
    namespace fs = std::filesystem;
    for (const SuiteScript& script : scripts) {
        const fs::path folder(script.folder);
        ProtectInput((folder / script.file).string(), "the script", "the script " + script.shown);
        ProtectInput(script.argsFile, "options file", "the options file of " + script.shown);
        // Finds the events file in both spellings, "--input FILE" and "--input=FILE"; an "--input"
        // with no word after it names none. A relative name is taken from the script's folder,
        // while an absolute one replaces that folder in the join.
        for (size_t i = 0; i < script.args.size(); ++i) {
            const std::string& arg = script.args[i];
            std::string events;
            if (arg == "--input" && i + 1 < script.args.size()) events = script.args[i + 1];
            if (arg.compare(0, 8, "--input=") == 0) events = arg.substr(8);
            if (!events.empty())
                ProtectInput((folder / events).string(), "events file",
                             "the events file of " + script.shown);
        }
    }
}

// Reports on standard error, which keeps standard output for the verdicts and the list, and
// returns the status so that callers can write return Fail(...).
int Fail(const std::string& problem, int status = kSuiteUsage) {
    std::cerr << "termsim test: " << problem << "\n";
    return status;
}

// Whether a script remembered as failed is among these.
std::vector<SuiteScript> RememberedFailures(std::vector<SuiteScript> scripts,
                                            const std::set<std::string>& failed) {
    // The scripts kept stay in their order, which the sharding after this relies on; an empty set
    // of failures leaves no script.
    scripts.erase(std::remove_if(scripts.begin(), scripts.end(),
                                 [&failed](const SuiteScript& script) {
                                     return failed.count(FailureMemory::Key(script)) == 0;
                                 }),
                  scripts.end());
    return scripts;
}

// --list: what would run, one script a line; with -v, the command each
// runs with and where.
int List(const std::vector<SuiteScript>& scripts, int verbosity) {
    for (const SuiteScript& script : scripts) {
        std::cout << EscapedForMessage(script.shown);
        if (verbosity > 0)
            std::cout << "  " << CommandText(ScriptWords(script)) << "  (in "
                      << EscapedForMessage(script.folder) << ")";
        std::cout << '\n';
    }
    std::cout.flush();
    return kSuitePassed;
}

}  // namespace

// Returns the options with status 0, or no options and the status to exit with, as when parsing
// itself ended the command. Of several problems only the first is reported, because each later
// check runs only while none is set.
ParsedSuiteOptions ParseSuiteOptions(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
    SuiteOptions options;
    std::string shard;
    CLI::App app{"termsim test: runs the scripts under each PATH (default .), several at once",
                 "termsim test"};
    app.add_option("PATH", options.paths,
                   "a folder to search for NAME.tsim scripts, or a script itself")
        ->type_name("PATH");
    // The range applies only to a value given on the command line, so a typed 0 is refused and a 0
    // left after parsing means that -j was absent.
    app.add_option("-j,--jobs", options.jobs, "scripts run at once (default: one per processor)")
        ->check(CLI::Range(1u, 4096u))
        ->type_name("N");
    app.add_option("--timeout", options.timeoutSeconds,
                   "seconds a script may run before it is killed as a hang (default 60)")
        ->check(CLI::Range(0.001, 86400.0))
        ->type_name("SECONDS");
    // Each --filter takes exactly one glob; otherwise the list option would also swallow the PATH
    // words that follow it.
    app.add_option("--filter", options.filters,
                   "run only scripts whose path below its PATH matches this glob (* matches /); "
                   "may be given again")
        ->allow_extra_args(false)
        ->type_name("GLOB");
    app.add_option("--shard", shard,
                   "K/N: run only the K-th of N parts of the sorted scripts (1 <= K <= N)")
        ->type_name("K/N");
    app.add_option("--junit", options.junit, "write a JUnit XML report to this file")
        ->type_name("FILE");
    app.add_option("--coverage", options.coverage,
                   "write the scripts' coverage, every run added up, as an lcov tracefile")
        ->type_name("FILE");
    app.add_flag("--output-on-failure", options.outputOnFailure,
                 "after a script that did not pass, show its transcript and standard error");
    app.add_flag("--list", options.list,
                 "list the scripts that would run (after --filter, --shard and --rerun-failed) "
                 "and run none");
    app.add_flag("-x,--fail-fast", options.failFast,
                 "start no script after the first that does not pass");
    app.add_flag("--rerun-failed", options.rerunFailed,
                 "run only the scripts that did not pass when they last ran");
    bool verbose = false, quiet = false;
    app.add_flag("-v,--verbose", verbose,
                 "also each script's command, and the output of those that did not pass");
    app.add_flag("-q,--quiet", quiet, "only the scripts that did not pass, and the closing line");
    std::string color = "auto";
    AddColorOption(app, color);
    std::string problem;
    int early = ParseOrExplain(app, argc, argv, out, problem);
    if (early >= 0) return {std::nullopt, early};
    if (problem.empty() && !shard.empty() && !ParseShard(shard, options))
        problem = "--shard takes K/N with 1 <= K <= N, not " + shard;
    if (problem.empty() && verbose && quiet) problem = "-v and -q exclude each other";
    options.verbosity = verbose ? 1 : quiet ? -1 : 0;
    ParseColorChoice(color, options.color);
    if (!problem.empty()) {
        err << "termsim test: " << problem
            << "\nRun with termsim test --help for more information.\n";
        return {std::nullopt, kSuiteUsage};
    }
    if (options.jobs == 0) options.jobs = Processors();
    return {std::move(options), 0};
}

int RunSuite(int argc, const char* const* argv) {
    ParsedSuiteOptions parsed = ParseSuiteOptions(argc, argv, std::cout, std::cerr);
    if (!parsed.options) return parsed.exitStatus;
    const SuiteOptions& options = *parsed.options;

    std::vector<SuiteScript> scripts;
    try {
        scripts = FindScripts(options.paths);
    } catch (const InputError& error) {
        return Fail(error.what());
    }
    std::string where;
    for (const std::string& path : options.paths)
        where += (where.empty() ? "" : " ") + path;
    if (scripts.empty()) return Fail("no NAME.tsim script under " + where, kSuiteNoScripts);
    // Checked apart from the empty search above, so the message tells a filter that matches
    // nothing from folders that hold no script.
    scripts = Filtered(std::move(scripts), options.filters);
    if (scripts.empty())
        return Fail("no script under " + where + " matches --filter", kSuiteNoScripts);
    const FailureMemory memory(options.paths);
    if (options.rerunFailed) {
        try {
            scripts = RememberedFailures(std::move(scripts), memory.Load());
        } catch (const InputError& error) {
            return Fail(error.what());
        }
        // Nothing to rerun is no error: the run goes on with no scripts and can still end as
        // passed.
        if (scripts.empty())
            std::cerr << "termsim test: no script under " << where << " is remembered as failed ("
                      << memory.path() << "): nothing to rerun\n";
    }
    // Sharding comes last, so the N parts divide what the filter and the remembered failures left.
    // A shard may come out empty.
    scripts = Shard(std::move(scripts), options.shardIndex, options.shardCount);
    if (options.list) return List(scripts, options.verbosity);
    ProtectSuiteInputs(scripts);

    auto started = std::chrono::steady_clock::now();
    std::string timestamp = Timestamp();
    const std::string name = "termsim test " + where;
    std::unique_ptr<SuiteCoverage> coverage;
    std::unique_ptr<JUnitReport> report;
    // /proc/self/exe names the running program itself, so the scripts do not depend on a search of
    // PATH.
    SuiteLimits limits{options.jobs, options.timeoutSeconds, "/proc/self/exe", {}, {}};
    try {
        // Refused before the scripts run, not after a long suite.
        if (!options.junit.empty()) {
            CheckOutputFile(options.junit, "JUnit report");
            report = std::make_unique<JUnitReport>(name);
        }
        if (!options.coverage.empty()) {
            CheckOutputFile(options.coverage, "coverage");
            coverage = std::make_unique<SuiteCoverage>();
            for (SuiteScript& script : scripts)
                SuiteCoverage::DropOwnCoverage(script.args);
            // The hooks hold a reference to the pointer, not a copy; coverage is declared before
            // limits and so outlives them.
            limits.moreArgs = [&coverage](size_t index) { return coverage->Args(index); };
            limits.onStop = [&coverage] { coverage->RemoveFolder(); };
        }
    } catch (const InputError& error) {
        return Fail(error.what());
    } catch (const std::system_error& error) {
        return Fail(std::string("cannot make ") + error.what());
    }
    // The verdicts are written as the scripts end; a reader that leaves or a
    // full pipe does not keep the suite from hearing its signals.
    SignalAwareStandardStreams streams;
    ConsoleStyle style{options.verbosity, isatty(STDOUT_FILENO) != 0,
                       UseColor(options.color, STDOUT_FILENO), options.outputOnFailure};
    SuiteConsole console(std::cout, scripts.size(), style);
    // These point into scripts, which must not be resized or reordered from here on.
    std::vector<const SuiteScript*> passed, failed;
    // Reads the list that the callback below fills, so the first script that does not pass stops
    // further starts.
    if (options.failFast) limits.stopStarting = [&failed] { return !failed.empty(); };
    size_t ran = 0;
    try {
        ran = RunScripts(scripts, limits, [&](size_t index, ScriptRun& run) {
            // Coverage must see the run before the next statement moves it into the case. Scripts
            // running side by side can end out of order, so the index carries each one's place.
            if (coverage) coverage->Add(index, scripts[index], run);
            SuiteCase c{&scripts[index], std::move(run), {}};
            c.verdict = Judge(*c.script, c.run, options.timeoutSeconds);
            console.Finished(index, *c.script, c.run, c.verdict);
            (c.verdict.kind == ScriptVerdict::Kind::Pass ? passed : failed).push_back(c.script);
            if (report) report->Add(index, c);
        });
    } catch (const std::system_error& error) {
        return Fail(std::string("cannot run the scripts: ") + error.what());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console.End(ran, seconds, ran < scripts.size());
    try {
        // Only scripts that ran are in the two lists. A memory that cannot be written gives a
        // warning and leaves the exit status alone.
        memory.Update(passed, failed);
    } catch (const termcmd::sim::ConfigError& error) {
        std::cerr << "termsim test: cannot remember what did not pass: " << error.what() << "\n";
    }

    if (report) {
        // Scripts start in index order, so those from ran onward never started: with 10 scripts
        // and 4 run, indexes 4 to 9 are reported as skipped.
        for (size_t index = ran; index < scripts.size(); ++index)
            report->AddSkipped(index, scripts[index],
                               "not run: --fail-fast started no script after the first that did "
                               "not pass");
        SuiteSummary summary{name, timestamp, Hostname(), seconds};
        try {
            report->Write(options.junit, summary);
        } catch (const termcmd::sim::ConfigError& error) {
            // A report that cannot be written fails the command even when every script passed, and
            // the coverage is then not written.
            return Fail(error.what());
        }
    }
    if (coverage) {
        if (!coverage->problem().empty()) return Fail(coverage->problem());
        try {
            std::cerr << coverage->Write(options.coverage) << std::endl;
        } catch (const termcmd::sim::ConfigError& error) {
            return Fail(error.what());
        }
    }
    // Reached only once every requested report is written; a run of no scripts counts as passed.
    return failed.empty() ? kSuitePassed : kSuiteFailed;
}

}  // namespace termsim
