// The shells' completion of termsim, written from the command lines
// themselves: the subcommands of termsim's table and, for each, the options
// its --help shows, their values completed by kind (a script: *.tsim, an
// events file: *.events, a folder, a module: *.so, a file, the words of a
// set), so that a new option or subcommand is completed as soon as it is
// there.
#pragma once

#include <string>
#include <vector>

#include "run/options.h"

namespace termsim {

struct CompletedCommand {
    std::string name;  // empty: a script's run (termsim SCRIPT [options])
    std::string summary;
    std::vector<OptionDescription> options;
};

// The options of a subcommand's --help as it prints them, for one whose
// command line is no CLI11 app: "  --listen ADDR:PORT  the address ...".
std::vector<OptionDescription> OptionsOfHelp(const std::string& help);

// The scripts: for bash-completion (completions/termsim) and for zsh's
// completion system (_termsim). commands[0] is the run itself.
std::string BashCompletion(const std::vector<CompletedCommand>& commands);
std::string ZshCompletion(const std::vector<CompletedCommand>& commands);

}  // namespace termsim
