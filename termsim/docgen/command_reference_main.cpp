// Prints the command-record reference, or writes it between the markers of
// the README and the man page source:
//
//     termsim_command_reference markdown|man
//     termsim_command_reference --update FILE...   (FILE.md: Markdown, else man)
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "docgen/command_reference.h"

namespace {

termsim::ReferenceFormat FormatOfFile(const std::string& path) {
    bool markdown = path.size() >= 3 && path.compare(path.size() - 3, 3, ".md") == 0;
    return markdown ? termsim::ReferenceFormat::Markdown : termsim::ReferenceFormat::Man;
}

void Update(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    termsim::ReferenceFormat format = FormatOfFile(path);
    std::string updated =
        termsim::ReplaceGeneratedSection(text.str(), format, termsim::CommandReference(format));
    if (updated == text.str()) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << updated)) throw std::runtime_error(path + ": cannot be written");
    std::cout << "updated " << path << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string first = argc > 1 ? argv[1] : "";
    try {
        if (argc == 2 && first == "markdown") {
            std::cout << termsim::CommandReference(termsim::ReferenceFormat::Markdown);
        } else if (argc == 2 && first == "man") {
            std::cout << termsim::CommandReference(termsim::ReferenceFormat::Man);
        } else if (argc > 2 && first == "--update") {
            for (int i = 2; i < argc; ++i)
                Update(argv[i]);
        } else {
            std::cerr << "usage: " << argv[0] << " markdown|man\n"
                      << "       " << argv[0] << " --update FILE...\n";
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 2;
    }
    return 0;
}
