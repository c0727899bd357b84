// The command-record reference of the manual (docs/command-records.md),
// written in Markdown from the layout table, and the markers that hold it
// there. The man page takes it from that file.
#pragma once

#include <string>

namespace termsim {

// The reference text, without the markers.
std::string CommandReference();

// The text between the two marker lines (the lines after the opening marker
// up to the closing one); throws std::invalid_argument when the markers are
// missing or out of order.
std::string GeneratedSection(const std::string& document);

// The document with the text between its markers replaced by `generated`.
std::string ReplaceGeneratedSection(const std::string& document, const std::string& generated);

}  // namespace termsim
