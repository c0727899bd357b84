// termsim: runs a terminal script against the simulated terminal, or one of
// the subcommands of the table below.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/input_error.h"
#include "check/commands.h"
#include "cli/completion.h"
#include "cli/run_command.h"
#include "interactive/interactive.h"
#include "lang/words.h"
#include "lsp/lsp.h"
#include "run/options.h"
#include "studio/studio.h"
#include "suite/suite.h"

namespace {

// A subcommand: its name, its lines at the end of termsim --help, and what
// runs it, argv[0] being the name; the exit status. `runOptions`: it takes
// a script's run options too (termsim --help), besides those its own
// --help shows.
struct Subcommand {
    // Compared whole and case for case with the first word of the command line. It is also the
    // name completion offers and the one MistypedSubcommand suggests.
    const char* name;
    const char* help;
    int (*run)(int argc, const char* const* argv);
    bool runOptions = false;
};

// Declared ahead because the table below points to it, while its body walks that same table.
int RunCompletion(int argc, const char* const* argv);

// The order here is the order of the lines at the end of termsim --help and of the commands handed
// to the completion writers. A new entry reaches both without further code.
const Subcommand kSubcommands[] = {
    {"test",
     "termsim test [PATH...] [--jobs N] [--timeout SECONDS] [--filter GLOB] [--shard K/N]\n"
     "    [--junit FILE] [--coverage FILE] [--output-on-failure] runs the scripts under each\n"
     "    PATH, several at once (termsim test --help)",
     termsim::RunSuite},
    {"check",
     "termsim check [--format text|json|sarif] [--color WHEN] [--fix] [--no-dry-run]\n"
     "    [--vars FILE] [--input EVENTS] SCRIPT... finds faults in scripts without running\n"
     "    them (- reads one from standard input)",
     termsim::RunCheck},
    {"explain",
     "termsim explain SCRIPT[:LINE] | - shows a record's fields as the module reads them",
     termsim::RunExplain},
    {"fmt",
     "termsim fmt [--in-place | --check | --diff] SCRIPT... puts length digits and @record\n"
     "    fields in order",
     termsim::RunFmt},
    {"expand",
     "termsim expand [--in-place | --check] SCRIPT... lays out @record lines and fills in **",
     termsim::RunExpand},
    {"record",
     "termsim record SCRIPT [options] --output NAME runs the script at the interactive\n"
     "    terminal and writes the session as a test when it quits (termsim record --help)",
     termsim::RunRecord, true},
    {"studio",
     "termsim studio SCRIPT [options] [--listen ADDR:PORT] [--open] serves a page that\n"
     "    shows the terminal and drives the run (termsim studio --help)",
     termsim::RunStudio, true},
    {"lsp",
     "termsim lsp [--no-dry-run] serves editors as a language server on standard input and\n"
     "    output: findings as the script is typed, its fields in place, completion, fixes",
     termsim::RunLsp},
    {"completion",
     "termsim completion bash|zsh prints the shell's completion of termsim (the package\n"
     "    installs both)",
     RunCompletion},
};

// A command's options as its own --help has them: read off its CLI11 app,
// else off the text its --help prints. The summary: the app's description
// after its name, or the help's first indented line.
termsim::CompletedCommand Described(const char* name, int (*run)(int, const char* const*)) {
    // The command is really called, with --help as its one argument. It either throws
    // CommandDescribed, which carries its options, or prints its help, which is caught as text.
    // Its exit status is not looked at.
    termsim::CompletedCommand command;
    command.name = name;
    std::ostringstream help;
    // What the command prints goes into `help` instead of the user's terminal, where it would mix
    // with the completion script. The old buffer has to be put back before `help` is destroyed, or
    // std::cout would keep a pointer to a buffer that is gone.
    std::streambuf* out = std::cout.rdbuf(help.rdbuf());
    // Switched on just around the call, so that a --help outside this function is answered in the
    // usual way.
    termsim::DescribeCommands(true);
    // Closed with a null pointer as main's own argv is, and therefore counted as 2 words below.
    const char* const argv[] = {name, "--help", nullptr};
    bool described = false;
    try {
        run(2, argv);
    } catch (const termsim::CommandDescribed& app) {
        command.options = app.options;
        // The text after the first colon and space is kept: "termsim completion: the shell's
        // completion of termsim" gives "the shell's completion of termsim". A description without
        // them is taken whole.
        size_t colon = app.description.find(": ");
        command.summary =
            colon == std::string::npos ? app.description : app.description.substr(colon + 2);
        described = true;
    }
    termsim::DescribeCommands(false);
    std::cout.rdbuf(out);
    if (!described) {
        command.options = termsim::OptionsOfHelp(help.str());
        // The summary is the first line indented by exactly four spaces: "    runs the scripts"
        // gives "runs the scripts". A line indented further, or made of spaces alone, is passed
        // over, and if none fits the summary stays empty.
        std::istringstream lines(help.str());
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, 4, "    ") == 0 && line.find_first_not_of(' ') == 4) {
                command.summary = line.substr(4);
                break;
            }
    }
    return command;
}

int RunCompletion(int argc, const char* const* argv) {
    CLI::App app{"termsim completion: the shell's completion of termsim", "termsim completion"};
    std::string shell;
    app.add_option("SHELL", shell, "bash or zsh")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh"}));
    std::string problem;
    // Zero or more is an exit status that is already settled. A negative one means going on, but
    // `problem` must still be looked at, since a faulty command line is reported through it.
    int early = termsim::ParseOrExplain(app, argc, argv, std::cout, problem);
    if (early >= 0) return early;
    if (!problem.empty()) {
        std::cerr << "termsim completion: " << problem
                  << "\nRun with termsim completion --help for more information.\n";
        return 2;
    }
    std::vector<termsim::CompletedCommand> commands;
    // Gives the script's run the same signature as a subcommand, so that Described can ask it too.
    // It must capture nothing, or it would not convert to a plain function pointer. Both streams
    // of ParseOptions go to a string that nobody reads.
    auto runOptions = [](int, const char* const* words) {
        std::ostringstream ignored;
        return termsim::ParseOptions(2, words, ignored, ignored).exitStatus;
    };
    // Has to come first: the completion writers take commands[0] for the run itself, and the loop
    // below copies options from commands.front().
    commands.push_back(Described("", runOptions));
    // The table contains completion too, so this function is entered a second time, with --help.
    // That inner call has to end at ParseOrExplain, before it gets here, or the calls would never
    // stop nesting.
    for (const Subcommand& subcommand : kSubcommands) {
        commands.push_back(Described(subcommand.name, subcommand.run));
        if (!subcommand.runOptions) continue;
        // Refers into the last element of `commands`, so nothing may be added to `commands` while
        // it is in use.
        std::vector<termsim::OptionDescription>& own = commands.back().options;
        for (const termsim::OptionDescription& option : commands.front().options) {
            // Two options count as the same when their last names are equal, so each needs at
            // least one name. If both lists have one ending in --json, the subcommand's own stays,
            // with its own description, and the run's is left out.
            bool known = false;
            for (const termsim::OptionDescription& mine : own)
                known = known || mine.names.back() == option.names.back();
            if (!known) own.push_back(option);
        }
    }
    std::cout << (shell == "bash" ? termsim::BashCompletion(commands)
                                  : termsim::ZshCompletion(commands));
    return 0;
}

// A first word that names no file but is a slip away from a subcommand's
// name: the user meant the subcommand. The exit status, or -1 when it is no
// such slip.
int MistypedSubcommand(const char* word) {
    struct stat info {};
    // An option, or a path that exists, be it a file or a folder, is no slip. An empty word does
    // not start with a dash and goes on to stat.
    if (word[0] == '-' || stat(word, &info) == 0) return -1;
    std::vector<std::string> names;
    for (const Subcommand& subcommand : kSubcommands)
        names.emplace_back(subcommand.name);
    std::vector<std::string> near = termsim::NearestAll(word, names, 2);
    if (near.empty()) return -1;
    // Two near names a and b read "termsim a or termsim b".
    std::string meant;
    for (const std::string& name : near)
        meant += (meant.empty() ? "termsim " : " or termsim ") + name;
    std::cerr << "termsim: " << termsim::EscapedForMessage(word)
              << ": no such script or subcommand; did you mean " << meant << "?\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (int status = MistypedSubcommand(argv[1]); status >= 0) return status;
        // The subcommand sees the command line from its own name on: for termsim fmt a.tsim, argc
        // goes from 3 to 2 and argv[0] is "fmt".
        for (const Subcommand& subcommand : kSubcommands)
            if (argv[1] == std::string(subcommand.name)) return subcommand.run(argc - 1, argv + 1);
    }
    // The entries' help texts are joined by single line breaks, with none after the last, and
    // passed along for the end of --help.
    std::string help;
    for (const Subcommand& subcommand : kSubcommands)
        help += (help.empty() ? "" : "\n") + std::string(subcommand.help);
    return termsim::RunScriptCommand(argc, argv, help);
}
