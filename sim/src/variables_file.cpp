#include "termcmd/sim/variables_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal_config.h"
#include "termcmd/sim/text_escape.h"

namespace termcmd::sim {
namespace {

[[noreturn]] void Fail(const std::string& name, int line, const std::string& reason) {
    throw ConfigError(name + ":" + std::to_string(line) + ": " + reason);
}

std::string Reason() {
    return std::strerror(errno);
}

// The file's bytes through plain read(), which a signal that ends the run
// interrupts (the handlers do not restart it): a named pipe that no one
// writes is not waited on for ever. A read that fails throws
// std::ios_base::failure with errno kept.
class DescriptorReader : public std::streambuf {
  public:
    explicit DescriptorReader(int fd) : fd_(fd) {}
    ~DescriptorReader() override { close(fd_); }
    DescriptorReader(const DescriptorReader&) = delete;
    DescriptorReader& operator=(const DescriptorReader&) = delete;

  protected:
    int_type underflow() override {
        ssize_t n = read(fd_, chunk_, sizeof chunk_);
        if (n < 0) {
            int reason = errno;
            std::ios_base::failure failure("read");
            errno = reason;
            throw failure;
        }
        if (n == 0) return traits_type::eof();
        setg(chunk_, chunk_, chunk_ + n);
        return traits_type::to_int_type(chunk_[0]);
    }

  private:
    int fd_;
    char chunk_[16384];
};

}  // namespace

std::string EscapeText(const std::string& text) {
    return CEscape(text, {false, true});
}

// The file's texts cannot hold a NUL, neither as a byte nor as \x00.
bool UnescapeText(const std::string& escaped, std::string& text) {
    try {
        std::string out = CUnescape(escaped);
        if (out.find('\0') != std::string::npos) return false;
        text = std::move(out);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// The most a variables file may hold, and one of its lines (its line end
// not counted): a file read from a device or a line without end is refused
// once past these, not held. Every file a save writes fits: 65536 lines of
// at most 1026 bytes ("65535 " and 255 characters as \xHH) make 64.2 MiB.
constexpr size_t kVariablesFileBytes = size_t(80) << 20;
constexpr size_t kVariablesLineBytes = size_t(64) << 10;

[[noreturn]] void LineTooLong(const std::string& name, int lineNumber) {
    Fail(name, lineNumber,
         "the line is longer than " + std::to_string(kVariablesLineBytes) + " bytes");
}

// Reads the next line into `line` without its LF, and a CR before that LF;
// false at the end of the input. Throws ConfigError for a line or a file
// past the limits, having read no further.
bool ReadLine(std::istream& in, std::string& line, const std::string& name, int lineNumber,
              size_t& total) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        int c = std::char_traits<char>::eof();
        try {
            if (buffer) c = buffer->sbumpc();
        } catch (const std::ios_base::failure&) {
            // A file buffer's read error (a directory, say), which the
            // stream's own reads would have taken as its bad state.
            in.setstate(std::ios::badbit);
            return false;
        }
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (line.size() > kVariablesLineBytes) LineTooLong(name, lineNumber);
            return !line.empty();
        }
        if (++total > kVariablesFileBytes)
            Fail(name, lineNumber,
                 "the file is larger than " + std::to_string(kVariablesFileBytes) + " bytes");
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // One byte past the limit may be the CR of a CR LF line end.
        if (line.size() > kVariablesLineBytes || (line.size() == kVariablesLineBytes && c != '\r'))
            LineTooLong(name, lineNumber);
        line.push_back(char(c));
    }
}

VariableMap ParseVariables(std::istream& in, const std::string& name) {
    VariableMap variables;
    std::string line;
    int lineNumber = 0;
    size_t total = 0;
    while (ReadLine(in, line, name, lineNumber + 1, total)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
            ++digits;
        if (digits == 0 || digits > 5) Fail(name, lineNumber, "expected a variable number 0-65535");
        unsigned long number = std::stoul(line.substr(0, digits));
        if (number > 65535) Fail(name, lineNumber, "variable number above 65535");
        std::string text;
        if (digits < line.size()) {
            if (line[digits] != ' ') Fail(name, lineNumber, "expected a blank after the number");
            if (!UnescapeText(line.substr(digits + 1), text))
                Fail(name, lineNumber, "malformed escape or NUL in the text");
        }
        if (text.size() > HOST_VARIABLE_TEXT_MAX)
            Fail(name, lineNumber, "text longer than 255 characters");
        variables[uint16_t(number)] = std::move(text);
    }
    if (in.bad()) throw ConfigError(name + ": cannot read variables file: " + Reason());
    return variables;
}

void FormatVariables(const VariableMap& variables, std::ostream& out) {
    for (const auto& [number, text] : variables)
        out << number << ' ' << EscapeText(text) << '\n';
}

VariableMap LoadVariablesFile(const std::string& path) {
    // A named pipe's open waits for a writer; a signal ends the wait.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ConfigError(path + ": cannot open variables file: " + Reason());
    DescriptorReader file(fd);
    std::istream in(&file);
    return ParseVariables(in, path);
}

// Replaced in one step, so that the file holds either its old variables or
// all the new ones, and runs saving to the same file at once leave one of
// them whole.
void SaveVariablesFile(const VariableMap& variables, const std::string& path) {
    std::ostringstream formatted;
    FormatVariables(variables, formatted);
    WriteFileAtomically(path, formatted.str(), "variables file");
}

}  // namespace termcmd::sim
