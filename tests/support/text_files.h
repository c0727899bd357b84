// Reading what a program under test wrote: a whole file, and a text's lines.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace termcmd::testing {

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace termcmd::testing
