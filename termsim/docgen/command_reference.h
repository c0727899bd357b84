// The command-record reference of the README and the man page, written
// from the layout table, and the markers that hold it in those files.
#pragma once

#include <string>

namespace termsim {

enum class ReferenceFormat { Markdown, Man };

// The reference text, without the markers.
std::string CommandReference(ReferenceFormat format);

// The text between the format's two marker lines (the lines after the
// opening marker up to the closing one); throws std::invalid_argument when
// the markers are missing or out of order.
std::string GeneratedSection(const std::string& document, ReferenceFormat format);

// The document with the text between its markers replaced by `generated`.
std::string ReplaceGeneratedSection(const std::string& document, ReferenceFormat format,
                                    const std::string& generated);

}  // namespace termsim
