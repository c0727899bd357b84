// Whether termsim colours what it writes for a person, decided in one
// place for every subcommand that colours: --color=auto|always|never, and
// with auto a terminal on the stream, NO_COLOR unset or empty and a TERM
// other than "dumb".
#pragma once

#include <string>

namespace termsim {

enum class ColorChoice { Auto, Always, Never };

// "auto", "always" or "never"; false for any other word.
bool ParseColorChoice(const std::string& word, ColorChoice& choice);

// Whether to colour what goes to the file descriptor.
bool UseColor(ColorChoice choice, int fd);

// The escapes of the colours, as compilers colour their diagnostics.
namespace color {
constexpr const char* kBold = "\033[1m";
constexpr const char* kRed = "\033[1;31m";
constexpr const char* kMagenta = "\033[1;35m";
constexpr const char* kCyan = "\033[1;36m";
constexpr const char* kGreen = "\033[1;32m";
constexpr const char* kReset = "\033[0m";
}  // namespace color

}  // namespace termsim
