// The one error type of termsim's inputs: a script or events file line that
// cannot be taken, reported as FILE:LINE: what is wrong (FILE: what is wrong
// when the file as a whole cannot be read, line 0).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "termcmd/sim/text_escape.h"

namespace termsim {

// The text with each byte outside printable ASCII as its C escape, so that
// the control bytes of a bad line that a message quotes never reach the
// terminal raw; backslashes and quotes stay as the message has them.
inline std::string EscapedForMessage(std::string_view text) {
    std::string shown;
    for (size_t at = 0; at < text.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F)
            shown += char(c);
        else
            shown += termcmd::sim::CEscape(text.substr(at, 1), {true, false});
    }
    return shown;
}

class InputError : public std::runtime_error {
  public:
    InputError(const std::string& file, int line, const std::string& message)
        : InputError(EscapedForMessage(file), line, EscapedForMessage(message), Escaped{}) {}

    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& message() const { return message_; }  // escaped like what()

  private:
    struct Escaped {};
    InputError(std::string file, int line, std::string message, Escaped)
        : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                             message),
          file_(std::move(file)),
          line_(line),
          message_(std::move(message)) {}

    std::string file_;
    int line_;
    std::string message_;
};

// The error that a diagnostic of the form "FILE:LINE: message" or "FILE:
// message" tells, FILE being one of `files` (the variables file, the printer
// file, ...); any other diagnostic is a message of no file.
inline InputError InputErrorOf(const std::string& diagnostic,
                               const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (file.empty() || diagnostic.compare(0, file.size() + 1, file + ":") != 0) continue;
        std::string_view rest(diagnostic);
        rest.remove_prefix(file.size() + 1);
        size_t digits = rest.find_first_not_of("0123456789");
        int line = 0;
        if (digits > 0 && digits <= 9 && digits != std::string_view::npos && rest[digits] == ':') {
            line = std::stoi(std::string(rest.substr(0, digits)));
            rest.remove_prefix(digits + 1);
        }
        if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        return InputError(file, line, std::string(rest));
    }
    return InputError("", 0, diagnostic);
}

}  // namespace termsim
