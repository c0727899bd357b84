// The one error type of termsim's inputs: a script or events file line that
// cannot be taken, reported as FILE:LINE: what is wrong (FILE: what is wrong
// when the file as a whole cannot be read, line 0).
#pragma once

#include <stdexcept>
#include <string>

namespace termsim {

class InputError : public std::runtime_error {
  public:
    InputError(std::string file, int line, const std::string& message)
        : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                             message),
          file_(std::move(file)),
          line_(line),
          message_(message) {}

    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& message() const { return message_; }

  private:
    std::string file_;
    int line_;
    std::string message_;
};

}  // namespace termsim
