// Labels: where each is defined, where jumps name it, renaming it; and the
// outline of a script, its labels and the records under each by command.
#include "base/lines.h"
#include "check/record_rules.h"
#include "lang/layout.h"
#include "lsp/features.h"
#include "lsp/script_facts.h"

namespace termsim::lsp {
namespace {

// The protocol's symbol kinds.
enum SymbolKind { kNamespace = 3, kFunction = 12 };

// The mention's column and length count bytes; the encoding goes along so that the range can be
// given in the units agreed with the editor.
json Location(const Document& document, const LabelMention& at, Encoding encoding) {
    return {{"uri", document.uri()},
            {"range", document.Range(at.line, at.column, int(at.name.size()), encoding)}};
}

// The result points into facts, so the caller has to keep facts alive as long as it uses the
// mention.
const LabelMention* LabelAtPosition(const Document& document, const ScriptFacts& facts,
                                    const json& position, Encoding encoding) {
    // Labels are looked for in scripts alone; in an events file every label request ends here with
    // nothing found.
    if (document.kind() != FileKind::Script) return nullptr;
    return LabelAt(facts, position.at("line").get<int>(), document.ByteColumn(position, encoding));
}

// The name of the command a record line or an @record names, or empty.
std::string CommandName(std::string_view line) {
    if (IsRecordDirective(line)) {
        std::vector<PlacedWord> words = WordsOf(line);
        if (words.size() < 2) return {};
        // An @record writes its command as one word, with "_" for each blank: read_modified is
        // looked up as "read modified".
        std::string name(words[1].text);
        for (char& c : name)
            if (c == '_') c = ' ';
        const CommandLayout* command = FindCommand(name);
        return command != nullptr ? command->name : std::string();
    }
    // An ordinary record line goes to the layout code as it is; if no command is found, the empty
    // name makes the outline say "record".
    const CommandLayout* command = CommandOfRecord(line);
    return command != nullptr ? command->name : std::string();
}

}  // namespace

// Answers null both when the cursor is on no label and when only jumps name it. Where a label is
// defined twice, the first definition in the file is the one returned.
json Definition(const Document& document, const json& position, Encoding encoding) {
    ScriptFacts facts = FactsOf(document);
    const LabelMention* at = LabelAtPosition(document, facts, position, encoding);
    if (at == nullptr) return nullptr;
    for (const LabelMention& mention : facts.labels)
        if (mention.definition && mention.name == at->name)
            return Location(document, mention, encoding);
    return nullptr;
}

json References(const Document& document, const json& position, bool declaration,
                Encoding encoding) {
    ScriptFacts facts = FactsOf(document);
    const LabelMention* at = LabelAtPosition(document, facts, position, encoding);
    if (at == nullptr) return nullptr;
    // Starts as an array, so a label that only its definition names gives an empty list when the
    // declaration is not asked for; null is kept for a position without a label.
    json found = json::array();
    for (const LabelMention& mention : facts.labels)
        if (mention.name == at->name && (declaration || !mention.definition))
            found.push_back(Location(document, mention, encoding));
    return found;
}

json PrepareRename(const Document& document, const json& position, Encoding encoding) {
    ScriptFacts facts = FactsOf(document);
    const LabelMention* at = LabelAtPosition(document, facts, position, encoding);
    if (at == nullptr) return nullptr;
    // The range covers the name alone, without the directive before it, and matches the ranges
    // Rename later replaces.
    return {{"range", document.Range(at->line, at->column, int(at->name.size()), encoding)},
            {"placeholder", at->name}};
}

// Collects one edit for each mention of the label, definition and jumps alike. Any refusal is
// thrown before an answer exists, so a rename is never half done.
json Rename(const Document& document, const json& position, const std::string& name,
            Encoding encoding) {
    ScriptFacts facts = FactsOf(document);
    const LabelMention* at = LabelAtPosition(document, facts, position, encoding);
    if (at == nullptr) throw RequestError(kRequestFailed, "there is no label here to rename");
    // WordsOf splits at blanks and tabs: "@goto top loop" would be read back as a jump to "top",
    // so such a name is refused.
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos)
        throw RequestError(kRequestFailed,
                           "a label's name is one word, without blanks: \"" + name + "\"");
    json edits = json::array();
    for (const LabelMention& mention : facts.labels) {
        // Only a definition of the new name is in the way. Renaming a label to its own name
        // passes, because the second test lets it through.
        if (mention.name == name && name != at->name && mention.definition)
            throw RequestError(kRequestFailed, "label " + name + " is defined already, at line " +
                                                   std::to_string(mention.line + 1));
        if (mention.name == at->name)
            edits.push_back({{"range", document.Range(mention.line, mention.column,
                                                      int(mention.name.size()), encoding)},
                             {"newText", name}});
    }
    return {{"changes", {{document.uri(), std::move(edits)}}}};
}

// One pass over the lines builds a tree of two levels: labels at the top with their records as
// children, and records before the first label at the top beside them.
json DocumentSymbols(const Document& document, Encoding encoding) {
    json top = json::array();
    if (document.kind() != FileKind::Script) return top;
    json* section = nullptr;  // the label the records below it go under
    int sectionLine = 0;
    // Gives the open label its final range, from its own line to the end of the line last. It does
    // nothing before the first label, when no section is open.
    auto close = [&](int last) {
        if (section == nullptr) return;
        (*section)["range"] = {
            {"start", document.Position(sectionLine, 0, encoding)},
            {"end", document.Position(last, int(document.Line(last).size()), encoding)}};
    };
    for (int line = 0; line < document.LineCount(); ++line) {
        std::string_view text = document.Line(line);
        if (IsSkipped(text)) continue;
        std::vector<PlacedWord> words = WordsOf(text);
        // A bare @label without a name fails this test and the record test below, so it gets no
        // entry.
        if (words.front().text == "@label" && words.size() > 1) {
            close(line - 1);
            const PlacedWord& name = words[1];
            top.push_back({{"name", std::string(name.text)},
                           {"detail", "label"},
                           {"kind", kNamespace},
                           {"range", document.Range(line, 0, int(text.size()), encoding)},
                           {"selectionRange",
                            document.Range(line, name.column, int(name.text.size()), encoding)},
                           {"children", json::array()}});
            // This pointer survives because top does not grow while a label is open: records go to
            // its children, and the next label is pushed only after close() has used the pointer,
            // which is then set anew.
            section = &top.back();
            sectionLine = line;
            continue;
        }
        if (!IsRecordLine(text) && !IsRecordDirective(text)) continue;
        std::string command = CommandName(text);
        json symbol = {{"name", command.empty() ? std::string("record") : command},
                       {"detail", "line " + std::to_string(line + 1)},
                       {"kind", kFunction},
                       {"range", document.Range(line, 0, int(text.size()), encoding)},
                       {"selectionRange", document.Range(line, 0, int(text.size()), encoding)}};
        if (section != nullptr)
            (*section)["children"].push_back(std::move(symbol));
        else
            top.push_back(std::move(symbol));
    }
    // The last label has no successor to close it, so its range runs to the end of the document.
    close(document.LineCount() - 1);
    return top;
}

}  // namespace termsim::lsp
