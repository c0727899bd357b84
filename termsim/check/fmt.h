// termsim fmt and termsim expand. fmt keeps the author's lines and
// normalises what a style can: the length digits of records written with
// digits, and each @record's fields in the table's order with one blank
// between. expand gives the form a terminal's host takes: every @record
// laid out in its columns and every "**" replaced by the length digits.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "check/diagnostics.h"

namespace termsim {

// The errors that stop both: an @record that cannot be laid out or whose
// record the module would refuse or misread, a "**" record longer than
// 99, each at its line and column.
FileDiagnostics FormatErrors(std::string_view text, const std::string& file);

// The script's text formatted; every other line and every line end stays
// as it was. Both throw InputError for what FormatErrors finds.
std::string FormatScript(std::string_view text, const std::string& file);
std::string ExpandScript(std::string_view text, const std::string& file);

// One line as expand writes it: an @record laid out, "**" filled in, any
// other line as it is. Throws std::invalid_argument for an @record that
// cannot be laid out and a "**" record longer than 99.
std::string ExpandLine(std::string_view line);

// A unified diff (three lines of context) from before to after, texts of
// the same lines but for their contents, as fmt leaves them; nothing when
// they are the same.
void WriteLineDiff(const std::string& file, std::string_view before, std::string_view after,
                   std::ostream& out);

// Replaces the file's contents in one step (the simulated terminal's
// atomic file writer). Throws InputError (line 0).
void ReplaceFile(const std::string& path, const std::string& contents);

}  // namespace termsim
