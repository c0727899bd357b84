// Texts of the server's answers as markdown.
#pragma once

#include <string>
#include <string_view>

namespace termsim::lsp {

// Plain text with markdown's marks escaped, so that "*" or "_" stand as
// they are.
std::string Plain(std::string_view text);

// Text in backquotes, as code.
std::string Code(std::string_view text);

// A block of code, its lines as they are.
std::string CodeBlock(std::string_view text);

}  // namespace termsim::lsp
