// termsim fmt: a script in the form a terminal's host takes, every @record
// laid out in its columns and every "**" replaced by the length digits.
#pragma once

#include <string>
#include <string_view>

namespace termsim {

// The script's text formatted; every other line and every line end stays as
// it was. Throws InputError for an @record that cannot be laid out or a
// "**" record longer than 99.
std::string FormatScript(std::string_view text, const std::string& file);

// Replaces the file's contents in one step (the simulated terminal's
// atomic file writer). Throws InputError (line 0).
void ReplaceFile(const std::string& path, const std::string& contents);

}  // namespace termsim
