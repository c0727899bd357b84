// termsim: runs a terminal script against the simulated terminal, or one of
// the subcommands of the table below.
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <vector>

#include "base/input_error.h"
#include "check/commands.h"
#include "cli/run_command.h"
#include "interactive/interactive.h"
#include "lang/words.h"
#include "lsp/lsp.h"
#include "studio/studio.h"
#include "suite/suite.h"

namespace {

// A subcommand: its name, its lines at the end of termsim --help, and what
// runs it, argv[0] being the name; the exit status.
struct Subcommand {
    const char* name;
    const char* help;
    int (*run)(int argc, const char* const* argv);
};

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
     termsim::RunRecord},
    {"studio",
     "termsim studio SCRIPT [options] [--listen ADDR:PORT] [--open] serves a page that\n"
     "    shows the terminal and drives the run (termsim studio --help)",
     termsim::RunStudio},
    {"lsp",
     "termsim lsp [--no-dry-run] serves editors as a language server on standard input and\n"
     "    output: findings as the script is typed, its fields in place, completion, fixes",
     termsim::RunLsp},
};

// A first word that names no file but is a slip away from a subcommand's
// name: the user meant the subcommand. The exit status, or -1 when it is no
// such slip.
int MistypedSubcommand(const char* word) {
    struct stat info {};
    if (word[0] == '-' || stat(word, &info) == 0) return -1;
    std::vector<std::string> names;
    for (const Subcommand& subcommand : kSubcommands)
        names.emplace_back(subcommand.name);
    std::vector<std::string> near = termsim::NearestAll(word, names, 2);
    if (near.empty()) return -1;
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
        for (const Subcommand& subcommand : kSubcommands)
            if (argv[1] == std::string(subcommand.name)) return subcommand.run(argc - 1, argv + 1);
    }
    std::string help;
    for (const Subcommand& subcommand : kSubcommands)
        help += (help.empty() ? "" : "\n") + std::string(subcommand.help);
    return termsim::RunScriptCommand(argc, argv, help);
}
