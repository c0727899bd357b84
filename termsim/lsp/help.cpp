/*
 * Turns the two built-in markdown tables into rows that can be looked up by a line's first words.
 * Each table is parsed on the first call for it and kept for the rest of the run. Parsing splits a
 * line into cells, takes the links out of the meaning, and reads the words to match from the
 * backquoted forms of the usage. RowsFor then selects among the parsed rows, and its pointers lead
 * into the list it was given, so that list must outlive them.
 */
#include "lsp/help.h"

#include "lang/text.h"

namespace termsim::lsp {
namespace {

// The cells of a table's row, "\|" inside a cell read as "|".
std::vector<std::string> Cells(std::string_view row) {
    std::vector<std::string> cells;
    std::string cell;
    // Starts after the row's leading bar. A cell is stored only when its closing bar is met, so
    // text after the last bar is dropped: "| a \| b | c |" gives "a | b" and "c".
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (row[i] == '|') {
            size_t start = cell.find_first_not_of(' ');
            size_t end = cell.find_last_not_of(' ');
            // A cell of nothing but spaces becomes an empty one, so the cells after it keep their
            // index.
            cells.push_back(start == std::string::npos ? "" : cell.substr(start, end - start + 1));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

// Markdown links as their text.
std::string Unlinked(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "see [fmt](x.md) now" becomes "see fmt now". Where no link follows a bracket, it is
        // copied as it stands.
        size_t close = text[i] == '[' ? text.find("](", i) : std::string::npos;
        size_t end = close != std::string::npos ? text.find(')', close) : std::string::npos;
        if (end == std::string::npos) {
            out += text[i];
            continue;
        }
        out += text.substr(i + 1, close - i - 1);
        // The loop's own step then passes the closing parenthesis.
        i = end;
    }
    return out;
}

// The backquoted forms of a usage cell.
std::vector<std::string> Forms(const std::string& usage) {
    std::vector<std::string> forms;
    for (size_t open = usage.find('`'); open != std::string::npos;) {
        size_t close = usage.find('`', open + 1);
        // A backquote without a partner ends the search; the forms found so far stand.
        if (close == std::string::npos) break;
        forms.push_back(usage.substr(open + 1, close - open - 1));
        open = usage.find('`', close + 1);
    }
    return forms;
}

std::vector<HelpRow> Rows(const char* table, bool directives) {
    std::vector<HelpRow> rows;
    std::string_view rest = table;
    int index = 0;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (index++ < 2) continue;  // the heading and the rule under it
        std::vector<std::string> cells = Cells(line);
        // An empty line gives no cells and is passed over here, before the cells are indexed.
        if (cells.size() < 2) continue;
        HelpRow row{cells[0], Unlinked(cells[1]), {}, {}};
        for (const std::string& form : Forms(row.usage)) {
            std::string_view words = form;
            if (directives && !words.empty() && words.front() == '@') words.remove_prefix(1);
            // NextWord takes the word off the front of `words`, so calling it again gives the word
            // after it.
            std::string_view word = NextWord(words);
            // The forms "@expect var X" and "screen Y" give first "expect" and seconds "var" and
            // "screen".
            if (row.first.empty()) {
                row.first = std::string(word);
                row.seconds.emplace_back(NextWord(words));
            } else {
                // A form after the first may leave out the first word.
                row.seconds.emplace_back(word == row.first ? NextWord(words) : word);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// "buffer-full=N" is written "buffer-full=3".
bool SameWord(std::string_view form, std::string_view written) {
    // A form with "=" is compared up to and including that sign, so any value matches, but
    // "buffer-full" written without one does not.
    size_t equals = form.find('=');
    if (equals == std::string_view::npos) return form == written;
    return written.substr(0, equals + 1) == form.substr(0, equals + 1);
}

}  // namespace

const std::vector<HelpRow>& DirectiveHelp() {
    static const std::vector<HelpRow> rows = Rows(kDirectiveTable, true);
    return rows;
}

const std::vector<HelpRow>& EventHelp() {
    static const std::vector<HelpRow> rows = Rows(kEventTable, false);
    return rows;
}

// A second word that no form knows, or an empty one, does not narrow the answer: all rows of
// `first` come back. An empty result means that `first` itself is unknown.
std::vector<const HelpRow*> RowsFor(const std::vector<HelpRow>& rows, std::string_view first,
                                    std::string_view second) {
    std::vector<const HelpRow*> all;
    std::vector<const HelpRow*> matching;
    for (const HelpRow& row : rows) {
        if (row.first != first) continue;
        all.push_back(&row);
        for (const std::string& word : row.seconds)
            if (!second.empty() && SameWord(word, second)) {
                matching.push_back(&row);
                // One matching form is enough; going on could list the row twice.
                break;
            }
    }
    return matching.empty() ? all : matching;
}

}  // namespace termsim::lsp
