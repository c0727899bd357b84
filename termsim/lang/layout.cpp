/*
 * Answers questions about the command table that CommandLayouts() returns and lays records out
 * from it. The layout and rule pointers it hands back point into that table or to the two head
 * fields, so callers own nothing. LayRecord starts with OptionOf, because the option letter
 * decides which fields FieldApplies lets through; each value then passes FixedText or KeywordText,
 * and bad input leaves through Refuse as std::invalid_argument. Lengths in the rules leave out the
 * two length digits, hence the recurring + 2 where they meet columns.
 */
#include "lang/layout.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "lang/words.h"

namespace termsim {
namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Upper(x) == Upper(y); });
}

// An empty text is not a number here; all_of alone would say true, and an empty Digits value would
// then be filled with zeros.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The first pair of a name wins when it is given twice. The pointer reaches into values and lasts
// only as long as they stay unchanged.
const std::string* ValueOf(const FieldValues& values, std::string_view name) {
    for (const auto& [field, value] : values)
        if (field == name) return &value;
    return nullptr;
}

[[noreturn]] void Refuse(const CommandLayout& command, const std::string& what) {
    throw std::invalid_argument(std::string(command.name) + ": " + what);
}

// The text a fixed field's value takes in the record.
std::string FixedText(const CommandLayout& command, const FieldLayout& field,
                      const std::string& value) {
    if (field.kind == FieldKind::Trailing) {
        if (int(value.size()) > field.width)
            Refuse(command, std::string(field.name) + " holds at most " +
                                std::to_string(field.width) + " characters");
        return value;
    }
    if (int(value.size()) > field.width)
        Refuse(command, std::string(field.name) + "=" + value + " does not fit " +
                            std::to_string(field.width) +
                            (field.width == 1 ? " column" : " columns"));
    size_t pad = size_t(field.width) - value.size();
    // "3" in three columns becomes "003", while a Digits value with other characters falls through
    // to the last return, so "X" becomes "X  ". Choices are not consulted, so the table's fault
    // values can be laid too.
    if (field.kind == FieldKind::Digits && AllDigits(value)) return std::string(pad, '0') + value;
    if (field.kind == FieldKind::Signed) return std::string(pad, ' ') + value;
    return value + std::string(pad, ' ');
}

// The text a keyword field's value takes in the body.
std::string KeywordText(const CommandLayout& command, const FieldLayout& field,
                        const std::string& value) {
    if (field.width > 0) {
        if (int(value.size()) > field.width)
            Refuse(command, std::string(field.name) + "=" + value + " does not fit " +
                                std::to_string(field.width) + " digits");
        // "5" for VAR gives "VAR 005". The first choice is read unchecked below, so a keyword
        // field with a width needs an entry in choices.
        std::string digits =
            AllDigits(value) ? std::string(size_t(field.width) - value.size(), '0') + value : value;
        return std::string(field.choices.first->text) + " " + digits;
    }
    // Either spelling is accepted and the table's own is returned: "9600" and "baud_9600" both
    // give "BAUD_9600".
    for (const FieldChoice& choice : field.choices)
        if ((choice.value != nullptr && SameFolded(value, choice.value)) ||
            SameFolded(value, choice.text))
            return choice.text;
    Refuse(command, std::string(field.name) + "=" + value + " is not one of its keywords");
}

}  // namespace

const FieldLayout kLengthField = {
    "length", 0, 2, FieldKind::Digits, "characters after these two", {}, nullptr, {}, "", nullptr};
const FieldLayout kNameField = {"command", 2,  7,  FieldKind::Word, "command name", {},
                                nullptr,   {}, "", nullptr};

const CommandLayout* CommandOfRecord(std::string_view record) {
    // substr throws when its start lies past the end, so min turns a record of under two
    // characters into an empty name, which matches no command.
    std::string name = FoldAZ(record.substr(std::min<size_t>(2, record.size()), 7));
    // A prefix test in which the first hit wins: "SETUP" is taken as SET. A new command whose name
    // extends another's must stand before it in the table.
    for (const CommandLayout& command : CommandLayouts())
        if (name.compare(0, std::strlen(command.name), command.name) == 0) return &command;
    return nullptr;
}

const CommandLayout* FindCommand(std::string_view name) {
    for (const CommandLayout& command : CommandLayouts())
        if (SameFolded(name, command.name)) return &command;
    return nullptr;
}

bool FieldApplies(const FieldLayout& field, char option) {
    if (field.options == nullptr) return true;
    return option != 0 &&
           std::string_view(field.options).find(Upper(option)) != std::string_view::npos;
}

// A name may occur once per option: CHKUNIQ's list is at column 26 for V and 23 for R. With option
// 0, a name found only in fields tied to options yields the first of them.
const FieldLayout* FindField(const CommandLayout& command, std::string_view name, char option) {
    const FieldLayout* any = nullptr;
    for (const FieldLayout& field : command.fields) {
        if (field.name != name) continue;
        if (FieldApplies(field, option)) return &field;
        if (any == nullptr) any = &field;
    }
    return option == 0 ? any : nullptr;
}

const FieldLayout* FieldAtColumn(const CommandLayout& command, int column, char option) {
    for (const FieldLayout* head : {&kLengthField, &kNameField})
        if (column >= head->column && column < FieldEnd(*head)) return head;
    for (const FieldLayout& field : command.fields) {
        if (field.column == kAnywhere || !FieldApplies(field, option)) continue;
        bool trailing = field.kind == FieldKind::Trailing;
        // A trailing field has no last column here, so VERIFY-'s file claims column 60 too.
        if (column >= field.column && (trailing || column < FieldEnd(field))) return &field;
    }
    return nullptr;
}

bool IsKeywordCommand(const CommandLayout& command) {
    // Only the first field is looked at, so a command must not mix keyword and fixed fields.
    return !command.fields.empty() && command.fields.first->column == kAnywhere;
}

std::vector<const LengthRule*> LengthRules(const CommandLayout& command, char option) {
    std::vector<const LengthRule*> rules;
    for (const LengthRule& rule : command.lengths)
        if (rule.options == nullptr ||
            (option != 0 &&
             std::string_view(rule.options).find(Upper(option)) != std::string_view::npos))
            rules.push_back(&rule);
    return rules;
}

int SmallestLength(const CommandLayout& command, char option) {
    int smallest = kNoMinimum;
    // A record has to pass all its rules, so the largest minimum counts: DICOUNT with S has 21 and
    // 33 and needs 33.
    for (const LengthRule* rule : LengthRules(command, option))
        smallest = std::max(smallest, rule->minLength);
    return smallest;
}

std::vector<const FieldLayout*> FieldsPastSmallestLength(const CommandLayout& command,
                                                         char option) {
    std::vector<const FieldLayout*> past;
    int smallest = SmallestLength(command, option);
    if (smallest == kNoMinimum) return past;
    for (const FieldLayout& field : command.fields)
        if (field.column != kAnywhere && FieldApplies(field, option) &&
            field.kind != FieldKind::Trailing && FieldEnd(field) > smallest + 2)
            past.push_back(&field);
    return past;
}

int FieldEnd(const FieldLayout& field) {
    return field.column + field.width;
}

char OptionOf(const CommandLayout& command, const FieldValues& values) {
    if (command.optionField == nullptr) return 0;
    const std::string* value = ValueOf(values, command.optionField);
    return value != nullptr && value->size() == 1 ? Upper((*value)[0]) : 0;
}

std::vector<char> OptionLetters(const CommandLayout& command) {
    if (command.optionField == nullptr) return {0};
    std::vector<char> letters;
    // FindField's result is used unchecked, so optionField must name a field of the command, and
    // ExampleValues needs that field to have a choice.
    for (const FieldChoice& choice : FindField(command, command.optionField, 0)->choices)
        letters.push_back(choice.text[0]);
    return letters;
}

FieldValues OptionExampleValues(const CommandLayout& command, char option) {
    FieldValues values;
    for (const FieldLayout& field : command.fields) {
        if (!FieldApplies(field, option)) continue;
        bool chooses =
            command.optionField != nullptr && field.name == std::string_view(command.optionField);
        values.emplace_back(field.name, chooses ? std::string(1, option) : field.example);
    }
    return values;
}

FieldValues ExampleValues(const CommandLayout& command) {
    return OptionExampleValues(command, OptionLetters(command).front());
}

std::string LayRecord(const CommandLayout& command, const FieldValues& values) {
    char option = OptionOf(command, values);
    for (const auto& [name, value] : values)
        if (FindField(command, name, option) == nullptr)
            Refuse(command,
                   "no field " + name + (option != 0 ? std::string(" with option ") + option : ""));

    // The two blanks hold the place of the length digits, which are known only at the end.
    std::string record = "  " + std::string(command.name);
    for (const FieldLayout& field : command.fields) {
        if (!FieldApplies(field, option)) continue;
        const std::string* value = ValueOf(values, field.name);
        if (value == nullptr) continue;
        if (field.column == kAnywhere) {
            record += " " + KeywordText(command, field, *value);
            continue;
        }
        std::string text = FixedText(command, field, *value);
        size_t end = size_t(field.column) + text.size();
        // For DICOUNT with option=S, counter=3 and var=40 the record grows from 9 characters to
        // 11, 23 and 35, which gives the digits 33.
        if (record.size() < end) record.resize(end, ' ');
        record.replace(size_t(field.column), text.size(), text);
    }
    int smallest = SmallestLength(command, option);
    if (smallest != kNoMinimum && int(record.size()) < smallest + 2)
        record.resize(size_t(smallest) + 2, ' ');
    size_t length = record.size() - 2;
    // Two digits hold no more than 99, and a short length keeps its zero: 9 becomes "09".
    if (length > 99) Refuse(command, "the record is longer than 99 characters");
    record[0] = char('0' + length / 10);
    record[1] = char('0' + length % 10);
    return record;
}

const char* KindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Digits:
            return "digits";
        case FieldKind::Signed:
            return "signed decimal";
        case FieldKind::Letter:
            return "option letter";
        case FieldKind::Word:
            return "option word";
        case FieldKind::Keyword:
            return "keyword";
        case FieldKind::Trailing:
            return "trailing text";
    }
    return "";
}

}  // namespace termsim
