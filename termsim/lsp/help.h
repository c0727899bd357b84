// What the documents say of each directive of a script and each event of
// an events file: the manual's and the file formats' tables, built in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace termsim::lsp {

// A row of one of the tables: how a line is written (markdown, each form
// in backquotes) and what it means (markdown, links as their text).
struct HelpRow {
    std::string usage;
    std::string meaning;
    // The forms' words: the first is the directive or event ("expect",
    // "printer"), the second what the form writes after it ("var", "ok"),
    // empty when it writes no word there.
    std::string first;
    std::vector<std::string> seconds;
};

// The rows, in the tables' order; the directives' without their "@".
const std::vector<HelpRow>& DirectiveHelp();
const std::vector<HelpRow>& EventHelp();

// The rows of `first`; those whose forms write `second` after it when any do.
std::vector<const HelpRow*> RowsFor(const std::vector<HelpRow>& rows, std::string_view first,
                                    std::string_view second);

// The tables as the documents write them (written at build time).
extern const char* const kDirectiveTable;
extern const char* const kEventTable;

}  // namespace termsim::lsp
