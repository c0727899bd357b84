// Splitting an input file into numbered lines, and reading a whole file.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

struct Line {
    int number;
    std::string_view text;  // without its line end ("\n" or "\r\n")
};

// Calls visit(line) for each line in turn, holding no list of them.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
    int number = 1;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        visit(Line{number++, line});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::vector<Line> SplitLines(std::string_view text);

// The file's text less a UTF-8 byte-order mark at its start, which is
// reported on warnings as FILE:1:1: warning: ... . Throws InputError (line
// 0) for a text whose lines end in CR alone: read as one line, it would
// run every record together.
std::string_view LinesOf(std::string_view text, const std::string& file, std::ostream& warnings);

// The most termsim reads of an input file, and of one of its lines (not
// counting its line end): a file read from a device or a line without end
// is refused once past these, not held.
constexpr size_t kLargestInputFile = size_t(16) << 20;
constexpr size_t kLongestInputLine = size_t(64) << 10;

// The whole file; throws InputError with line 0 and the system's reason, or
// with the line that goes past kLargestInputFile or kLongestInputLine, having
// read at most one chunk more. A signal that SignalCatcher catches ends the
// wait for a named pipe's writer or for more bytes: InputError "cannot open
// (or read): interrupted by signal N".
std::string ReadWholeFile(const std::string& path);

// Standard input as ReadWholeFile reads a file, with the same limits and
// errors, which name it `name`.
std::string ReadStandardInput(const std::string& name = "<stdin>");

// Calls visit(line) for each line of the file as it is read, holding one
// chunk and one line: the line limit holds, the file may be of any size.
// Throws InputError as ReadWholeFile does, and what visit throws.
void ForEachLineOfFile(const std::string& path, const std::function<void(const Line&)>& visit);

// True for the lines both file kinds skip: empty, or starting with '#'.
inline bool IsSkipped(std::string_view line) {
    return line.empty() || line.front() == '#';
}

}  // namespace termsim
