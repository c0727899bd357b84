/*
 * Tells how the module reads one record, for a person checking its columns by eye. ExplainFields
 * reads the length digits and the command name first, then walks the command's layout table and
 * turns each field that applies to the record's option letter into a place and a sentence;
 * ExplainRecord prints these under a ruler. Fixed fields are cut from the whole record, while
 * keywords are sought in a folded copy that ends where the length digits say.
 */
#include "check/explain.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <string>

#include "check/record_reading.h"
#include "check/record_rules.h"
#include "lang/layout.h"
#include "lang/words.h"

namespace termsim {
namespace {

// Columns count from 0, and the tens line has a digit above columns 10, 20 and so on. When that
// line is all blanks, find_last_not_of gives npos, npos + 1 is 0, and the erase empties it: a
// ruler of ten columns starts with an empty line.
void Ruler(size_t width, std::ostream& out) {
    std::string tens;
    std::string units;
    for (size_t i = 0; i < width; ++i) {
        tens.push_back(i % 10 == 0 && i > 0 ? char('0' + (i / 10) % 10) : ' ');
        units.push_back(char('0' + i % 10));
    }
    tens.erase(tens.find_last_not_of(' ') + 1);
    out << (tens.empty() ? "" : "  " + tens) << "\n  " << units << "\n";
}

std::string Columns(int first, int last) {
    return first == last ? "column " + std::to_string(first)
                         : "columns " + std::to_string(first) + "-" + std::to_string(last);
}

void FieldLine(const std::string& name, const std::string& where, const std::string& value,
               std::ostream& out) {
    out << "  " << std::left << std::setw(10) << name << std::setw(15) << where << value << "\n";
}

// What a number field's value means: a variable, seconds, or the number,
// as the module uses it (its low bits, a number it refuses).
std::string NumberMeaning(const FieldLayout& field, int32_t value) {
    int64_t used = UsedNumber(field, value);
    // Choices are matched by the number the module uses, not the one written: with 8 bits, a
    // written 257 finds the choice "1".
    for (const FieldChoice& choice : field.choices)
        if (std::to_string(used) == choice.text)
            return std::to_string(used) + ": " + choice.meaning;
    std::string meaning = field.meaning;
    std::string shown;
    if (meaning.rfind("variable", 0) == 0)
        shown = "variable " + std::to_string(used);
    else if (meaning.rfind("seconds", 0) == 0)
        shown = std::to_string(used) + " s";
    else
        shown = std::to_string(used);
    // With 8 bits and a variable field, 300 is used as 300 - 256 = 44, which reads "variable 300
    // is variable 44 to the module (the low byte)".
    if (used != value)
        shown =
            (meaning.rfind("variable", 0) == 0 ? "variable " : "") + std::to_string(value) +
            " is " + NumberPhrase(field, used) + " to the module (" +
            (field.bits == 8 ? "the low byte" : "the low " + std::to_string(field.bits) + " bits") +
            ")";
    std::string says = shown + ": " + meaning;
    if (!Accepts(field, used))
        for (const FieldFault& fault : field.faults)
            if (fault.kind == FaultKind::Value)
                says += "; " + std::to_string(used) + " is none of them: the module shows " +
                        fault.code;
    return says;
}

std::string ChoiceMeaning(const FieldLayout& field, std::string_view value) {
    std::string folded = FoldAZ(value);
    for (const FieldChoice& choice : field.choices) {
        std::string text = FoldAZ(choice.text);
        // A prefix is enough here, and the first match in table order wins. A value shorter than
        // the text cannot match, because compare then sees fewer characters.
        if (folded.compare(0, text.size(), text) == 0)
            return text + ": " + choice.meaning + " (" + field.meaning + ")";
    }
    for (const FieldFault& fault : field.faults)
        if (fault.kind == FaultKind::Value)
            return "\"" + std::string(value) + "\" is none of its texts: the module shows " +
                   fault.code;
    return "\"" + std::string(value) +
           "\": " + (field.note != nullptr ? field.note : field.meaning);
}

ExplainedField FixedField(const FieldLayout& field, std::string_view record) {
    size_t column = size_t(field.column);
    bool trailing = field.kind == FieldKind::Trailing;
    int last = trailing ? int(record.size()) - 1 : FieldEnd(field) - 1;
    // substr throws for a start past the end, so a field beyond a short record gets an empty view
    // instead.
    std::string_view value =
        column < record.size()
            ? record.substr(column, trailing ? std::string_view::npos : size_t(field.width))
            : std::string_view();
    std::string shown;
    switch (field.kind) {
        case FieldKind::Digits:
        case FieldKind::Signed:
            shown = NumberMeaning(field, ReadDecimal(value).value);
            break;
        case FieldKind::Letter:
        case FieldKind::Word:
            shown = ChoiceMeaning(field, value);
            break;
        case FieldKind::Keyword:
        case FieldKind::Trailing:
            shown = "\"" + std::string(value) + "\" (" + field.meaning + ")";
            break;
    }
    // A field of three columns at column 9 in a record of 11 characters gets two of them, and 2 <
    // 3 adds the remark. A trailing text has no fixed width to fall short of.
    if (value.size() < size_t(last - field.column + 1) && !trailing)
        shown +=
            value.empty() ? "; past the record's end, read empty" : "; cut by the record's end";
    // For a trailing text that would start past the record's end, last lies before the first
    // column; max keeps the range from running backwards.
    return {&field, field.column, std::max(last, field.column), field.column, shown};
}

ExplainedField KeywordField(const FieldLayout& field, const std::string& body) {
    // Choices are tried in table order, so of two keywords in a record the one earlier in the
    // table is told, wherever they stand.
    for (const FieldChoice& choice : field.choices) {
        KeywordPlace place = FindKeyword(body, choice.text);
        if (place.at == std::string::npos) continue;
        size_t length = std::strlen(choice.text);
        if (field.width == 0)
            return {&field, int(place.at), int(place.at + length - 1), -1,
                    std::string(choice.text) + ": " +
                        (*choice.meaning != '\0' ? choice.meaning : field.meaning)};
        // A three-letter keyword at column 12 has its value at 12 + 3 + 1 = 16, and three
        // characters of value end at column 18. With nothing after the separator the range stops
        // at the keyword.
        size_t last =
            place.text.empty() ? place.at + length - 1 : place.value + place.text.size() - 1;
        return {&field, int(place.at), int(last), place.text.empty() ? -1 : int(place.value),
                NumberMeaning(field, ReadDecimal(place.text).value)};
    }
    std::string absent = "absent";
    for (const FieldFault& fault : field.faults)
        if (fault.kind == FaultKind::Missing)
            absent += ": the module shows " + std::string(fault.code);
    // A note in the table takes the place of the text about the box.
    if (field.note != nullptr) absent = field.note;
    return {&field, -1, -1, -1, absent};
}

}  // namespace

ExplainedRecord ExplainFields(std::string_view record) {
    ExplainedRecord explained;
    // ReadDecimal takes a sign too, so "-5" gives a negative length; the clamp to 0 below then
    // leaves a body of just these two characters.
    long length = record.size() >= 2 ? ReadDecimal(record.substr(0, 2)).value : 0;
    explained.fields.push_back(
        {&kLengthField, 0, 1, 0,
         std::to_string(length) + " characters after these two (the record has " +
             std::to_string(record.size() >= 2 ? record.size() - 2 : 0) + ")"});
    const CommandLayout* command = CommandOfRecord(record);
    explained.command = command;
    if (command == nullptr) {
        explained.fields.push_back(
            {&kNameField, 2, 8, 2, "no command of this name: the module shows M1"});
        return explained;
    }
    explained.fields.push_back(
        {&kNameField, 2, 8, 2, std::string(command->name) + ": " + command->meaning});
    char option = RecordOption(*command, record);
    // The length digits stay in the body, so that a place found in it is also a column of the
    // record.
    std::string body =
        FoldAZ(record.substr(0, std::min(record.size(), size_t(std::max(length, 0L)) + 2)));
    for (const FieldLayout& field : command->fields) {
        if (!FieldApplies(field, option)) continue;
        explained.fields.push_back(field.column == kAnywhere ? KeywordField(field, body)
                                                             : FixedField(field, record));
    }
    return explained;
}

void ExplainRecord(std::string_view record, std::ostream& out) {
    Ruler(std::max<size_t>(record.size(), 10), out);
    out << "  " << record << "\n";
    ExplainedRecord explained = ExplainFields(record);
    for (const ExplainedField& field : explained.fields)
        FieldLine(field.field->name, field.first < 0 ? "" : Columns(field.first, field.last),
                  field.says, out);
    if (explained.command != nullptr && explained.command->results != nullptr)
        out << "  results other than 0: " << explained.command->results << "\n";
}

}  // namespace termsim
