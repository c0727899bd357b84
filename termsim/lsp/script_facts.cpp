/*
 * Reads a script line by line into the labels and variables it names. Lines are split into words
 * with their byte columns; FactsOf sends records through the check's expansion and picks names out
 * of directives by word position. LabelAt then finds the label under a cursor in the result.
 */
#include "lsp/script_facts.h"

#include <stdexcept>

#include "base/lines.h"
#include "check/fmt.h"
#include "check/record_variables.h"
#include "lang/text.h"

namespace termsim::lsp {
namespace {

// A missing word, or one ParseUnsigned refuses with the limit 65535, gives nothing, so a
// half-typed directive adds no variable.
std::optional<int> NumberOf(const std::vector<PlacedWord>& words, size_t index) {
    if (index >= words.size()) return std::nullopt;
    try {
        return int(ParseUnsigned(words[index].text, 65535, "variable"));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace

// "@goto  top" gives "@goto" at column 0 and "top" at column 7; runs of blanks make no empty
// words.
std::vector<PlacedWord> WordsOf(std::string_view line) {
    std::vector<PlacedWord> words;
    for (size_t at = 0; at < line.size();) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = line.size();
        words.push_back({line.substr(at, end - at), int(at)});
        at = end;
    }
    return words;
}

bool IsRecordLine(std::string_view line) {
    // The order matters: front() needs a line that is not empty, which IsSkipped has to rule out
    // first.
    return !IsSkipped(line) && line.front() != '@';
}

bool IsRecordDirective(std::string_view line) {
    std::vector<PlacedWord> words = WordsOf(line);
    return !words.empty() && words.front().text == "@record";
}

std::optional<std::string> RecordOfLine(std::string_view line) {
    if (!IsRecordLine(line) && !IsRecordDirective(line)) return std::nullopt;
    // A line that cannot be expanded is common while someone types, so the refusal becomes an
    // empty result rather than an error.
    try {
        return ExpandLine(line);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

ScriptFacts FactsOf(const Document& document) {
    ScriptFacts facts;
    auto named = [&facts](std::optional<int> number, int line) {
        if (number) facts.variables.emplace(*number, line);
    };
    for (int line = 0; line < document.LineCount(); ++line) {
        std::string_view text = document.Line(line);
        if (IsSkipped(text)) continue;
        if (text.front() != '@' || IsRecordDirective(text)) {
            if (std::optional<std::string> record = RecordOfLine(text)) {
                VariableUse use = VariablesOfRecord(*record);
                for (const VariableRef& each : use.read)
                    named(each.number, line);
                for (const VariableRef& each : use.written)
                    named(each.number, line);
            }
            continue;
        }
        std::vector<PlacedWord> words = WordsOf(text);
        std::string_view directive = words.front().text.substr(1);
        // Adds the word at index as a mention; a directive that ends before it adds none.
        auto label = [&](size_t index, bool definition) {
            if (index < words.size())
                facts.labels.push_back(
                    {line, words[index].column, std::string(words[index].text), definition});
        };
        if (directive == "label") {
            label(1, true);
        } else if (directive == "goto") {
            label(1, false);
        } else if (directive == "on" && words.size() > 2 && words[2].text == "goto") {
            // In "@on X goto top" the words count from 0, so the label is word 3.
            label(3, false);
        } else if (directive == "set" || directive == "reset") {
            named(NumberOf(words, 1), line);
        } else if (directive == "copy") {
            named(NumberOf(words, 1), line);
            named(NumberOf(words, 2), line);
        } else if ((directive == "expect" || directive == "fail") && words.size() > 1 &&
                   words[1].text == "var") {
            named(NumberOf(words, 2), line);
        }
    }
    return facts;
}

// The end counts too: "loop" at column 7 is found from column 7 to 11, so a cursor just behind its
// last letter still hits it.
const LabelMention* LabelAt(const ScriptFacts& facts, int line, int column) {
    for (const LabelMention& mention : facts.labels)
        if (mention.line == line && column >= mention.column &&
            column <= mention.column + int(mention.name.size()))
            return &mention;
    return nullptr;
}

}  // namespace termsim::lsp
