// What termsim's parser fuzz targets demand of every input: a parsed result
// that keeps the files' rules, or an InputError that names FILE:LINE. Any
// other exception escapes and ends the run as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "base/input_error.h"
#include "base/lines.h"

namespace termcmd::fuzz {

inline void Require(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "broken rule: %s\n", what);
    abort();
}

inline int LineCount(std::string_view text) {
    return static_cast<int>(termsim::SplitLines(text).size());
}

// The error's line is one of the file's, and its text is FILE:LINE: why;
// only a file whose lines end in CR alone is refused as a whole (FILE: why).
inline void RequireLineError(const termsim::InputError& error, const std::string& file,
                             std::string_view text) {
    Require(error.file() == file, "the error names the file");
    if (error.line() == 0) {
        Require(
            text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos,
            "only CR-only line ends refuse the whole file");
        Require(std::string(error.what()) == file + ": " + error.message(),
                "the error reads FILE: why");
        return;
    }
    Require(error.line() >= 1 && error.line() <= LineCount(text), "the error names a line");
    Require(!error.message().empty(), "the error says what is wrong");
    const std::string head = file + ":" + std::to_string(error.line()) + ": ";
    Require(std::string(error.what()) == head + error.message(), "the error reads FILE:LINE: why");
}

// Parses the input as the file; the result must keep the rules, an error
// must name FILE:LINE.
template <typename Parse, typename Rules>
void ParseAndCheck(const uint8_t* data, size_t size, const std::string& file, Parse parse,
                   Rules rules) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        std::ostringstream warnings;  // a byte-order mark's warning is no finding
        rules(parse(text, file, warnings), text);
    } catch (const termsim::InputError& error) {
        RequireLineError(error, file, text);
    }
}

}  // namespace termcmd::fuzz
