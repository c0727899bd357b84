// Finding the scripts of a suite, and choosing among them.
//
// A script is a file NAME.tsim. Its termsim options are in NAME.args beside
// it, or, for a script in a folder of its own name (NAME/NAME.tsim), in
// NAME/args: words separated by blanks, tabs and line ends, no quoting,
// lines whose first word starts with # skipped; paths in them are taken
// from the script's folder, where the script runs. When those options name
// no --input and NAME.events is beside the script, it is the events file.
#pragma once

#include <string>
#include <vector>

namespace termsim {

struct SuiteScript {
    std::string shown;     // the path as reported: the PATH it was found under, then `relative`
    std::string relative;  // below that PATH (a PATH that is a script: its file name)
    std::string folder;    // where it runs
    std::string file;      // NAME.tsim
    std::vector<std::string> args;  // termsim's options for it
    std::string argsFile = {};      // where they came from; empty: no options file
};

// The scripts under each path (a folder, searched through, skipping folders
// whose names start with '.'; or a script itself), each once, sorted by
// their shown paths. Throws InputError for a path that does not exist and
// an options file that cannot be read.
std::vector<SuiteScript> FindScripts(const std::vector<std::string>& paths);

// The words of an options file.
std::vector<std::string> ParseArgsFile(const std::string& text);

// The scripts whose relative path matches one of the globs (all of them
// without globs); '*' also matches '/'.
std::vector<SuiteScript> Filtered(std::vector<SuiteScript> scripts,
                                  const std::vector<std::string>& globs);

// Shard `index` (1 to count) of `count`: every count-th script of the sorted
// list, starting with the index-th, so each script is in exactly one shard
// and stays there while the list is the same.
std::vector<SuiteScript> Shard(std::vector<SuiteScript> scripts, unsigned index, unsigned count);

// The name of the folder itself, also for "." or a path ending in '/'.
std::string FolderName(const std::string& folder);

}  // namespace termsim
