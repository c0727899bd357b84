// Completion: command names, keywords and the texts of fields, @record's
// fields and their values, directives and their words, labels, variable
// numbers the script names, events and key names. The texts come from the
// layout table and the documents' tables.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "base/lines.h"
#include "check/record_reading.h"
#include "check/record_rules.h"
#include "lang/keys.h"
#include "lang/layout.h"
#include "lang/words.h"
#include "lsp/features.h"
#include "lsp/help.h"
#include "lsp/script_facts.h"

namespace termsim::lsp {
namespace {

// The protocol's kinds of a completion item.
enum ItemKind {
    // The numbers go out unchanged as an item's "kind", so they must stay the ones the protocol
    // assigns.
    kFunction = 3,
    kField = 5,
    kVariable = 6,
    kValue = 12,
    kKeyword = 14,
    kSnippet = 15,
    kReference = 18,
    kEnumMember = 20,
};

// The editor matches what is typed against text, sent as filterText too, and shows label. An empty
// documentation or sort is left out of the reply; without a sort key the editor orders by label.
struct Item {
    std::string label;
    int kind;
    std::string detail;
    std::string text;  // what replaces the range
    std::string documentation = {};
    std::string sort = {};
};

// The items, each replacing bytes first to end of the line.
class Items {
  public:
    Items(const Document& document, int line, Encoding encoding)
        : document_(document), line_(line), encoding_(encoding) {}
    void Add(Item item) { items_.push_back(std::move(item)); }
    bool Empty() const { return items_.empty(); }
    // Columns first and end are bytes; Range turns them into the encoding's characters once, and
    // all items share that range. Since isIncomplete is false, the editor filters the list itself
    // while the word grows and does not ask again.
    json Result(int first, int end) const {
        json items = json::array();
        json range = document_.Range(line_, first, end - first, encoding_);
        for (const Item& item : items_) {
            json entry = {{"label", item.label},
                          {"kind", item.kind},
                          {"detail", item.detail},
                          {"filterText", item.text},
                          {"textEdit", {{"range", range}, {"newText", item.text}}}};
            if (!item.documentation.empty())
                entry["documentation"] = {{"kind", "markdown"}, {"value", item.documentation}};
            if (!item.sort.empty()) entry["sortText"] = item.sort;
            items.push_back(std::move(entry));
        }
        return {{"isIncomplete", false}, {"items", std::move(items)}};
    }

  private:
    // Held by reference, so an Items must not outlive the document it was made for.
    const Document& document_;
    int line_;
    Encoding encoding_;
    std::vector<Item> items_;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The word around a column: from the blank before it to the blank after.
std::pair<int, int> WordAround(std::string_view line, int column) {
    // The column must lie within the line or at its end, as ByteColumn gives it, since the byte
    // before it is read unchecked. Between two blanks first and end both equal the column, and an
    // item is then inserted instead of replacing anything.
    int first = column;
    while (first > 0 && !IsBlank(line[size_t(first - 1)]))
        --first;
    int end = column;
    while (end < int(line.size()) && !IsBlank(line[size_t(end)]))
        ++end;
    return {first, end};
}

// The words before the column, not counting the one the column is in.
std::vector<PlacedWord> WordsBefore(std::string_view line, int column) {
    std::vector<PlacedWord> words = WordsOf(line.substr(0, size_t(column)));
    // A word that touches the column is still being typed and does not count. In "@goto " at
    // column 6 the result is one word; in "@goto" at column 5 it is empty.
    if (!words.empty() && words.back().column + int(words.back().text.size()) == column)
        words.pop_back();
    return words;
}

// Zeros go in front and other padding behind; a text already as long as width comes back uncut.
std::string Padded(std::string text, int width, char pad = ' ') {
    if (int(text.size()) < width)
        text.insert(pad == '0' ? 0 : text.size(), width - text.size(), pad);
    return text;
}

// Editors compare sort keys as text, where "10" comes before "9"; as "000009" and "000010" they
// keep the order of the numbers.
std::string SortKey(int number) {
    return Padded(std::to_string(number), 6, '0');
}

// The variables the script names, written to `width` digits (0: as they are).
void Variables(const ScriptFacts& facts, int width, Items& items) {
    for (const auto& [number, line] : facts.variables) {
        std::string text = std::to_string(number);
        if (width > 0) {
            // A number with more digits than the field has columns cannot be written there, so it
            // is left out: at width 2, 7 becomes "07" and 100 is skipped.
            if (int(text.size()) > width) continue;
            text = Padded(text, width, '0');
        }
        items.Add({text, kVariable,
                   "variable " + std::to_string(number) + ", named first at line " +
                       std::to_string(line + 1),
                   text, "", SortKey(number)});
    }
}

// Mentions that merely refer to a label are passed over, so a jump to a label the script does not
// define is not proposed.
void Labels(const ScriptFacts& facts, Items& items) {
    for (const LabelMention& label : facts.labels)
        if (label.definition)
            items.Add({label.name, kReference, "label at line " + std::to_string(label.line + 1),
                       label.name});
}

// The empty line between two rows makes them separate paragraphs in the Markdown documentation.
std::string Usages(const std::vector<const HelpRow*>& rows) {
    std::string text;
    for (const HelpRow* row : rows)
        text += (text.empty() ? "" : "\n\n") + row->usage + ": " + row->meaning;
    return text;
}

// The first words of a table, each once, with the rows that write it.
void FirstWords(const std::vector<HelpRow>& table, const std::string& prefix, Items& items) {
    std::set<std::string> seen;
    for (const HelpRow& row : table) {
        // Several rows may begin with the same word. The first of them gives the detail, and
        // RowsFor gathers the rest for the documentation.
        if (!seen.insert(row.first).second) continue;
        std::vector<const HelpRow*> rows = RowsFor(table, row.first, "");
        items.Add({prefix + row.first, kKeyword, row.usage, prefix + row.first, Usages(rows)});
    }
}

// The words a table's forms write after `first`, each once.
void SecondWords(const std::vector<HelpRow>& table, std::string_view first, Items& items) {
    std::set<std::string> seen;
    for (const HelpRow* row : RowsFor(table, first, "")) {
        for (const std::string& word : row->seconds) {
            // A word that starts with a capital stands for something the writer fills in, such as
            // NAME, and must not be inserted literally.
            bool placeholder = !word.empty() && std::isupper(static_cast<unsigned char>(word[0]));
            // Cuts behind the '=' so that the value can follow: "read=STATUS" gives "read=".
            // Without an '=' the sum is npos + 0, and substr keeps the whole word.
            std::string text =
                word.substr(0, word.find('=') + (word.find('=') != std::string::npos));
            if (word.empty() || placeholder || !seen.insert(text).second) continue;
            items.Add({text, kKeyword, row->usage, text, row->usage + ": " + row->meaning});
        }
    }
}

// Decided by the wording of the layout table: a field whose meaning no longer starts with
// "variable" stops offering the script's variables.
bool NamesVariable(const FieldLayout& field) {
    return std::string_view(field.meaning).rfind("variable", 0) == 0;
}

std::string ChoiceDetail(const FieldLayout& field, const FieldChoice& choice) {
    std::string detail = std::string(field.name) + ": " + field.meaning;
    if (*choice.meaning != '\0') detail += "; " + std::string(choice.text) + ": " + choice.meaning;
    return detail;
}

// A directive's words are split at blanks, so a blank inside a command name is written '_'.
// RecordDirectiveCompletion turns it back before it looks the command up.
std::string NameInDirective(const char* name) {
    std::string written = name;
    for (char& c : written)
        if (c == ' ') c = '_';
    return written;
}

void CommandNames(bool directive, bool pad, Items& items) {
    int order = 0;
    for (const CommandLayout& command : CommandLayouts()) {
        std::string text = directive ? NameInDirective(command.name) : command.name;
        // In a record the name takes seven columns, 2 to 8, so a fixed-column command is filled up
        // to them and its first field can follow at once. A keyword command needs just one blank
        // before its body.
        if (pad) text = IsKeywordCommand(command) ? text + " " : Padded(text, 7);
        std::string example = LayRecord(command, ExampleValues(command));
        items.Add({directive ? NameInDirective(command.name) : command.name, kFunction,
                   command.meaning, text, "```text\n" + example + "\n```", SortKey(order++)});
    }
}

// An example record of every command and option, "**" for its digits.
void RecordTemplates(Items& items) {
    int order = 0;
    for (const CommandLayout& command : CommandLayouts())
        for (char option : OptionLetters(command)) {
            std::string record = LayRecord(command, OptionExampleValues(command, option));
            std::string label =
                std::string("**") + command.name + (option != 0 ? std::string(" ") + option : "");
            // The command's first two characters give way to "**", which RecordCompletion accepts
            // in place of digits. '~' comes after '@' and the digits in ASCII, so the templates
            // are listed below the directives offered on the same blank line.
            items.Add({label, kSnippet, std::string("a record: ") + command.meaning,
                       "**" + record.substr(2), "", "~" + SortKey(order++)});
        }
}

// The characters of a keyword and its value, as the check reads a body.
bool InWord(char c) {
    // The cast matters for bytes from 0x80 up: isalnum is undefined for a negative char.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Offers either the value of the keyword just before the cursor or the keywords the body does not
// have yet. The word at the cursor is delimited by InWord, not by blanks, so separators such as a
// comma or parenthesis end it.
json KeywordBody(const CommandLayout& command, std::string_view line, int column, Items& items,
                 const ScriptFacts& facts) {
    int first = column;
    while (first > 0 && InWord(line[size_t(first - 1)]))
        --first;
    int end = column;
    while (end < int(line.size()) && InWord(line[size_t(end)]))
        ++end;
    // Folding changes letters in place and keeps the length, so a column in body is the same
    // column in line.
    std::string body = FoldAZ(line);
    // Right after a keyword with a value and its separator: the value.
    for (const FieldLayout& field : command.fields) {
        if (field.width == 0) continue;
        std::string keyword = field.choices.first->text;
        // Steps back over one separator and the keyword. With a three-letter keyword and the value
        // starting at column 14, the separator is at 13 and the keyword must start at 10. The test
        // for 2 keeps the match out of the record's first two columns.
        int at = first - 1 - int(keyword.size());
        if (at >= 2 && body.compare(size_t(at), keyword.size(), keyword) == 0) {
            if (NamesVariable(field)) Variables(facts, field.width, items);
            // Returns even when no item was added: behind a keyword that takes a value, a list of
            // further keywords would be wrong.
            return items.Result(first, end);
        }
    }
    std::string word = FoldAZ(line.substr(size_t(first), size_t(end - first)));
    for (const FieldLayout& field : command.fields) {
        bool present = false;
        // One choice found in the body rules out the whole field, as its choices are alternatives.
        // The word under the cursor is exempt, so with the cursor on a choice already written the
        // others are still offered to replace it.
        for (const FieldChoice& choice : field.choices)
            if (word != choice.text && FindKeyword(body, choice.text).at != std::string::npos)
                present = true;
        if (present) continue;
        for (const FieldChoice& choice : field.choices)
            items.Add(
                {choice.text, field.width == 0 ? kEnumMember : kKeyword,
                 ChoiceDetail(field, choice),
                 field.width == 0 ? std::string(choice.text) : std::string(choice.text) + " "});
    }
    return items.Result(first, end);
}

json FixedField(const CommandLayout& command, std::string_view line, int column, Items& items,
                const ScriptFacts& facts) {
    std::string record(line);
    char option = RecordOption(command, record);
    const FieldLayout* field = FieldAtColumn(command, column, option);
    // A cursor right behind a field's last column still belongs to the field just typed, so the
    // column before it is tried when its own column gives no field or the name.
    if ((field == nullptr || field == &kNameField) && column > 0)
        field = FieldAtColumn(command, column - 1, option);
    if (field == nullptr || field == &kLengthField || field == &kNameField ||
        field->kind == FieldKind::Trailing)
        return nullptr;
    // A record may end before the field does; both ends are cut to the line so that the range
    // stays inside it.
    int first = std::min(field->column, int(line.size()));
    int end = std::min(FieldEnd(*field), int(line.size()));
    if (column < first) return nullptr;
    // Filled up to the field's width, so that replacing a full field leaves the columns behind it
    // where they were.
    for (const FieldChoice& choice : field->choices)
        items.Add({choice.text, kEnumMember, ChoiceDetail(*field, choice),
                   Padded(choice.text, field->width)});
    if (field->choices.empty() && NamesVariable(*field)) Variables(facts, field->width, items);
    // The range has to reach the cursor, which may stand behind the field's end after the step
    // back by one column.
    return items.Result(first, std::max(end, column));
}

json RecordCompletion(std::string_view line, int column, Items& items, const ScriptFacts& facts) {
    // Columns 0 and 1 lie before the command name, and there is nothing to offer for them.
    if (column < 2) return nullptr;
    std::string_view name = line.substr(2, size_t(column - 2));
    // Up to column 9, seven characters behind the first two, and with no blank yet, the cursor is
    // still in the command name.
    if (column <= 9 && name.find_first_of(" \t") == std::string_view::npos) {
        auto [first, end] = WordAround(line, column);
        // No blank parts the first two characters from the name, so WordAround would include them
        // and the item would overwrite them.
        first = std::max(first, 2);
        // Padding is added just when the name ends the line; with text behind it, the extra blanks
        // would push that text out of its columns.
        CommandNames(false, end == int(line.size()), items);
        return items.Result(first, end);
    }
    std::string record(line);
    // A template's "**" is read as digits so that the command can be found. The length does not
    // change, so the columns still hold.
    if (record.compare(0, 2, "**") == 0) record.replace(0, 2, "00");
    const CommandLayout* command = CommandOfRecord(record);
    if (command == nullptr) return nullptr;
    if (IsKeywordCommand(*command)) return KeywordBody(*command, line, column, items, facts);
    return FixedField(*command, record, column, items, facts);
}

// Offers, by the cursor's place, the command name, a field's value behind its '=', or the names of
// the fields not yet given. The pairs left of the cursor decide the option, and with it which
// fields apply.
json RecordDirectiveCompletion(std::string_view line, int column, Items& items,
                               const ScriptFacts& facts) {
    std::vector<PlacedWord> before = WordsBefore(line, column);
    auto [first, end] = WordAround(line, column);
    if (before.size() == 1) {
        CommandNames(true, false, items);
        return items.Result(first, end);
    }
    if (before.size() < 2) return nullptr;
    std::string name(before[1].text);
    for (char& c : name)
        if (c == '_') c = ' ';
    const CommandLayout* command = FindCommand(name);
    if (command == nullptr) return nullptr;
    std::string_view word = line.substr(size_t(first), size_t(end - first));
    FieldValues given;
    // Words 0 and 1 are the directive and the command name; a later word without '=' gives no
    // pair.
    for (size_t i = 2; i < before.size(); ++i) {
        size_t equals = before[i].text.find('=');
        if (equals != std::string_view::npos)
            given.emplace_back(before[i].text.substr(0, equals), before[i].text.substr(equals + 1));
    }
    char option = OptionOf(*command, given);
    size_t equals = word.find('=');
    // The cursor must be behind the '=' to complete a value. For "F=" starting at column 10 the
    // '=' is at 11, so column 12 asks for a value and column 11 for a field name.
    if (equals != std::string_view::npos && first + int(equals) < column) {
        const FieldLayout* field = FindField(*command, word.substr(0, equals), option);
        if (field == nullptr) return nullptr;
        for (const FieldChoice& choice : field->choices) {
            // Some choices have a separate spelling for the directive; where there is none, the
            // record's own text is used.
            std::string value = choice.value != nullptr ? choice.value : choice.text;
            items.Add({value, kEnumMember, ChoiceDetail(*field, choice), value});
        }
        if (field->choices.empty() && NamesVariable(*field)) Variables(facts, 0, items);
        if (field->kind == FieldKind::Keyword && field->width > 0 && NamesVariable(*field) &&
            items.Empty())
            Variables(facts, 0, items);
        // Starts behind the '=' so that the field name stays.
        return items.Result(first + int(equals) + 1, end);
    }
    std::set<std::string> named;
    for (const auto& pair : given)
        named.insert(pair.first);
    int order = 0;
    for (const FieldLayout& field : command->fields) {
        // Before the option is given, the fields of every option.
        if ((option != 0 && !FieldApplies(field, option)) || !named.insert(field.name).second)
            continue;
        items.Add({field.name, kField,
                   std::string(field.meaning) + " (" + KindName(field.kind) + ")",
                   std::string(field.name) + "=", "", SortKey(order++)});
    }
    return items.Result(first, end);
}

// The number of finished words before the cursor tells which word is being completed: 0 is the
// directive itself, 1 its first argument. A place with no proposals gives an empty list.
json DirectiveCompletion(std::string_view line, int column, Items& items,
                         const ScriptFacts& facts) {
    std::vector<PlacedWord> before = WordsBefore(line, column);
    auto [first, end] = WordAround(line, column);
    if (before.empty()) {
        FirstWords(DirectiveHelp(), "@", items);
        return items.Result(0, end);
    }
    // Drops the '@'. Completion sends just lines that start with '@' here, so the first word has
    // at least that character.
    std::string_view directive = before.front().text.substr(1);
    std::string_view word = line.substr(size_t(first), size_t(end - first));
    size_t index = before.size();
    if (directive == "goto" && index == 1) Labels(facts, items);
    if (directive == "on" && index == 2) items.Add({"goto", kKeyword, "@on R goto NAME", "goto"});
    if (directive == "on" && index == 3) Labels(facts, items);
    if ((directive == "set" || directive == "reset") && index == 1) Variables(facts, 0, items);
    if (directive == "copy" && (index == 1 || index == 2)) Variables(facts, 0, items);
    if (directive == "expect" && index == 1) SecondWords(DirectiveHelp(), "expect", items);
    if (directive == "expect" && index == 2 && before[1].text == "var") Variables(facts, 0, items);
    if (directive == "fail" && index == 1) items.Add({"var", kKeyword, "@fail var N ...", "var"});
    if (directive == "fail" && index == 2) Variables(facts, 0, items);
    // From the third argument on, the same words are offered at each place, as read= and write=
    // may both follow. Behind an '=' the statuses are offered instead, and just the part after it
    // is replaced.
    if (directive == "fail" && index >= 3) {
        size_t equals = word.find('=');
        if (equals != std::string_view::npos && first + int(equals) < column) {
            for (const char* status : {"failed", "refused"})
                items.Add({status, kValue, "a status of the host's variable services", status});
            return items.Result(first + int(equals) + 1, end);
        }
        for (const char* text : {"read=", "write=", "ok"})
            items.Add({text, kKeyword, "@fail var N read=STATUS write=STATUS | ok", text});
    }
    return items.Result(first, end);
}

json EventCompletion(std::string_view line, int column, Items& items) {
    std::vector<PlacedWord> before = WordsBefore(line, column);
    auto [first, end] = WordAround(line, column);
    if (before.empty()) {
        FirstWords(EventHelp(), "", items);
        return items.Result(first, end);
    }
    std::string_view event = before.front().text;
    // Arguments are offered for the first place behind these events; elsewhere the list is empty.
    if (before.size() == 1 && event == "key") {
        for (const NamedKey& key : kNamedKeys)
            items.Add({key.name, kEnumMember, "key word " + std::to_string(key.keyWord), key.name});
    } else if (before.size() == 1 && (event == "when" || event == "printer")) {
        SecondWords(EventHelp(), event, items);
    }
    return items.Result(first, end);
}

}  // namespace

json Completion(const Document& document, const json& position, Encoding encoding) {
    int line = position.at("line").get<int>();
    int column = document.ByteColumn(position, encoding);
    std::string_view text = document.Line(line);
    Items items(document, line, encoding);
    // Lines starting with '#' get no proposals, in scripts and event files alike.
    if (!text.empty() && text.front() == '#') return nullptr;
    if (document.kind() == FileKind::Events) return EventCompletion(text, column, items);
    ScriptFacts facts = FactsOf(document);
    // A blank line may become a directive or a record, so both are offered and replace the whole
    // line, its blanks included. An empty line has to be dealt with here, because front() below
    // needs at least one character.
    if (text.substr(0, size_t(column)).find_first_not_of(" \t") == std::string_view::npos &&
        text.find_first_not_of(" \t") == std::string_view::npos) {
        FirstWords(DirectiveHelp(), "@", items);
        RecordTemplates(items);
        return items.Result(0, int(text.size()));
    }
    if (text.front() == '@') {
        // While "@record" itself is being typed, no word is finished before the cursor, and
        // DirectiveCompletion offers the directive names.
        if (IsRecordDirective(text) && WordsBefore(text, column).size() >= 1)
            return RecordDirectiveCompletion(text, column, items, facts);
        return DirectiveCompletion(text, column, items, facts);
    }
    return RecordCompletion(text, column, items, facts);
}

}  // namespace termsim::lsp
