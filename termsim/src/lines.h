// Splitting an input file into numbered lines, and reading a whole file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace termsim {

struct Line {
    int number;
    std::string_view text;  // without its line end ("\n" or "\r\n")
};

std::vector<Line> SplitLines(std::string_view text);

// The whole file; throws InputError with line 0 and the system's reason.
std::string ReadWholeFile(const std::string& path);

// True for the lines both file kinds skip: empty, or starting with '#'.
inline bool IsSkipped(std::string_view line) {
    return line.empty() || line.front() == '#';
}

}  // namespace termsim
