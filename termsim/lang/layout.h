// The records of the module's sixteen commands as one table of data: each
// command's name, its length rules and its fields with their columns,
// kinds, accepted texts and the error code the module shows when a field
// is made invalid. Record checkers, explainers and record builders read it;
// a test runs records laid out from it through the module.
//
// A record is the two length digits (columns 0-1), the command name from
// column 2 and the command's fields. Fixed-column fields sit at their
// 0-based columns; the fields of SET, SEND, READ S and PRINT are keywords
// found anywhere in the body.
#pragma once

#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace termsim {

// A view of one of the table's constant arrays.
template <class T>
struct Items {
    const T* first = nullptr;
    int count = 0;
    const T* begin() const { return first; }
    const T* end() const { return first + count; }
    bool empty() const { return count == 0; }
};
template <class T, int N>
constexpr Items<T> ItemsOf(const T (&array)[N]) {
    return {array, N};
}

enum class FieldKind {
    Digits,    // an unsigned number field, zero-padded to its width
    Signed,    // a number field that may carry a sign, blanks before it
    Letter,    // one option letter from a set, either case
    Word,      // an option word from a set, compared ignoring the case of A-Z
    Keyword,   // a keyword of the body, alone or with a three-digit value
    Trailing,  // text from the column to the end of the record
};

// One text a field accepts. For a keyword field that stands alone, text is
// the keyword and value the short form used in name=value ("1" for
// SERIAL_1); for a keyword with a value, text is the keyword and value null.
struct FieldChoice {
    const char* text;
    const char* value;
    const char* meaning;
};

enum class FaultKind {
    Value,         // the field holds `value`
    Missing,       // the keyword is absent
    Unreadable,    // the host cannot read the variable the field names
    WriteFailed,   // the host fails the write of that variable
    WriteRefused,  // the host refuses the write
};

// A way to make a field invalid and the error code the module then shows
// ("M2" for the write-refused box, which carries no code of its own).
struct FieldFault {
    FaultKind kind;
    const char* value;
    const char* code;
};

constexpr int kAnywhere = -1;  // the column of a keyword field

struct FieldLayout {
    const char* name;  // short, usable as name=value
    int column;        // first column, or kAnywhere
    // Columns of a fixed field; digits of a keyword's value (0: the keyword
    // stands alone); most characters of a trailing field.
    int width;
    FieldKind kind;
    const char* meaning;
    Items<FieldChoice> choices;
    const char* options;  // option letters the field belongs to; null: every record
    Items<FieldFault> faults;
    const char* example;  // a valid value
    const char* note;     // what the module does with texts outside the choices; may be null
    // How much of a number the module uses: 0, the value the decimal rule
    // gives; 8, 16 or 32, that many low bits of it, unsigned (the low byte
    // of READ C's variable, V_DELAY's count as the 16 bits of a delay).
    int bits = 0;
    // The numbers the module accepts, as ranges ("0-7 100-107"), the
    // field's Value fault naming the code it shows for any other; null:
    // every number.
    const char* accepts = nullptr;
};

constexpr int kNoMinimum = INT_MIN;
constexpr int kNoMaximum = INT_MAX;

// RecordLength must lie from minLength to maxLength for records whose
// option letter is among options (every record when options is null),
// else the module shows code. A command's rules stand in the order the
// module tests them, so the first one a length breaks names the code.
struct LengthRule {
    const char* options;
    int minLength;
    int maxLength;
    const char* code;
};

struct CommandLayout {
    const char* name;
    const char* meaning;
    Items<LengthRule> lengths;  // none: the module tests no length
    // Fixed fields in column order within each option, keyword fields in the
    // order a laid-out record names them.
    Items<FieldLayout> fields;
    // The field whose letter chooses the option, or null.
    const char* optionField;
    // Results other than 0 and what they mean; may be null.
    const char* results;
};

// The head of every record: the length digits and the command name.
extern const FieldLayout kLengthField;
extern const FieldLayout kNameField;

Items<CommandLayout> CommandLayouts();

// The command of that name, compared ignoring case; null when none.
const CommandLayout* FindCommand(std::string_view name);

// The command a record names at column 2, as the module matches it: the
// seven characters from there, folded to upper case, begin with the name.
const CommandLayout* CommandOfRecord(std::string_view record);

// Whether a field belongs to records with that option letter (0: a record
// without an option field, or the option not yet known).
bool FieldApplies(const FieldLayout& field, char option);

// The field of that name for the option, or null.
const FieldLayout* FindField(const CommandLayout& command, std::string_view name, char option);

// The field that holds a column for the option: the head fields, then the
// command's fixed fields; null for a column between fields and for every
// column after the name of a keyword command.
const FieldLayout* FieldAtColumn(const CommandLayout& command, int column, char option);

// Whether the command's fields are keywords of the body.
bool IsKeywordCommand(const CommandLayout& command);

// The length rules that apply to records with the option.
std::vector<const LengthRule*> LengthRules(const CommandLayout& command, char option);

// The smallest RecordLength the module accepts with the option, or
// kNoMinimum.
int SmallestLength(const CommandLayout& command, char option);

// The fixed fields of the option that end after the last column a record
// of the smallest length holds: such a record reads them short or empty,
// which the module takes as the value of what is there.
std::vector<const FieldLayout*> FieldsPastSmallestLength(const CommandLayout& command, char option);

// The column after a field's last column (fixed fields only).
int FieldEnd(const FieldLayout& field);

using FieldValues = std::vector<std::pair<std::string, std::string>>;

// The option letters of the command's option field, in the table's order;
// a command without options has the one option 0.
std::vector<char> OptionLetters(const CommandLayout& command);

// The example value of each field of the option, the option field holding
// the option's letter.
FieldValues OptionExampleValues(const CommandLayout& command, char option);

// The example values of the command's first option.
FieldValues ExampleValues(const CommandLayout& command);

// The option letter that values give (0 when the command has none).
char OptionOf(const CommandLayout& command, const FieldValues& values);

// Lays a record out from name=value pairs: the length digits, the name and
// each given field. Digits-only values of a Digits field are zero-padded,
// Signed values are right-aligned, other fixed values stand left-aligned;
// a stand-alone keyword takes its text or its short value. Fields that are
// not given stay blank, or absent from a keyword body. The record is at
// least the smallest length the option needs and reaches the end of every
// given field. Throws std::invalid_argument naming the fault: an unknown
// field, a value that does not fit its field, a record over 99.
std::string LayRecord(const CommandLayout& command, const FieldValues& values);

// The record of a script's `@record NAME field=value ...` directive (the
// text after "@record"): NAME is the command's name, with '_' for a blank
// where the name has one (READ_C); a value may be in double quotes.
// Throws std::invalid_argument naming an unknown command or field, or a
// value that does not fit.
std::string LayRecordDirective(std::string_view words);

// The text of a kind in the reference ("digits", "option letter", ...).
const char* KindName(FieldKind kind);

}  // namespace termsim
