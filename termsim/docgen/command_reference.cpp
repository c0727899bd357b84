/*
 * Turns the table of command layouts into Markdown and finds the place in a document where that
 * text belongs. WriteMarkdown walks the table once, and small functions word one cell or sentence
 * each, from the columns and lengths to the accepted values and fault codes. The marker functions
 * work on strings alone and share SectionBounds, so reading and replacing agree on where the
 * section lies. No file is touched here.
 */
#include "docgen/command_reference.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "lang/layout.h"

namespace termsim {
namespace {

/// What the two formats share ///

std::string Columns(const FieldLayout& field) {
    // A field without a fixed place is either a bare keyword, of width 0, or a keyword followed by
    // a separator and digits. The second kind is worded with its first choice, so it must have
    // one.
    if (field.column == kAnywhere) {
        if (field.width == 0) return "anywhere";
        return "anywhere: " + std::string(field.choices.first->text) + ", a separator, " +
               std::to_string(field.width) + " digits";
    }
    std::string first = std::to_string(field.column);
    if (field.kind == FieldKind::Trailing)
        return first + " to the end, at most " + std::to_string(field.width);
    if (field.width == 1) return first;
    // FieldEnd is the column after the field, hence the 1 taken off: a field at column 7 with
    // width 3 reads "7-9".
    return first + "-" + std::to_string(FieldEnd(field) - 1);
}

std::string LengthText(const CommandLayout& command) {
    if (command.lengths.empty())
        return "No length test; the fields are keywords anywhere in the body.";
    // One clause for each rule. A rule for option A with a minimum of 20 and no maximum reads
    // "option A: RecordLength at least 20, shorter shows" and the code. The open ends are tested
    // first, so that their marker values are not printed as lengths.
    std::string text;
    for (const LengthRule& rule : command.lengths) {
        if (!text.empty()) text += "; ";
        if (rule.options != nullptr) text += "option " + std::string(rule.options) + ": ";
        if (rule.maxLength == kNoMaximum)
            text += "RecordLength at least " + std::to_string(rule.minLength) + ", shorter shows " +
                    rule.code;
        else if (rule.minLength == kNoMinimum)
            text += "RecordLength at most " + std::to_string(rule.maxLength) + ", longer shows " +
                    rule.code;
        else
            text += "RecordLength from " + std::to_string(rule.minLength) + " to " +
                    std::to_string(rule.maxLength) + ", else " + rule.code;
    }
    return text + ".";
}

std::string FaultText(const FieldFault& fault, const std::string& quote) {
    switch (fault.kind) {
        case FaultKind::Value:
            return quote + fault.value + quote + ": " + fault.code;
        case FaultKind::Missing:
            return std::string("absent: ") + fault.code;
        case FaultKind::Unreadable:
            return std::string("unreadable variable: ") + fault.code;
        case FaultKind::WriteFailed:
            return std::string("write fails: ") + fault.code;
        case FaultKind::WriteRefused:
            return std::string("write refused: ") + fault.code;
    }
    // Only a kind without a case above gets here. A new FaultKind needs its own case, or its cell
    // shows nothing for it.
    return "";
}

std::string FaultsText(const FieldLayout& field, const std::string& quote) {
    if (field.faults.empty()) return "not checked";
    std::string text;
    for (const FieldFault& fault : field.faults)
        text += (text.empty() ? "" : "; ") + FaultText(fault, quote);
    return text;
}

std::string AcceptsText(const FieldLayout& field, const std::string& quote) {
    std::string text;
    // The choices of a keyword with digits are left out, because Columns already shows its
    // keyword.
    if (field.column != kAnywhere || field.width == 0) {
        for (const FieldChoice& choice : field.choices) {
            if (!text.empty()) text += "; ";
            text += quote + choice.text + quote;
            // The value is added only where it differs from what is typed: the text Y with value 1
            // in a field named wait reads "Y (wait=1)". A null value means there is nothing to
            // add, whereas `meaning` must be a string, empty if there is none.
            if (choice.value != nullptr && std::string(choice.value) != choice.text)
                text += std::string(" (") + field.name + "=" + choice.value + ")";
            if (choice.meaning[0] != '\0') text += std::string(": ") + choice.meaning;
        }
    }
    if (field.note != nullptr) text += (text.empty() ? "" : "; ") + std::string(field.note);
    return text.empty() ? "any" : text;
}

std::string FieldName(const FieldLayout& field) {
    if (field.options == nullptr) return field.name;
    return std::string(field.name) + " (option " + field.options + ")";
}

// The fields that a record of only the smallest length cuts, by option
// where the options differ.
std::string PastLengthText(const CommandLayout& command) {
    // One entry for each option letter, with the names of the fields cut. The letter 0 stands for
    // a command without options.
    std::vector<std::pair<char, std::string>> cuts;
    for (char option : OptionLetters(command)) {
        std::string names;
        for (const FieldLayout* field : FieldsPastSmallestLength(command, option))
            names += (names.empty() ? "" : ", ") + std::string(field->name);
        cuts.emplace_back(option, names);
    }
    // If the options all cut the same fields, one sentence without an option says it for them all,
    // and the loop below stops after it. Otherwise each option that cuts something gets its own
    // sentence. The text is empty when nothing is cut.
    bool alike = true;
    for (const auto& cut : cuts)
        alike = alike && cut.second == cuts.front().second;
    std::string text;
    for (const auto& [option, names] : cuts) {
        if (names.empty()) continue;
        text += text.empty() ? "" : " ";
        text += option != 0 && !alike ? std::string("With option ") + option + ", a" : "A";
        text += " record of only the smallest length cuts " + names + ", read as what is there.";
        if (alike) break;
    }
    return text;
}

// An example record for each option the command has, or the one example.
std::vector<std::string> Examples(const CommandLayout& command) {
    std::vector<std::string> examples;
    for (char option : OptionLetters(command))
        examples.push_back(LayRecord(command, OptionExampleValues(command, option)));
    return examples;
}

/// Markdown ///

std::string Cell(std::string text) {
    // A bare bar would end the table cell, so a|b is written as a\|b.
    std::string out;
    for (char c : text)
        out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

void WriteMarkdown(std::ostream& out) {
    out << "Every record is the two length digits (RecordLength, the characters after\n"
           "them), the command name from column 2, and the fields below at 0-based\n"
           "columns. Letters and words match in either case; a record that breaks a\n"
           "rule shows BAD CFR with the code.\n";
    for (const CommandLayout& command : CommandLayouts()) {
        // std::toupper returns an int, which the stream would print as a number without the cast.
        // The rest is printed from the second character on, so `meaning` must not be empty.
        out << "\n#### `" << command.name << "`\n\n"
            << char(std::toupper(command.meaning[0])) << (command.meaning + 1) << ". "
            << LengthText(command) << "\n";
        if (!PastLengthText(command).empty()) out << PastLengthText(command) << "\n";
        if (command.results != nullptr) out << "Results other than 0: " << command.results << ".\n";
        out << "\n| Field | Columns | Kind | Meaning | Accepts | Made invalid |\n"
               "|---|---|---|---|---|---|\n";
        for (const FieldLayout& field : command.fields)
            out << "| `" << FieldName(field) << "` | " << Columns(field) << " | "
                << KindName(field.kind) << " | " << Cell(field.meaning) << " | "
                << Cell(AcceptsText(field, "`")) << " | " << Cell(FaultsText(field, "`")) << " |\n";
        // The blank line ends the table. Without it, the indented examples would not be read as a
        // code block.
        out << "\n";
        for (const std::string& example : Examples(command))
            out << "    " << example << "\n";
    }
}

/// Markers ///

struct Markers {
    std::string begin, end;
};

const Markers kMarkers = {"<!-- command records: generated from the layout table -->",
                          "<!-- end of command records -->"};

// Where the generated text starts and ends in the document.
std::pair<size_t, size_t> SectionBounds(const std::string& document) {
    const Markers& markers = kMarkers;
    // The line break is part of the search, so an opening marker with more text after it on its
    // line does not count.
    size_t begin = document.find(markers.begin + "\n");
    size_t end = document.find(markers.end);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        throw std::invalid_argument("the command record markers are missing: \"" + markers.begin +
                                    "\" and \"" + markers.end + "\"");
    // The 1 steps over the line break after the opening marker. The section starts on the next
    // line and ends just before the closing marker.
    return {begin + markers.begin.size() + 1, end};
}

}  // namespace

std::string CommandReference() {
    std::ostringstream out;
    WriteMarkdown(out);
    return out.str();
}

std::string GeneratedSection(const std::string& document) {
    auto [begin, end] = SectionBounds(document);
    return document.substr(begin, end - begin);
}

std::string ReplaceGeneratedSection(const std::string& document, const std::string& generated) {
    // Both markers stay in the document, so the result can be updated again. The generated text
    // should end with a line break, as CommandReference's does, to keep the closing marker on its
    // own line.
    auto [begin, end] = SectionBounds(document);
    return document.substr(0, begin) + generated + document.substr(end);
}

}  // namespace termsim
