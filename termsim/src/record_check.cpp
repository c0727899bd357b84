/*
 * Turns one command record into a list of errors and warnings. CheckRecord builds a RecordChecker,
 * whose Run works from the outside in: tabs and end blanks, length digits, command name, option
 * letter, length limits, then the body. Each stage sets a member that later ones read, so a record
 * without length digits, with an unknown name or outside its limits ends the run with the findings
 * so far. A body is read either as fields at fixed columns or as a row of keywords.
 * CommandOfRecord and RecordOption do the matching for the checker and can also be called on their
 * own.
 */
#include "record_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "record_text.h"

namespace termsim {
namespace {

using namespace record_text;
using Severity = Diagnostic::Severity;

std::vector<std::string> ChoiceTexts(const FieldLayout& field) {
    std::vector<std::string> texts;
    for (const FieldChoice& choice : field.choices)
        texts.emplace_back(choice.text);
    return texts;
}

std::string JoinedChoices(const FieldLayout& field) {
    std::string joined;
    for (const FieldChoice& choice : field.choices)
        joined += (joined.empty() ? "" : ", ") + std::string(choice.text);
    return joined;
}

// The code of the box the module shows for a value outside the choices, or
// null when it takes any value.
const char* ValueFaultCode(const FieldLayout& field) {
    for (const FieldFault& fault : field.faults)
        if (fault.kind == FaultKind::Value) return fault.code;
    return nullptr;
}

// The code of the box the module shows for a field the record's end cuts
// off, or null when it takes what it then reads: nothing for a letter or a
// word, 0 for digits.
const char* CutOffFaultCode(const FieldLayout& field) {
    const char* code = ValueFaultCode(field);
    if (code == nullptr) return nullptr;
    // A letter or word that is cut off matches no choice, so the value fault applies directly.
    // Digits need a closer look, because the 0 read in their place may be a valid choice.
    if (field.kind == FieldKind::Letter || field.kind == FieldKind::Word) return code;
    if (field.choices.empty()) return nullptr;
    // With the choices 1 and 2, the 0 matches neither and the code is returned; with 0 and 1 it is
    // accepted and the result is null.
    for (const FieldChoice& choice : field.choices)
        if (std::strtol(choice.text, nullptr, 10) == 0) return nullptr;
    return code;
}

// A word the module reads by its first letter alone ("E alone decides").
bool DecidedByFirstLetter(const FieldChoice& choice, std::string_view folded) {
    // The words "alone decides" in the table's meaning text switch this rule on, so rewording a
    // meaning there changes what is accepted here. The choice's own first letter is not folded and
    // has to be in upper case to match.
    return !folded.empty() && folded[0] == choice.text[0] &&
           std::strstr(choice.meaning, "alone decides") != nullptr;
}

// Holds the state of one check. The record is only viewed, so its text must outlive the checker.
// Run moves the findings out, so each object serves for a single run.
class RecordChecker {
  public:
    RecordChecker(std::string_view record, bool starred) : record_(record), starred_(starred) {}

    std::vector<RecordFinding> Run() {
        // Comes before the early returns so that tabs and end blanks are reported even for a
        // record whose digits or name are wrong.
        Layout();
        if (record_.size() < 2 || !IsDigit(record_[0]) || !IsDigit(record_[1])) {
            Add(Severity::Error, 0, 2, "a record starts with its two length digits or **");
            return std::move(findings_);
        }
        // "07" gives 0 * 10 + 7 = 7. Two digits reach 99 at most, so a record with more characters
        // than that after them is reported by LengthDigits in every case.
        declared_ = (record_[0] - '0') * 10 + (record_[1] - '0');
        LengthDigits();
        command_ = CommandOfRecord(record_);
        if (command_ == nullptr) {
            UnknownCommand();
            return std::move(findings_);
        }
        // Must be known before the length rules and the fields are looked at, as both are chosen
        // by the option.
        option_ = RecordOption(*command_, record_);
        if (!LengthRulesHold()) return std::move(findings_);
        if (IsKeywordCommand(*command_))
            KeywordBody();
        else
            FixedFields();
        return std::move(findings_);
    }

  private:
    void Add(Severity severity, size_t column, size_t width, std::string message) {
        findings_.push_back({severity, int(column), int(width), std::move(message)});
    }

    void Layout() {
        for (size_t at = record_.find('\t'); at != std::string_view::npos;
             at = record_.find('\t', at + 1))
            Add(Severity::Warning, at, 1,
                "a tab inside a record is one column, not a jump to a tab stop");
        // Stops at column 2 so that the length digits are never counted as part of the blank tail.
        size_t end = record_.size();
        while (end > 2 && record_[end - 1] == ' ')
            --end;
        // Only a starred record gets this warning, as its length is counted from the text:
        // stripping the blanks would change the count without a sign. With digits written out,
        // LengthDigits reports the mismatch instead.
        if (starred_ && end < record_.size())
            Add(Severity::Warning, end, record_.size() - end,
                "** counts the " + std::to_string(record_.size() - end) + " blank" +
                    (record_.size() - end == 1 ? std::string() : "s") +
                    " at the record's end in its length; an editor that strips them "
                    "changes the record");
    }

    void LengthDigits() {
        // For "03ABC" followed by two blanks, the size is 7 and real is 5. The digits say 3, so
        // the error speaks of 5 characters, 2 of them blanks at the end. The run goes on
        // afterwards, with declared_ as the length.
        int real = int(record_.size()) - 2;
        if (declared_ == real) return;
        size_t end = record_.size();
        while (end > 2 && record_[end - 1] == ' ')
            --end;
        std::string blanks = end < record_.size() ? " (" + std::to_string(record_.size() - end) +
                                                        " of them blanks at the end)"
                                                  : "";
        Add(Severity::Error, 0, 2,
            "the length digits say " + std::to_string(declared_) + " but " + std::to_string(real) +
                " characters follow them" + blanks + "; the module takes " +
                std::to_string(declared_));
    }

    void UnknownCommand() {
        // Run has made sure of two characters, so this start is within the record; at exactly two
        // the view is empty.
        std::string_view name = record_.substr(2, 7);
        size_t blank = name.find(' ');
        // A name that starts with a blank is kept whole, so the message can quote the misplaced
        // blank. An empty word therefore means that nothing follows the length digits.
        std::string_view word = name.substr(0, blank == 0 ? name.size() : blank);
        std::vector<std::string> names;
        for (const CommandLayout& command : CommandLayouts())
            names.emplace_back(command.name);
        if (word.empty()) {
            Add(Severity::Error, 2, 1,
                "no command name after the length digits (the module shows M1)");
            return;
        }
        std::string nearest = Nearest(word, names);
        Add(Severity::Error, 2, std::max<size_t>(word.size(), 1),
            "unknown command " + Quoted(word) +
                (nearest.empty() ? "" : "; did you mean " + nearest + "?") +
                " (the module shows M1)");
    }

    bool LengthRulesHold() {
        // Only the first broken rule is reported. The limits are held against declared_, not
        // against the number of characters really there, in line with what LengthDigits says the
        // module takes.
        for (const LengthRule* rule : LengthRules(*command_, option_)) {
            if (declared_ >= rule->minLength && declared_ <= rule->maxLength) continue;
            std::string need = declared_ < rule->minLength
                                   ? "at least " + std::to_string(rule->minLength) + " characters"
                                   : "at most " + std::to_string(rule->maxLength) + " characters";
            // The option letter is named only for a rule tied to certain options; a rule for the
            // whole command would be misread with it.
            std::string option =
                option_ != 0 && rule->options != nullptr ? std::string(" ") + option_ : "";
            Add(Severity::Error, 0, 2,
                std::string(command_->name) + option + " needs " + need +
                    " after the length digits, this record has " + std::to_string(declared_) +
                    " (the module shows " + rule->code + ")");
            return false;
        }
        return true;
    }

    void FixedFields() {
        for (const FieldLayout& field : command_->fields) {
            // A field that may stand anywhere has no column to cut at, and a field of another
            // option may share its columns with one that does apply.
            if (field.column == kAnywhere || !FieldApplies(field, option_)) continue;
            size_t column = size_t(field.column);
            std::string name = std::string("field ") + field.name;
            // The field starts past the last character, so there is no text of its own to mark.
            // The finding goes on the record's last column instead, which exists because Run has
            // checked for at least two characters.
            if (column >= record_.size()) {
                const char* code = CutOffFaultCode(field);
                std::string says = "the record ends before " + name + ": the module reads it empty";
                if (code == nullptr)
                    Add(Severity::Warning, record_.size() - 1, 1, says);
                else
                    Add(Severity::Error, record_.size() - 1, 1,
                        says + " and shows " + std::string(code));
                continue;
            }
            bool trailing = field.kind == FieldKind::Trailing;
            // substr cuts the width at the record's end, so a field only partly present is checked
            // with the characters it has. Later code measures with value.size() and not with
            // field.width for that reason.
            size_t width = trailing ? record_.size() - column : size_t(field.width);
            std::string_view value = record_.substr(column, width);
            Field(field, name, column, value);
        }
    }

    void Field(const FieldLayout& field, const std::string& name, size_t column,
               std::string_view value) {
        switch (field.kind) {
            case FieldKind::Digits:
            case FieldKind::Signed:
                Number(field, name, column, value);
                break;
            case FieldKind::Letter:
            case FieldKind::Word:
                Choice(field, name, column, value);
                break;
            case FieldKind::Trailing:
                TrailingText(name, column, value);
                break;
            case FieldKind::Keyword:
                break;
        }
    }

    // A text to the record's end whose first letter or digit stands a
    // column early: the module reads it without that character.
    void TrailingText(const std::string& name, size_t column, std::string_view value) {
        // A character that belongs to a neighbouring field is no sign of a shift, hence the look
        // at which field owns the column before.
        if (column == 0 || !std::isalnum(static_cast<unsigned char>(record_[column - 1])) ||
            FieldAtColumn(*command_, int(column) - 1, option_) != nullptr)
            return;
        // Goes back over the whole run of letters and digits, so the finding covers the text as it
        // was written. With a field at column 10 and HELLO starting at column 9, start becomes 9
        // and the quoted part is "ELLO".
        size_t start = column - 1;
        while (start > 0 && std::isalnum(static_cast<unsigned char>(record_[start - 1])))
            --start;
        Add(Severity::Error, start, column + value.size() - start,
            "the text of " + name + " begins before its first column; the module reads only " +
                Quoted(value) + " (shifted by a column?)");
    }

    void Number(const FieldLayout& field, const std::string& name, size_t column,
                std::string_view value) {
        // Blanks are handled first, since they read as 0 and are not malformed digits. The tests
        // below can then rely on a value with something in it.
        if (AllBlank(value)) {
            Blank(field, name, column, value.size());
            return;
        }
        if (!ReadsWhole(value, field.kind == FieldKind::Signed)) {
            Add(Severity::Error, column, value.size(),
                name + (field.kind == FieldKind::Signed ? " takes a number" : " takes digits") +
                    ", not " + Quoted(value));
            return;
        }
        size_t end = column + value.size();
        // Digits must stand on both sides of the field's end, and no field may own the outer one;
        // otherwise two fields side by side would look like one long number.
        if (end < record_.size() && IsDigit(record_[end]) && IsDigit(record_[end - 1]) &&
            FieldAtColumn(*command_, int(end), option_) == nullptr) {
            // For a field at columns 10 to 12 and 1234 written from column 10, end is 13 and run
            // stops at 14. The finding covers four columns and quotes "123" as the part that is
            // read.
            size_t run = end;
            while (run < record_.size() && IsDigit(record_[run]))
                ++run;
            Add(Severity::Error, column, run - column,
                "the digits of " + name + " go on past its last column; the module reads only " +
                    Quoted(value) + " (shifted by a column?)");
            return;
        }
        // The mirror case, digits that start too early. It is tried second, so a run that sticks
        // out on both sides is reported once, for its end.
        if (column > 0 && IsDigit(record_[column - 1]) && IsDigit(value[0]) &&
            FieldAtColumn(*command_, int(column) - 1, option_) == nullptr) {
            size_t start = column;
            while (start > 0 && IsDigit(record_[start - 1]))
                --start;
            Add(Severity::Error, start, end - start,
                "the digits of " + name + " begin before its first column; the module reads only " +
                    Quoted(value) + " (shifted by a column?)");
            return;
        }
        // Without choices, a number that is well formed and in its place is accepted whatever its
        // value.
        if (field.choices.empty()) return;
        std::string trimmed = Trimmed(value);
        for (const FieldChoice& choice : field.choices)
            if (trimmed == choice.text) return;
        NotAChoice(field, name, column, value);
    }

    // A number field of blanks: digits beside it that no field reads are
    // its own, shifted by a column.
    void Blank(const FieldLayout& field, const std::string& name, size_t column, size_t width) {
        size_t end = column + width;
        std::string says = name + " is blank: the module reads 0";
        // True for a digit inside the record that no field of this option reads.
        auto stray = [&](size_t at) {
            return at < record_.size() && IsDigit(record_[at]) &&
                   FieldAtColumn(*command_, int(at), option_) == nullptr;
        };
        if (stray(end) || (column > 0 && stray(column - 1))) {
            // A digit on the right wins when both sides have one. For a blank field at columns 10
            // and 11 with a stray digit at 12, the finding covers 10 to 12; with the stray at 9
            // instead, it covers 9 to 11.
            size_t start = stray(end) ? column : column - 1;
            size_t stop = stray(end) ? end + 1 : end;
            Add(Severity::Error, start, stop - start,
                says + ", and the digits beside it are read by no field (shifted by a column?)");
        } else if (const char* code = CutOffFaultCode(field)) {
            Add(Severity::Error, column, width, says + " and shows " + std::string(code));
        } else {
            Add(Severity::Warning, column, width, says);
        }
    }

    void Choice(const FieldLayout& field, const std::string& name, size_t column,
                std::string_view value) {
        std::string folded = Fold(value);
        for (const FieldChoice& choice : field.choices) {
            std::string text = Fold(choice.text);
            // The choice must start at the field's first column, with nothing but blanks after it.
            // The comparison has to come first: it fails when the value is shorter than the
            // choice, and substr would throw there.
            if (folded.compare(0, text.size(), text) == 0 &&
                Trimmed(folded.substr(text.size())).empty())
                return;
            if (DecidedByFirstLetter(choice, folded)) return;
        }
        NotAChoice(field, name, column, value);
    }

    // A value outside the field's texts: an error where the module shows a
    // box; where it takes any text, a warning for a letter (it then does
    // nothing) or for a word close to a known one (a slip of the keys).
    void NotAChoice(const FieldLayout& field, const std::string& name, size_t column,
                    std::string_view value) {
        const char* code = ValueFaultCode(field);
        std::string nearest = Nearest(Trimmed(value), ChoiceTexts(field));
        // The suggestion above may be up to half the word away, but only a single edit counts as a
        // slip. A looser limit would raise warnings on free text that merely resembles a choice.
        bool slip = !Nearest(Trimmed(value), ChoiceTexts(field), 1).empty();
        std::string message = Quoted(value) + " is not among the texts of " + name + " (" +
                              JoinedChoices(field) + ")";
        if (!nearest.empty()) message += "; did you mean " + nearest + "?";
        // A field with no note is treated as an error even without a fault code, because the
        // warning branch appends the note and must not be reached with a null one.
        if (code != nullptr || field.note == nullptr) {
            if (code != nullptr) message += " (the module shows " + std::string(code) + ")";
            Add(Severity::Error, column, value.size(), message);
        } else if (field.kind == FieldKind::Letter || slip) {
            Add(Severity::Warning, column, value.size(), message + "; " + field.note);
        }
    }

    // The words of a keyword body: stand-alone keywords, keywords with their
    // three value characters one separator after them, nothing else.
    void KeywordBody() {
        // Characters past the declared length are left out, so a keyword there counts as missing.
        // The folded copy must keep the record's columns, since findings use positions in body to
        // quote from record_.
        size_t bodyEnd = std::min(record_.size(), size_t(declared_) + 2);
        std::string body = Fold(record_.substr(0, bodyEnd));
        std::vector<std::string> known;
        for (const FieldLayout& field : command_->fields)
            for (const FieldChoice& choice : field.choices)
                known.emplace_back(choice.text);
        size_t at = 2 + std::strlen(command_->name);
        // Marks where the name proper ends, so that the search for joined keywords skips the name
        // while the finding still starts at column 2.
        size_t nameEnd = at;
        while (at < body.size() && !IsBlank(body[at]))
            ++at;
        // A keyword joined to the name (PRINT_VAR) still counts.
        if (at > nameEnd) at = Inside(body, 2, nameEnd, at, known).value_or(at);
        // KeywordAt has to return a position beyond the one it was given, or this loop would not
        // end.
        while (at < body.size()) {
            if (IsBlank(body[at])) {
                ++at;
                continue;
            }
            at = KeywordAt(body, at, known);
        }
        for (const FieldLayout& field : command_->fields)
            Required(field, body);
    }

    size_t KeywordAt(const std::string& body, size_t at, const std::vector<std::string>& known) {
        size_t wordEnd = at;
        while (wordEnd < body.size() && !IsBlank(body[wordEnd]))
            ++wordEnd;
        std::string_view word = std::string_view(body).substr(at, wordEnd - at);
        for (const FieldLayout& field : command_->fields) {
            for (const FieldChoice& choice : field.choices) {
                std::string_view text = choice.text;
                // A stand-alone keyword, marked by width 0, has to be the whole word. One with a
                // value may be followed in the same word by its separator and digits.
                if (field.width == 0 && word == text) return wordEnd;
                if (field.width == 0 || word.compare(0, text.size(), text) != 0) continue;
                // The value starts after exactly one separator, which may be a blank. A
                // three-letter keyword at column 8 has its value at 8 + 3 + 1 = 12, and with two
                // digits there the scan goes on at 14.
                size_t value = at + text.size() + 1;
                if (word.size() > text.size() &&
                    std::isalnum(static_cast<unsigned char>(word[text.size()])))
                    continue;
                std::string_view digits =
                    std::string_view(body).substr(std::min(value, body.size()), 3);
                size_t read = NumberExtent(digits);
                // A number must be followed by a blank or the body's end. Of 1234 only three
                // characters are looked at, the 4 comes next, and the value is refused.
                bool ended = value + read >= body.size() || IsBlank(body[value + read]);
                if (!ReadsWhole(digits.substr(0, read)) || !ended) {
                    Add(Severity::Error, at, std::max(wordEnd, value + digits.size()) - at,
                        std::string(text) +
                            " takes up to three digits one separator after it, not " +
                            Quoted(record_.substr(std::min(value, record_.size()), 3)));
                    // Steps over the refused value too, so that it is not reported a second time
                    // as an unknown word.
                    return std::max(wordEnd, std::min(value + 3, body.size()));
                }
                return value + read;
            }
        }
        // Tried only after no keyword matched in its own right, so a well-written one gets no
        // warning.
        if (std::optional<size_t> next = Inside(body, at, at, wordEnd, known)) return *next;
        std::string nearest = Nearest(word, known);
        Add(Severity::Error, at, word.size(),
            "unknown word " + Quoted(record_.substr(at, word.size())) + " in a " + command_->name +
                " record" + (nearest.empty() ? "" : "; did you mean " + nearest + "?") +
                " (the module passes over it)");
        return wordEnd;
    }

    // The module looks for its keywords anywhere in the body, so one inside
    // the longer word from start to end (looked for from from) still counts,
    // and a keyword that ends the word takes its value after a separator.
    // Where the check goes on, or nothing when no keyword is inside.
    std::optional<size_t> Inside(const std::string& body, size_t start, size_t from, size_t end,
                                 const std::vector<std::string>& known) {
        std::string_view word = std::string_view(body).substr(from, end - from);
        std::string texts;
        // Unless a keyword with a value ends the word, the scan simply goes on behind the word.
        size_t next = end;
        for (const std::string& text : known) {
            size_t found = word.find(text);
            if (found == std::string_view::npos) continue;
            texts += (texts.empty() ? "" : " and ") + text;
            const FieldLayout* field = KeywordField(text);
            if (field == nullptr || field->width == 0 || found + text.size() != word.size())
                continue;
            // The character at end is the separator. For a word that ends at column 14 with a
            // two-digit number after one blank, value is 15 and the scan goes on at 17, so the
            // digits are not taken for an unknown word.
            size_t value = std::min(end + 1, body.size());
            next = value + NumberExtent(std::string_view(body).substr(value, 3));
        }
        if (texts.empty()) return std::nullopt;
        Add(Severity::Warning, start, end - start,
            "the module finds " + texts + " inside " + Quoted(record_.substr(start, end - start)) +
                (texts.find(" and ") == std::string::npos ? "; write it as a word of its own"
                                                          : "; write each as a word of its own"));
        return next;
    }

    const FieldLayout* KeywordField(const std::string& text) const {
        for (const FieldLayout& field : command_->fields)
            for (const FieldChoice& choice : field.choices)
                if (text == choice.text) return &field;
        return nullptr;
    }

    void Required(const FieldLayout& field, const std::string& body) {
        for (const FieldFault& fault : field.faults) {
            if (fault.kind != FaultKind::Missing) continue;
            // One of the field's texts is enough, and it may stand inside a longer word, just as
            // Inside counts it. The search starts behind the length digits.
            for (const FieldChoice& choice : field.choices)
                if (body.find(choice.text, 2) != std::string::npos) return;
            std::string texts;
            for (const FieldChoice& choice : field.choices)
                texts += (texts.empty() ? "" : " or ") + std::string(choice.text);
            Add(Severity::Error, 2, std::strlen(command_->name),
                std::string(command_->name) + " needs " + texts + " (the module shows " +
                    fault.code + ")");
        }
    }

    std::string_view record_;
    bool starred_;
    // The length the digits state, 0 to 99; it can differ from the real one.
    int declared_ = 0;
    // Points into the layout table. Run sets it before any step that reads it.
    const CommandLayout* command_ = nullptr;
    char option_ = 0;
    std::vector<RecordFinding> findings_;
};

}  // namespace

const CommandLayout* CommandOfRecord(std::string_view record) {
    // The min keeps substr from throwing on a record shorter than two characters; the name is then
    // empty.
    std::string name = Fold(record.substr(std::min<size_t>(2, record.size()), 7));
    // The first entry that fits wins, so a name that begins with another command's name must stand
    // before it in the table. Names longer than seven characters could not match.
    for (const CommandLayout& command : CommandLayouts())
        if (name.compare(0, std::strlen(command.name), command.name) == 0) return &command;
    return nullptr;
}

char RecordOption(const CommandLayout& command, std::string_view record) {
    if (command.optionField == nullptr) return 0;
    // The result is used without a test, so optionField must name a field that can be found with
    // option 0.
    const FieldLayout* field = FindField(command, command.optionField, 0);
    size_t column = size_t(field->column);
    // A record that ends before the option's column counts as having no option.
    return column < record.size() ? Upper(record[column]) : 0;
}

std::vector<RecordFinding> CheckRecord(std::string_view record, bool starred) {
    return RecordChecker(record, starred).Run();
}

}  // namespace termsim
