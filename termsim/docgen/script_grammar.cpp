#include "docgen/script_grammar.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "lang/layout.h"

namespace termsim {
namespace {

using json = nlohmann::ordered_json;

// The scope of each kind of field, as the extension maps the server's
// semantic token types to them.
constexpr const char* kLength = "constant.numeric.length.tsim";
constexpr const char* kCommand = "entity.name.function.command.tsim";
constexpr const char* kDigits = "constant.numeric.tsim";
constexpr const char* kOption = "constant.language.option.tsim";
constexpr const char* kKeyword = "keyword.other.tsim";
constexpr const char* kVariable = "variable.other.tsim";
constexpr const char* kTimeout = "storage.type.timeout.tsim";
constexpr const char* kText = "string.unquoted.tsim";

const char* NumberScope(const FieldLayout& field) {
    if (std::string_view(field.name) == "timeout") return kTimeout;
    if (std::string_view(field.meaning).rfind("variable", 0) == 0) return kVariable;
    return kDigits;
}

const char* FixedScope(const FieldLayout& field) {
    switch (field.kind) {
        case FieldKind::Letter:
        case FieldKind::Word:
            return kOption;
        case FieldKind::Trailing:
            return kText;
        default:
            return NumberScope(field);
    }
}

std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

// A regex group and the scopes of its captures, built in order.
class Pattern {
  public:
    // A capture of `regex` with that scope.
    std::string Capture(const std::string& regex, const char* scope) {
        captures_[std::to_string(++count_)] = {{"name", scope}};
        return "(" + regex + ")";
    }
    json Rule(const std::string& regex) const {
        return {{"match", regex}, {"captures", captures_}};
    }

  private:
    int count_ = 0;
    json captures_ = json::object();
};

const char* kHead = "^(\\d\\d|\\*\\*)";

// A fixed-column command with one option (0: the fields every option has):
// each field a capture at its columns; a record that ends early takes the
// fields before its end, the last one cut.
json FixedRule(const CommandLayout& command, char option) {
    Pattern pattern;
    std::string head = pattern.Capture("\\d\\d|\\*\\*", kLength);
    head = "^" + head + pattern.Capture("(?i:" + Escaped(command.name) + ")", kCommand);
    std::vector<const FieldLayout*> fields;
    for (const FieldLayout& field : command.fields)
        if (field.options == nullptr || (option != 0 && FieldApplies(field, option)))
            fields.push_back(&field);
    std::stable_sort(fields.begin(), fields.end(), [](const FieldLayout* a, const FieldLayout* b) {
        return a->column < b->column;
    });
    int at = 2 + int(std::strlen(command.name));
    std::string rest;
    std::string closing;
    for (const FieldLayout* field : fields) {
        if (field->column < at) continue;  // none overlaps another
        std::string gap = field->column > at ? ".{" + std::to_string(field->column - at) + "}" : "";
        bool trailing = field->kind == FieldKind::Trailing;
        std::string value =
            trailing ? ".+"
                     : "." + (field->width > 1 ? "{1," + std::to_string(field->width) + "}"
                                               : std::string());
        rest += "(?:" + gap + pattern.Capture(value, FixedScope(*field));
        closing += ")?";
        at = trailing ? 1000 : FieldEnd(*field);
    }
    std::string lookahead;
    if (option != 0) {
        const FieldLayout* chooser = FindField(command, command.optionField, 0);
        lookahead = "(?=.{" + std::to_string(chooser->column) + "}[" + std::string(1, option) +
                    std::string(1, char(option - 'A' + 'a')) + "])";
    }
    std::string regex = "^" + lookahead + head.substr(1) + rest + closing;
    json rule = pattern.Rule(regex);
    rule["comment"] = std::string(command.name) + (option != 0 ? std::string(" ") + option : "");
    return rule;
}

// A keyword command: its head, then its keywords wherever they stand.
json KeywordRule(const CommandLayout& command) {
    json patterns = json::array();
    for (const FieldLayout& field : command.fields) {
        if (field.width == 0) {
            std::vector<std::string> texts;
            for (const FieldChoice& choice : field.choices)
                texts.push_back(Escaped(choice.text));
            std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
                return a.size() > b.size();
            });
            std::string alternatives;
            for (const std::string& text : texts)
                alternatives += (alternatives.empty() ? "" : "|") + text;
            patterns.push_back({{"match", "(?i:" + alternatives + ")"}, {"name", kKeyword}});
            continue;
        }
        Pattern pattern;
        // One capture after the other: their numbers go in the regex's order.
        std::string regex =
            pattern.Capture("(?i:" + Escaped(field.choices.first->text) + ")", kKeyword) + ".";
        regex += pattern.Capture(".{1,3}", NumberScope(field));
        patterns.push_back(pattern.Rule(regex));
    }
    return {{"comment", command.name},
            {"begin", std::string(kHead) + "((?i:" + Escaped(command.name) + "))"},
            {"beginCaptures", {{"1", {{"name", kLength}}}, {"2", {{"name", kCommand}}}}},
            {"end", "$"},
            {"patterns", patterns}};
}

json Directives() {
    json text = {
        {"begin", "\""},
        {"end", "\"|$"},
        {"name", "string.quoted.double.tsim"},
        {"patterns",
         {{{"match", "\\\\(?:x[0-9A-Fa-f]{2}|.)"}, {"name", "constant.character.escape.tsim"}}}}};
    json record = {
        {"begin", "^(@record)\\s+(\\S+)"},
        {"beginCaptures",
         {{"1", {{"name", "keyword.control.directive.tsim"}}}, {"2", {{"name", kCommand}}}}},
        {"end", "$"},
        {"patterns",
         {{{"match", "([A-Za-z]+)(=)"},
           {"captures",
            {{"1", {{"name", "variable.parameter.field.tsim"}}},
             {"2", {{"name", "keyword.operator.assignment.tsim"}}}}}},
          text}}};
    json label = {{"match", "^(@(?:label|goto))\\s+(\\S+)"},
                  {"captures",
                   {{"1", {{"name", "keyword.control.directive.tsim"}}},
                    {"2", {{"name", "entity.name.label.tsim"}}}}}};
    json on = {{"match", "^(@on)\\s+(\\S+)\\s+(goto)\\s+(\\S+)"},
               {"captures",
                {{"1", {{"name", "keyword.control.directive.tsim"}}},
                 {"2", {{"name", kDigits}}},
                 {"3", {{"name", "keyword.control.directive.tsim"}}},
                 {"4", {{"name", "entity.name.label.tsim"}}}}}};
    json other = {
        {"begin", "^(@\\S*)"},
        {"beginCaptures", {{"1", {{"name", "keyword.control.directive.tsim"}}}}},
        {"end", "$"},
        {"patterns", {text, {{"match", "\\b\\d[\\d.]*(?:ms|s|m|h)?\\b"}, {"name", kDigits}}}}};
    return json::array({record, label, on, other});
}

}  // namespace

std::string ScriptGrammar() {
    json records = json::array();
    for (const CommandLayout& command : CommandLayouts()) {
        if (IsKeywordCommand(command)) {
            records.push_back(KeywordRule(command));
            continue;
        }
        if (command.optionField != nullptr)
            for (char option : OptionLetters(command))
                records.push_back(FixedRule(command, option));
        records.push_back(FixedRule(command, 0));
    }
    records.push_back({{"comment", "a record of no command termsim knows"},
                       {"match", std::string(kHead)},
                       {"captures", {{"1", {{"name", kLength}}}}}});
    json patterns = json::array({{{"match", "^#.*$"}, {"name", "comment.line.number-sign.tsim"}}});
    for (json& rule : Directives())
        patterns.push_back(std::move(rule));
    for (json& rule : records)
        patterns.push_back(std::move(rule));
    json grammar = {
        {"$comment",
         "Written by scripts/command-reference from termsim's layout table: do not edit."},
        {"name", "termsim script"},
        {"scopeName", "source.tsim"},
        {"fileTypes", {"tsim"}},
        {"patterns", patterns}};
    return grammar.dump(2) + "\n";
}

}  // namespace termsim
