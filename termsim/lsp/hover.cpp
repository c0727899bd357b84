// Hover: what explain says of the field under the cursor, and what the
// documents say of a directive or an event.
#include <algorithm>

#include "base/lines.h"
#include "check/explain.h"
#include "check/script_check.h"
#include "lang/layout.h"
#include "lang/words.h"
#include "lsp/features.h"
#include "lsp/help.h"
#include "lsp/markdown.h"
#include "lsp/script_facts.h"

namespace termsim::lsp {
namespace {

std::string Columns(int first, int last) {
    return first == last ? "column " + std::to_string(first)
                         : "columns " + std::to_string(first) + "-" + std::to_string(last);
}

// The range tells the editor which text the answer belongs to; `first` and `width` are byte
// columns of the document's line.
json Answer(const std::string& markdown, const Document& document, int line, int first, int width,
            Encoding encoding) {
    return {{"contents", {{"kind", "markdown"}, {"value", markdown}}},
            {"range", document.Range(line, first, width, encoding)}};
}

// The record with a caret line under a field's columns.
std::string Pointed(const std::string& record, int first, int last) {
    // The field's end is held within the record, but one caret is always drawn. Columns 5 to 8 of
    // a 20-byte record give five spaces and "^~~~"; if the record has only 7 bytes, "^~".
    int end = std::min(last, int(record.size()) - 1);
    std::string carets =
        std::string(size_t(first), ' ') + "^" + std::string(size_t(std::max(end - first, 0)), '~');
    return CodeBlock(record + "\n" + carets);
}

// The field's heading and what the module takes from it.
std::string FieldText(const ExplainedField& at, const CommandLayout* command) {
    const FieldLayout& field = *at.field;
    // The length and name fields are recognised by address, not by name, so an explained field
    // must point at these very objects and not at copies.
    bool head = &field == &kLengthField || &field == &kNameField;
    std::string kind = &field == &kLengthField ? "length digits"
                       : &field == &kNameField ? "command name"
                                               : KindName(field.kind);
    std::string text = "**" + std::string(field.name) + "** · " + Columns(at.first, at.last) +
                       " · " + kind + "\n\n" + Plain(at.says);
    // The layout's meaning is added only where the explanation does not already contain it, so
    // that the hover does not say it twice.
    if (!head && at.says.find(field.meaning) == std::string::npos)
        text += "\n\n" + Plain(std::string(field.name) + ": " + field.meaning);
    if (!head && command != nullptr)
        text += "\n\n*" + Plain(std::string(command->name) + ": " + command->meaning) + "*";
    return text;
}

// The explained field at a column: the command's fields before the head,
// whose name columns a keyword body's first keyword may share.
const ExplainedField* FieldAt(const ExplainedRecord& explained, int column) {
    // A command's own field is returned as soon as it covers the column, while a length or name
    // field is held back until the loop has found no other. A negative first column marks a field
    // absent from the record. The pointer leads into `explained`, which must outlive it.
    const ExplainedField* head = nullptr;
    for (const ExplainedField& field : explained.fields) {
        if (field.first < 0 || column < field.first || column > field.last) continue;
        bool isHead = field.field == &kLengthField || field.field == &kNameField;
        if (!isHead) return &field;
        if (head == nullptr) head = &field;
    }
    return head;
}

json RecordHover(const Document& document, int line, int column, Encoding encoding) {
    std::optional<std::string> record = RecordOfLine(document.Line(line));
    // A cursor after the record's last byte stands on no column of it, so there is nothing to
    // tell.
    if (!record || column >= int(record->size())) return nullptr;
    ExplainedRecord explained = ExplainFields(*record);
    if (const ExplainedField* at = FieldAt(explained, column))
        return Answer(FieldText(*at, explained.command), document, line, at->first,
                      at->last - at->first + 1, encoding);
    // Without a known command there is no layout to say what the column would be.
    if (explained.command == nullptr) return nullptr;
    std::string name = explained.command->name;
    // No field covers this column. A keyword command may have text anywhere, so its answer differs
    // from that for a command with fixed columns.
    std::string says =
        IsKeywordCommand(*explained.command)
            ? "free text: " + name +
                  " looks for its keywords anywhere in the record and passes over the rest"
            : Columns(column, column) + ": no field of " + name +
                  " stands here; the module reads nothing of it";
    return Answer(Plain(says), document, line, column, 1, encoding);
}

// The rows are markdown already, so they are joined without Plain; a blank line keeps them
// separate paragraphs.
std::string HelpText(const std::vector<const HelpRow*>& rows) {
    std::string text;
    for (const HelpRow* row : rows)
        text += (text.empty() ? "" : "\n\n") + row->usage + ": " + row->meaning;
    return text;
}

// Goes through the line from left to right: the directive, the command's name, then the name and
// value pairs. A cursor between or after these gets no answer.
json RecordDirectiveHover(const Document& document, int line, int column, Encoding encoding) {
    std::string_view text = document.Line(line);
    DirectiveWords words = WordsOfDirective(text);
    std::optional<std::string> record = RecordOfLine(text);
    std::string name(words.command.text);
    // The directive writes the spaces of a command's name as underscores; FindCommand is asked for
    // the name with spaces.
    for (char& c : name)
        if (c == '_') c = ' ';
    const CommandLayout* command = FindCommand(name);
    int nameEnd = words.command.column + int(words.command.text.size());
    // Everything left of the command's name counts as the directive, and the answer's range is the
    // "@record" at the start of the line.
    if (column < words.command.column)
        return Answer(HelpText(RowsFor(DirectiveHelp(), "record", "")), document, line, 0,
                      int(std::string_view("@record").size()), encoding);
    // The end is included because a cursor position lies between characters: just behind the last
    // letter still counts as on the name. The pairs below are tested the same way.
    if (column <= nameEnd) {
        if (command == nullptr) return nullptr;
        std::string says = "**" + std::string(command->name) + "**: " + Plain(command->meaning);
        if (record) says += "\n\nThe record it lays out:\n\n" + CodeBlock(*record);
        return Answer(says, document, line, words.command.column, int(words.command.text.size()),
                      encoding);
    }
    for (const DirectivePair& pair : words.pairs) {
        if (column < pair.column || column > pair.column + pair.width) continue;
        // When the line yields a record, the field is explained from it, with the value's columns
        // marked. A field the record leaves out is still explained, but without the caret line.
        if (record) {
            ExplainedRecord explained = ExplainFields(*record);
            for (const ExplainedField& field : explained.fields) {
                if (field.field->name != pair.name) continue;
                std::string says =
                    "**" + pair.name + "** = " + Code(pair.value) + " · " +
                    (field.first < 0 ? "absent from" : Columns(field.first, field.last) + " of") +
                    " the record · " + KindName(field.field->kind) + "\n\n" + Plain(field.says);
                if (field.first >= 0) says += "\n\n" + Pointed(*record, field.first, field.last);
                return Answer(says, document, line, pair.column, pair.width, encoding);
            }
        }
        // Reached when there is no record or its explanation lacks this name. The layout alone can
        // still tell what the field means, though not where it stands or how it is read.
        const FieldLayout* field = command != nullptr ? FindField(*command, pair.name, 0) : nullptr;
        if (field == nullptr) return nullptr;
        return Answer("**" + pair.name + "**: " + Plain(field->meaning), document, line,
                      pair.column, pair.width, encoding);
    }
    return nullptr;
}

json LabelHover(const Document& document, const ScriptFacts& facts, const LabelMention& at,
                Encoding encoding) {
    int defined = -1;
    int jumps = 0;
    for (const LabelMention& mention : facts.labels) {
        if (mention.name != at.name) continue;
        // The first definition gives the line shown, even if the name is defined again. Every
        // mention that is no definition counts as a jump.
        if (mention.definition && defined < 0) defined = mention.line;
        jumps += mention.definition ? 0 : 1;
    }
    std::string says =
        "label **" + Plain(at.name) + "**" +
        (defined >= 0 ? ", line " + std::to_string(defined + 1) : ", defined nowhere") + "; " +
        std::to_string(jumps) + (jumps == 1 ? " jump" : " jumps") + " to it";
    return Answer(says, document, at.line, at.column, int(at.name.size()), encoding);
}

json LineHelp(const Document& document, int line, const std::vector<HelpRow>& table, bool directive,
              Encoding encoding) {
    std::vector<PlacedWord> words = WordsOf(document.Line(line));
    if (words.empty()) return nullptr;
    std::string_view first = words.front().text;
    // The table's words have no "@", so it is taken off before the lookup. This drops the first
    // byte whatever it is.
    if (directive) first.remove_prefix(1);
    // The second word narrows the rows, as in "expect" with "var"; when it fits no form, the help
    // for all forms is shown.
    std::vector<const HelpRow*> rows =
        RowsFor(table, first, words.size() > 1 ? words[1].text : std::string_view());
    if (rows.empty()) return nullptr;
    // The range is the first word alone, though the answer is the same wherever on the line the
    // cursor stands.
    return Answer(HelpText(rows), document, line, words.front().column,
                  int(words.front().text.size()), encoding);
}

}  // namespace

// Picks one answer by the kind of line; null tells the editor to show nothing. The position's
// character is first turned into a byte column, which all the helpers count in.
json Hover(const Document& document, const json& position, Encoding encoding) {
    int line = position.at("line").get<int>();
    int column = document.ByteColumn(position, encoding);
    std::string_view text = document.Line(line);
    if (IsSkipped(text)) return nullptr;
    // An events file holds no records or labels, so it leaves here, before the script's tests
    // could misread its lines.
    if (document.kind() == FileKind::Events)
        return LineHelp(document, line, EventHelp(), false, encoding);
    if (IsRecordLine(text)) return RecordHover(document, line, column, encoding);
    if (IsRecordDirective(text)) return RecordDirectiveHover(document, line, column, encoding);
    ScriptFacts facts = FactsOf(document);
    // Labels come before the directive's help because LineHelp answers for any column of the line
    // and would hide the label under the cursor.
    if (const LabelMention* label = LabelAt(facts, line, column))
        return LabelHover(document, facts, *label, encoding);
    return LineHelp(document, line, DirectiveHelp(), true, encoding);
}

}  // namespace termsim::lsp
