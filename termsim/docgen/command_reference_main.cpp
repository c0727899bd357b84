// Prints the command-record reference, or writes it between the markers of
// the files (docs/command-records.md); writes the editors' grammar of
// scripts (editors/vscode/syntaxes/tsim.tmLanguage.json):
//
//     termsim_command_reference markdown
//     termsim_command_reference --update FILE...
//     termsim_command_reference --grammar FILE
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "docgen/command_reference.h"
#include "docgen/script_grammar.h"

namespace {

// Brings one file's section up to date, leaving the rest of its text as it is. A missing marker
// throws before the file is opened for writing, so such a file is not emptied.
void Update(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    std::string updated = termsim::ReplaceGeneratedSection(text.str(), termsim::CommandReference());
    // A file that is already current is not rewritten and nothing is printed for it.
    if (updated == text.str()) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << updated)) throw std::runtime_error(path + ": cannot be written");
    std::cout << "updated " << path << "\n";
}

// Writes the grammar to path unless it holds it already.
void WriteGrammar(const std::string& path) {
    // A missing file is no error here, unlike in Update: it reads as empty, which never equals the
    // grammar, and so it is created.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string grammar = termsim::ScriptGrammar();
    if (text.str() == grammar) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << grammar)) throw std::runtime_error(path + ": cannot be written");
    std::cout << "updated " << path << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Empty when no word is given, which leads to the usage text.
    std::string first = argc > 1 ? argv[1] : "";
    try {
        if (argc == 2 && first == "markdown") {
            std::cout << termsim::CommandReference();
        } else if (argc == 3 && first == "--grammar") {
            WriteGrammar(argv[2]);
        } else if (argc > 2 && first == "--update") {
            // The files are handled in order and the first failure ends the loop, so those before
            // it stay updated and those after it are not looked at.
            for (int i = 2; i < argc; ++i)
                Update(argv[i]);
        } else {
            std::cerr << "usage: " << argv[0] << " markdown\n"
                      << "       " << argv[0] << " --update FILE...\n"
                      << "       " << argv[0] << " --grammar FILE\n";
            return 2;
        }
    } catch (const std::exception& e) {
        // A file that cannot be read or written and a document without markers both end here, with
        // the same status as a usage error.
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 2;
    }
    return 0;
}
