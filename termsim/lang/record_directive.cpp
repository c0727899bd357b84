// The @record directive: a record laid out from the table's field names.
#include <stdexcept>

#include "lang/layout.h"
#include "lang/text.h"
#include "lang/words.h"

namespace termsim {
namespace {

// The command of name; rest, the words after it, tells a name written with
// its blank (READ C) from an unknown one.
const CommandLayout& CommandNamed(std::string_view name, std::string_view rest) {
    if (const CommandLayout* command = FindCommand(name)) return *command;
    std::string spaced(name);
    for (char& c : spaced)
        if (c == '_') c = ' ';
    if (const CommandLayout* command = FindCommand(spaced)) return *command;
    std::string_view next = NextWord(rest);
    if (!next.empty() && next.find('=') == std::string_view::npos)
        if (const CommandLayout* command = FindCommand(spaced + " " + std::string(next))) {
            std::string joined = std::string(name) + "_" + std::string(next);
            throw std::invalid_argument("@record: unknown command " + std::string(name) +
                                        "; did you mean " + joined + "? (" + command->name +
                                        " is written with _ for its blank)");
        }
    std::vector<std::string> names;
    for (const CommandLayout& command : CommandLayouts())
        names.emplace_back(command.name);
    std::vector<std::string> nearest = NearestAll(spaced, names);
    for (std::string& each : nearest)
        for (char& c : each)
            if (c == ' ') c = '_';
    throw std::invalid_argument("@record: unknown command " + std::string(name) +
                                DidYouMean(nearest));
}

// One name=value pair off the front of rest.
std::pair<std::string, std::string> NextPair(std::string_view& rest) {
    size_t equals = rest.find('=');
    size_t blank = rest.find_first_of(" \t");
    if (equals == std::string_view::npos || equals > blank)
        throw std::invalid_argument("@record takes field=value pairs, not " +
                                    std::string(NextWord(rest)));
    std::string name(rest.substr(0, equals));
    rest.remove_prefix(equals + 1);
    if (!rest.empty() && rest.front() == '"') {
        size_t close = rest.find('"', 1);
        if (close == std::string_view::npos)
            throw std::invalid_argument("the quoted value of " + name + " has no closing quote");
        std::string value = TextArgument(rest.substr(0, close + 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t')
            throw std::invalid_argument("a blank must follow the quoted value of " + name);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        return {name, value};
    }
    return {name, std::string(NextWord(rest))};
}

}  // namespace

std::string LayRecordDirective(std::string_view words) {
    std::string_view rest = words;
    std::string_view name = NextWord(rest);
    if (name.empty()) throw std::invalid_argument("@record needs a command name");
    const CommandLayout& command = CommandNamed(name, rest);
    FieldValues values;
    while (!rest.empty())
        values.push_back(NextPair(rest));
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (values[i].first == values[j].first)
                throw std::invalid_argument("@record: field " + values[i].first +
                                            " is given twice");
    char option = OptionOf(command, values);
    for (const auto& pair : values) {
        if (FindField(command, pair.first, option) != nullptr) continue;
        std::vector<std::string> fields;
        for (const FieldLayout& field : command.fields)
            if (FieldApplies(field, option)) fields.emplace_back(field.name);
        throw std::invalid_argument("@record: " + std::string(command.name) + " has no field " +
                                    pair.first +
                                    (option != 0 ? std::string(" with option ") + option : "") +
                                    DidYouMean(NearestAll(pair.first, fields)));
    }
    try {
        return LayRecord(command, values);
    } catch (const std::invalid_argument& error) {
        throw std::invalid_argument(std::string("@record ") + error.what());
    }
}

}  // namespace termsim
