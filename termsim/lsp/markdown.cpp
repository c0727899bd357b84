/*
 * Escapes or fences raw text for markdown, building a new string each time.
 */
#include "lsp/markdown.h"

#include <cctype>
#include <cstring>

namespace termsim::lsp {

std::string Plain(std::string_view text) {
    auto word = [&text](size_t at) {
        return at < text.size() && std::isalnum(static_cast<unsigned char>(text[at])) != 0;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "_" at either end of the text has no neighbour on one side and is escaped.
        char c = text[i];
        // An "_" inside a word (SERIAL_1) marks nothing.
        bool marks = c == '_' ? !(i > 0 && word(i - 1) && word(i + 1))
                              : std::strchr("\\`*[]<", c) != nullptr && c != '\0';
        if (marks) out += '\\';
        out += c;
    }
    return out;
}

std::string Code(std::string_view text) {
    // A backquote inside takes a longer fence and blanks inside it.
    bool quoted = text.find('`') != std::string_view::npos;
    return quoted ? "`` " + std::string(text) + " ``" : "`" + std::string(text) + "`";
}

std::string CodeBlock(std::string_view text) {
    // The fence outgrows the text's longest run of backquotes: with three inside it has four, so
    // no line can close the block early.
    std::string fence = "```";
    while (text.find(fence) != std::string_view::npos)
        fence += '`';
    return fence + "text\n" + std::string(text) + "\n" + fence;
}

}  // namespace termsim::lsp
