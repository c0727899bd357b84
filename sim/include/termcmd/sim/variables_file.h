// The host variables' file: initial values loaded before a run, final
// values saved after it.
//
// Format: one variable per line, `N TEXT`: the decimal number 0-65535, one
// blank, then the text up to the line end (\n or \r\n). The text uses C-style
// escapes: \\ \n \r \t \" and \xHH (two hex digits); a saved file escapes
// every byte below 0x20 or above 0x7E and a blank at either end of the text
// (as \x20), so that no editor can lose it. `N` alone, or `N ` with nothing
// after the blank, is an empty text. Blank lines and lines whose first
// character is # are skipped. A text longer than 255 characters, a number
// out of range, a NUL byte or a malformed escape is an error naming the
// file and the line. A later line for the same number replaces the earlier.
// Saved files list the variables in increasing order.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace termcmd::sim {

using VariableMap = std::map<uint16_t, std::string>;

// Parses the lines of `in`; `name` is used in error messages. Throws
// ConfigError.
VariableMap ParseVariables(std::istream& in, const std::string& name);
void FormatVariables(const VariableMap& variables, std::ostream& out);

// File forms; errors (a file that cannot be opened, read or written) name
// the path and the reason. Saving replaces the file in one step: after a
// failure, a crash or saves to the same file at once, the file holds its old
// variables or one save's whole; a failed save leaves no temporary behind.
VariableMap LoadVariablesFile(const std::string& path);
void SaveVariablesFile(const VariableMap& variables, const std::string& path);

// One text escaped or unescaped as in the file; UnescapeText returns false
// on a malformed escape or a NUL.
std::string EscapeText(const std::string& text);
bool UnescapeText(const std::string& escaped, std::string& text);

}  // namespace termcmd::sim
