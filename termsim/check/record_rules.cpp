/*
 * Checks one record against its command's layout table and reports what the module would refuse,
 * misread or pass over, with edits where a repair is clear. CheckRecord builds a RecordChecker,
 * whose Run settles the length digits, the command and the option letter before anything else,
 * because the later checks read them. The length check comes next and can end the run; after it
 * the record goes either through its fixed columns or through a search for keywords. Findings
 * gather in one list, and Fix keeps the length digits in step with an edit that changes the
 * record's length.
 */
#include "check/record_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "check/record_reading.h"
#include "check/record_text.h"
#include "lang/words.h"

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

// The code of the box the module shows for a value outside the choices or
// the accepted numbers, or null when it takes any value.
const char* ValueFaultCode(const FieldLayout& field) {
    for (const FieldFault& fault : field.faults)
        if (fault.kind == FaultKind::Value) return fault.code;
    return nullptr;
}

// The code of the box the module shows for a field the record's end cuts
// off, or null when it takes what it then reads: nothing for a letter or a
// word, 0 for digits.
const char* CutOffFaultCode(const FieldLayout& field) {
    // A cut-off number is read as 0, so a field with a Value fault is still accepted when 0 is
    // among its ranges or one of its choices. Blank uses this too, since a blank number field also
    // reads as 0.
    const char* code = ValueFaultCode(field);
    if (code == nullptr) return nullptr;
    if (field.kind == FieldKind::Letter || field.kind == FieldKind::Word) return code;
    if (field.choices.empty()) return Accepts(field, 0) ? nullptr : code;
    for (const FieldChoice& choice : field.choices)
        if (std::strtol(choice.text, nullptr, 10) == 0) return nullptr;
    return code;
}

// A word the module reads by its first letter alone ("E alone decides").
bool DecidedByFirstLetter(const FieldChoice& choice, std::string_view folded) {
    // This hangs on the words "alone decides" in the table's meaning text; rewording that text
    // changes which values the check lets through.
    return !folded.empty() && folded[0] == choice.text[0] &&
           std::strstr(choice.meaning, "alone decides") != nullptr;
}

std::string FieldName(const FieldLayout& field) {
    return std::string("field ") + field.name;
}

// Takes 0 to 99: 7 gives "07". From 100 on, the first character would run past '9'.
std::string LengthDigits(int length) {
    return std::string(1, char('0' + length / 10)) + char('0' + length % 10);
}

// The characters of a keyword and its value: letters, digits and the
// marks that slip into them; anything else separates words.
bool InWord(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Checks one record, once: Run moves the findings out, so an object is spent after it. It holds a
// view of the record, which has to stay alive until Run returns. The record comes with its length
// digits in place; starred tells that the author wrote "**" for them, which changes what a fix may
// touch.
class RecordChecker {
  public:
    RecordChecker(std::string_view record, bool starred) : record_(record), starred_(starred) {}

    std::vector<RecordFinding> Run() {
        if (record_.size() < 2 || !IsDigit(record_[0]) || !IsDigit(record_[1])) {
            Add(Severity::Error, "no-length-digits", 0, 2,
                "a record starts with its two length digits or **");
            return std::move(findings_);
        }
        declared_ = (record_[0] - '0') * 10 + (record_[1] - '0');
        actual_ = int(record_.size()) - 2;
        command_ = CommandOfRecord(record_);
        if (command_ == nullptr) {
            UnknownCommand();
            return std::move(findings_);
        }
        // The option is needed from here on, because both the length rules and the fields that
        // apply depend on it.
        option_ = RecordOption(*command_, record_);
        // In a keyword command a tab merely separates words, so the warning is for records with
        // fixed columns.
        if (!IsKeywordCommand(*command_)) Tabs();
        StarredBlanks();
        // When the module answers with a length box for a record that no new digits would mend, it
        // does not get to the fields, and findings about them would be noise.
        if (!Lengths()) return std::move(findings_);
        if (IsKeywordCommand(*command_))
            KeywordBody();
        else
            FixedFields();
        return std::move(findings_);
    }

  private:
    // The reference points into findings_ and holds until the next Add, which may move the
    // vector's storage. Callers attach their notes and fixes before adding another finding. A
    // width of 0 is raised to 1 so that the finding has a column to point at.
    RecordFinding& Add(Severity severity, const char* rule, size_t column, size_t width,
                       std::string message, const FieldLayout* field = nullptr) {
        // Taken before message is moved into the finding below.
        std::string box = BoxNamed(message);
        findings_.push_back({severity,
                             rule,
                             int(column),
                             int(std::max<size_t>(width, 1)),
                             std::move(message),
                             {},
                             {},
                             field,
                             std::move(box)});
        return findings_.back();
    }

    // The box a message says the module shows: the two letters or digits
    // after its last "shows ".
    static std::string BoxNamed(std::string_view message) {
        // Messages and this search depend on each other: a finding has a box only if its text says
        // "shows " and then a code of two capitals or digits. "the module shows M1" gives "M1"; a
        // longer or lower-case word after "shows " gives none. The last "shows " counts, so record
        // text quoted earlier in the message does not get in the way.
        size_t at = message.rfind("shows ");
        if (at == std::string_view::npos || at + 8 > message.size()) return {};
        std::string_view code = message.substr(at + 6, 2);
        bool word =
            at + 8 == message.size() || !std::isalnum(static_cast<unsigned char>(message[at + 8]));
        for (char c : code)
            word = word && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        return word ? std::string(code) : std::string();
    }

    // The fix that replaces width characters from column; one that changes
    // the record's length takes the length digits along (unless "**"
    // stands for them), and none is given where that length breaks a rule.
    void Fix(RecordFinding& finding, size_t column, size_t width, const std::string& replacement) {
        // In a record with 20 characters after its digits, putting four characters in place of
        // three gives 21, and a second edit writes "21" into columns 0 and 1. An edit that keeps
        // the length is given without a look at the length rules. Both edits name columns of the
        // unchanged record.
        int length = actual_ + int(replacement.size()) - int(width);
        if (length != actual_ && (length > 99 || Broken(length) != nullptr)) return;
        finding.fix.push_back({int(column), int(width), replacement});
        if (length != actual_ && !starred_) finding.fix.push_back({0, 2, LengthDigits(length)});
    }

    /// The record as a whole ///

    void Tabs() {
        for (size_t at = record_.find('\t'); at != std::string_view::npos;
             at = record_.find('\t', at + 1))
            Add(Severity::Warning, "tab-in-record", at, 1,
                "a tab inside a record is one column, not a jump to a tab stop");
    }

    // Blanks at the end of a "**" record that the record needs (for its
    // length, or in a text to its end): an editor that strips them changes
    // the record. The digits in place of "**" keep it as it is.
    void StarredBlanks() {
        if (!starred_) return;
        size_t end = record_.size();
        while (end > 2 && record_[end - 1] == ' ')
            --end;
        if (end == record_.size()) return;
        int stripped = int(end) - 2;
        // With a rule of at least 12, a record of 12 characters whose last two are blanks is fine
        // as it stands, but stripped it has 10 and breaks the rule.
        bool needed = (Broken(actual_) == nullptr && Broken(stripped) != nullptr);
        for (const FieldLayout& field : command_->fields)
            if (FieldApplies(field, option_) && field.kind == FieldKind::Trailing &&
                FieldEnd(field) <= int(record_.size()) && size_t(field.column) < record_.size())
                needed = true;
        if (!needed) return;
        size_t blanks = record_.size() - end;
        RecordFinding& finding =
            Add(Severity::Warning, "trailing-blanks", end, blanks,
                "** counts the " + std::to_string(blanks) + " blank" + (blanks == 1 ? "" : "s") +
                    " at the record's end in its length, and the record needs " +
                    (blanks == 1 ? "it" : "them") + "; an editor that strips " +
                    (blanks == 1 ? "it" : "them") + " changes the record");
        // Pushed directly, because the length stays the same and Fix leaves the digits of a "**"
        // record alone.
        finding.fix.push_back({0, 2, LengthDigits(actual_)});
    }

    void UnknownCommand() {
        std::string_view name = record_.substr(2, 7);
        // The name field is the seven columns after the digits, or fewer in a short record, and
        // the word runs to its first blank. When the field starts with a blank, all of it is
        // taken, so that the message can show the shift. The word is empty only when nothing
        // follows the length digits.
        size_t blank = name.find(' ');
        std::string_view word = name.substr(0, blank == 0 ? name.size() : blank);
        if (word.empty()) {
            Add(Severity::Error, "unknown-command", 2, 1,
                "no command name after the length digits: the module shows M1");
            return;
        }
        std::vector<std::string> names;
        for (const CommandLayout& command : CommandLayouts())
            names.emplace_back(command.name);
        std::vector<std::string> near = NearestAll(word, names);
        RecordFinding& finding =
            Add(Severity::Error, "unknown-command", 2, word.size(),
                "unknown command " + Quoted(word) + ": the module shows M1" + DidYouMean(near));
        if (near.size() != 1) return;
        const CommandLayout& meant = *FindCommand(near.front());
        if (IsKeywordCommand(meant)) {
            Fix(finding, 2, word.size(), meant.name);
            return;
        }
        // A fixed record's fields stay in their columns: the name takes
        // the seven columns of the word and the blanks after it.
        std::string_view columns = record_.substr(2, std::min<size_t>(7, record_.size() - 2));
        if (columns.size() == 7 && AllBlank(columns.substr(word.size())))
            Fix(finding, 2, 7, meant.name);
    }

    /// Length ///

    // The first length rule that a RecordLength breaks, or null.
    const LengthRule* Broken(int length) const {
        // The rules come chosen for the command and its option, and their order matters: the first
        // one broken gives the code of the box.
        for (const LengthRule* rule : LengthRules(*command_, option_))
            if (length < rule->minLength || length > rule->maxLength) return rule;
        return nullptr;
    }

    // Expects a length that breaks the rule: whatever is not below the minimum is worded as too
    // long. The option letter is named only when the rule is tied to options.
    std::string Needs(const LengthRule& rule, int length) const {
        std::string option =
            option_ != 0 && rule.options != nullptr ? std::string(" ") + option_ : "";
        std::string need = length < rule.minLength ? "at least " + std::to_string(rule.minLength)
                                                   : "at most " + std::to_string(rule.maxLength);
        return std::string(command_->name) + option + " needs " + need +
               " characters after the length digits";
    }

    // What the module reads of a field that the length decides (a keyword
    // and its value in the body it copies, a text to the record's end),
    // with length as RecordLength; empty for the other fields.
    std::string ReadingOf(const FieldLayout& field, int length, size_t& at) const {
        // A length beyond the text is cut to the record's end, so a declared length that is too
        // large reads the same as the actual one.
        size_t end = std::min(record_.size(), size_t(std::max(length, 0)) + 2);
        if (field.kind == FieldKind::Trailing) {
            at = size_t(field.column);
            return at < end ? std::string(record_.substr(at, end - at)) : std::string();
        }
        if (field.column != kAnywhere) return {};
        // Folding is used for the search alone; the text returned comes from the record, so
        // messages quote it as written.
        std::string body = Fold(record_.substr(0, end));
        for (const FieldChoice& choice : field.choices) {
            KeywordPlace place = FindKeyword(body, choice.text);
            if (place.at == std::string::npos) continue;
            at = place.at;
            // A stand-alone keyword ends with its own text; one with a value also takes the
            // separator and up to three characters. Both stop at end, so a keyword's value can
            // come out shortened.
            size_t stop =
                field.width == 0 ? at + std::strlen(choice.text) : std::min(end, place.value + 3);
            return std::string(record_.substr(at, std::min(stop, end) - at));
        }
        return {};
    }

    // The fields the module reads otherwise with the declared length than
    // the record's text holds them.
    std::vector<RecordNote> Differences() const {
        std::vector<RecordNote> notes;
        for (const FieldLayout& field : command_->fields) {
            if (!FieldApplies(field, option_)) continue;
            size_t at = 0;
            size_t whole = 0;
            // With digits saying 10 and 14 characters following, a text from column 9 is taken as
            // columns 9 to 11, while the record holds 9 to 15. The two differ, and the note covers
            // the seven columns the record holds.
            std::string taken = ReadingOf(field, declared_, at);
            std::string held = ReadingOf(field, actual_, whole);
            if (taken == held) continue;
            notes.push_back({int(whole), int(std::max<size_t>(held.size(), 1)),
                             FieldName(field) + ": the module reads " +
                                 (taken.empty() ? "nothing" : Quoted(taken)) +
                                 " where the record holds " + Quoted(held)});
        }
        return notes;
    }

    // A record below its smallest length whose fields are all there: the
    // blanks the length needs, appended.
    void PadFix(RecordFinding& finding, int smallest) {
        // Padding helps only when the fields themselves are complete. A trailing text may be
        // empty, so its first column has to be reached but not filled; a fixed field has to end
        // within the record.
        for (const FieldLayout& field : command_->fields)
            if (field.column != kAnywhere && FieldApplies(field, option_) &&
                (field.kind == FieldKind::Trailing ? field.column : FieldEnd(field)) >
                    int(record_.size()))
                return;
        // 9 characters under a minimum of 12 get three blanks. Fix adds the new digits itself
        // unless the record is starred, and gives nothing when the new length breaks another rule.
        Fix(finding, record_.size(), 0, std::string(size_t(smallest - actual_), ' '));
        // The digits keep the blanks from an editor that strips them.
        if (starred_ && !finding.fix.empty()) finding.fix.push_back({0, 2, LengthDigits(smallest)});
    }

    // The length digits against the record and the command's length
    // rules; false when the module shows a length box, so that its fields
    // do not matter.
    bool Lengths() {
        // Both lengths are tried against the rules, since the module goes by the declared one
        // while the author most likely meant the text as it stands. Which of the two breaks a rule
        // decides the finding, its severity and its fix. A true result lets the field checks run
        // on the record's text, even when the digits are wrong.
        const LengthRule* declaredBreaks = Broken(declared_);
        const LengthRule* actualBreaks = Broken(actual_);
        std::string box = declaredBreaks != nullptr ? declaredBreaks->code : "";
        if (declared_ == actual_) {
            if (declaredBreaks == nullptr) return true;
            RecordFinding& finding =
                Add(Severity::Error, "record-length", 0, 2,
                    Needs(*declaredBreaks, declared_) + ", this record has " +
                        std::to_string(declared_) + ": the module shows " + box);
            // Blanks can mend a record that is too short; one that is too long gets no fix,
            // because what to cut is the author's choice.
            if (declared_ < declaredBreaks->minLength) PadFix(finding, declaredBreaks->minLength);
            return false;
        }
        size_t end = record_.size();
        while (end > 2 && record_[end - 1] == ' ')
            --end;
        std::string says = "the length digits say " + std::to_string(declared_) + " but " +
                           std::to_string(actual_) + " characters follow them" +
                           (end < record_.size() ? " (" + std::to_string(record_.size() - end) +
                                                       " of them blanks at the end)"
                                                 : "");
        if (declaredBreaks != nullptr) {
            // Digits saying 05 before 12 characters, under a minimum of 10, fall here: the module
            // shows its box, yet writing 12 mends the record. The fields are still checked, as
            // they will count once the digits are right.
            if (actualBreaks == nullptr) {
                RecordFinding& finding = Add(
                    Severity::Error, "length-digits", 0, 2,
                    says + "; the module takes " + std::to_string(declared_) + " and shows " + box);
                finding.notes.push_back({0, 2, Needs(*declaredBreaks, declared_)});
                finding.fix.push_back({0, 2, LengthDigits(actual_)});
                return true;
            }
            // Neither length satisfies the command, so new digits would not help and no fix is
            // offered.
            Add(Severity::Error, "record-length", 0, 2,
                Needs(*declaredBreaks, declared_) + "; " + says + ": the module shows " + box);
            return false;
        }
        // Differences can arise only when the digits are too small. When they are too large, both
        // readings stop at the record's end, the list is empty, and the finding is a warning.
        std::vector<RecordNote> lost = Differences();
        Severity severity = lost.empty() ? Severity::Warning : Severity::Error;
        if (actualBreaks != nullptr && actual_ < declared_) {
            // The length needs characters that the text has lost.
            RecordFinding& finding =
                Add(severity, "length-digits", 0, 2,
                    says + "; the module takes " + std::to_string(declared_) + ", and " +
                        Needs(*actualBreaks, actual_) + " (blanks stripped from its end?)");
            finding.notes = lost;
            // The digits are kept and the text is brought up to them: digits saying 14 before 11
            // characters get three blanks at the end. This is the opposite of the usual repair,
            // because here the declared length is the one that satisfies the command.
            finding.fix.push_back(
                {int(record_.size()), 0, std::string(size_t(declared_ - actual_), ' ')});
            return true;
        }
        // The text is longer than the command allows while the digits are within its rules.
        // Neither cutting the text nor raising the digits is plainly right, so there is no fix.
        if (actualBreaks != nullptr) {
            RecordFinding& finding =
                Add(Severity::Error, "length-digits", 0, 2,
                    says + "; the module takes only " + std::to_string(declared_) + ", and " +
                        Needs(*actualBreaks, actual_));
            finding.notes = lost;
            return true;
        }
        RecordFinding& finding = Add(severity, "length-digits", 0, 2,
                                     says + "; the module takes " + std::to_string(declared_) +
                                         (lost.empty() ? ", which changes nothing it reads" : ""));
        finding.notes = lost;
        // Both lengths satisfy the command, so the digits are made to match the text.
        finding.fix.push_back({0, 2, LengthDigits(actual_)});
        return true;
    }

    /// Fixed fields ///

    const FieldLayout* FieldAt(size_t column) const {
        // A null result means that no field of this option reads the column. The shift checks rest
        // on it: a character in such a column is a stray, while one next door that belongs to
        // another field is not.
        return FieldAtColumn(*command_, int(column), option_);
    }

    void FixedFields() {
        for (const FieldLayout& field : command_->fields) {
            if (field.column == kAnywhere || !FieldApplies(field, option_)) continue;
            size_t column = size_t(field.column);
            // A field is cut off only when none of it is there. One that the record's end splits
            // goes on with the characters it has, and its value is then narrower than the field.
            if (column >= record_.size()) {
                CutOff(field);
                continue;
            }
            bool trailing = field.kind == FieldKind::Trailing;
            size_t width = trailing ? record_.size() - column : size_t(field.width);
            std::string_view value = record_.substr(column, width);
            switch (field.kind) {
                case FieldKind::Digits:
                case FieldKind::Signed:
                    Number(field, column, value);
                    break;
                case FieldKind::Letter:
                case FieldKind::Word:
                    Choice(field, column, value);
                    break;
                case FieldKind::Trailing:
                    TrailingText(field, column, value);
                    break;
                case FieldKind::Keyword:
                    break;
            }
        }
    }

    void CutOff(const FieldLayout& field) {
        const char* code = CutOffFaultCode(field);
        std::string says =
            "the record ends before " + FieldName(field) + ": the module reads it empty";
        // Without a code the module goes on with an empty letter or word, or with 0, so the
        // finding is a warning. The column marked is the record's last character, as the field
        // itself has none.
        if (code == nullptr)
            Add(Severity::Warning, "cut-off", record_.size() - 1, 1, says, &field);
        else
            Add(Severity::Error, "cut-off", record_.size() - 1, 1,
                says + " and shows " + std::string(code), &field);
    }

    // A text to the record's end whose first letter or digit stands a
    // column early: the module reads it without that character.
    void TrailingText(const FieldLayout& field, size_t column, std::string_view value) {
        if (column == 0 || !std::isalnum(static_cast<unsigned char>(record_[column - 1])) ||
            FieldAt(column - 1) != nullptr)
            return;
        size_t start = column - 1;
        // Walks back over the letters and digits of the first word, stopping at a blank, a mark or
        // a column that another field reads.
        while (start > 0 && std::isalnum(static_cast<unsigned char>(record_[start - 1])) &&
               FieldAt(start - 1) == nullptr)
            --start;
        std::string text(record_.substr(start));
        RecordFinding& finding =
            Add(Severity::Error, "field-shifted", start, record_.size() - start,
                "the text of " + FieldName(field) +
                    " begins before its first column: the module reads only " + Quoted(value) +
                    " (shifted by a column?)",
                &field);
        // Shifted right: blanks at its end make room, or the record grows.
        size_t shift = column - start;
        size_t blanks = text.size() - std::min(text.size(), text.find_last_not_of(' ') + 1);
        if (blanks >= shift)
            Fix(finding, start, text.size(),
                std::string(shift, ' ') + text.substr(0, text.size() - shift));
        else
            Fix(finding, start, 0, std::string(shift, ' '));
    }

    // The fix that puts the run of digits [runStart, runEnd) into the
    // field's columns, right-aligned, when everything else in the span is
    // blank and the run fits.
    void MoveInto(RecordFinding& finding, const FieldLayout& field, size_t runStart,
                  size_t runEnd) {
        size_t column = size_t(field.column);
        size_t width = size_t(field.width);
        // The span covers both the digits and the field. For a field at column 10 of width 3 and
        // "25" in columns 9 and 10, it runs from 9 to 12; the digits go to offset 10 + 3 - 2 - 9 =
        // 2, which puts them in columns 11 and 12. The span keeps its size, so the length digits
        // are not touched.
        size_t first = std::min(runStart, column);
        size_t last = std::max(runEnd, column + width);
        if (runEnd - runStart > width || last > record_.size()) return;
        // Any other character in the span may belong to something else, and overwriting it would
        // lose it.
        for (size_t at = first; at < last; ++at)
            if ((at < runStart || at >= runEnd) && !IsBlank(record_[at])) return;
        std::string span(last - first, ' ');
        span.replace(column + width - (runEnd - runStart) - first, runEnd - runStart,
                     record_.substr(runStart, runEnd - runStart));
        Fix(finding, first, last - first, span);
    }

    // Digits of a number field that stand a column off it, which the
    // module then reads in part; true when there are.
    bool Shifted(const FieldLayout& field, size_t column, std::string_view value) {
        size_t end = column + value.size();
        size_t runStart = 0;
        size_t runEnd = 0;
        const char* what = nullptr;
        // A run counts as shifted only if it crosses the field's edge, with a digit on both sides,
        // and the digit outside is read by no field. Two number fields side by side are therefore
        // not mistaken for one. The right edge is tried first, and a run across it hides one at
        // the left.
        if (end < record_.size() && IsDigit(record_[end]) && IsDigit(record_[end - 1]) &&
            FieldAt(end) == nullptr) {
            runEnd = end;
            while (runEnd < record_.size() && IsDigit(record_[runEnd]) &&
                   FieldAt(runEnd) == nullptr)
                ++runEnd;
            runStart = end - 1;
            while (runStart > column && IsDigit(record_[runStart - 1]))
                --runStart;
            what = " go on past its last column";
        } else if (column > 0 && IsDigit(record_[column - 1]) && IsDigit(value[0]) &&
                   FieldAt(column - 1) == nullptr) {
            runStart = column - 1;
            while (runStart > 0 && IsDigit(record_[runStart - 1]) &&
                   FieldAt(runStart - 1) == nullptr)
                --runStart;
            // The run stops at the field's end even if more digits follow, since those were ruled
            // out as strays by the test above.
            runEnd = column;
            while (runEnd < end && IsDigit(record_[runEnd]))
                ++runEnd;
            what = " begin before its first column";
        } else {
            return false;
        }
        ReportMoved(field, column, value, runStart, runEnd,
                    "the digits of " + FieldName(field) + what);
        return true;
    }

    void ReportMoved(const FieldLayout& field, size_t column, std::string_view value,
                     size_t runStart, size_t runEnd, const std::string& what) {
        std::string_view run = record_.substr(runStart, runEnd - runStart);
        // Compares what the module reads with what the whole run says. In a field of two columns,
        // "005" begun one column early leaves "05" inside: both give 5, and the finding is a
        // warning. "125" leaves "25", which is a different number and an error.
        int64_t read = UsedNumber(field, ReadDecimal(value).value);
        int64_t meant = UsedNumber(field, ReadDecimal(run).value);
        size_t first = std::min(runStart, column);
        size_t last = std::max(runEnd, column + value.size());
        RecordFinding& finding = Add(
            read == meant ? Severity::Warning : Severity::Error, "field-shifted", first,
            last - first,
            what + ": the module reads only " + Quoted(value) + ", " + NumberPhrase(field, read) +
                (read == meant ? ", the same number" : "") + " (shifted by a column?)",
            &field);
        MoveInto(finding, field, runStart, runEnd);
    }

    // The tests go from the plainest cause to the subtlest, and at most one finding comes out:
    // blank, shifted, not a number, not a choice, out of range, wrapped. Shifted has to come
    // before the others, because part of a shifted number often looks like a good value.
    void Number(const FieldLayout& field, size_t column, std::string_view value) {
        bool sign = field.kind == FieldKind::Signed;
        if (AllBlank(value)) {
            Blank(field, column, value.size());
            return;
        }
        if (Shifted(field, column, value)) return;
        DecimalText read = ReadDecimal(value);
        int64_t used = UsedNumber(field, read.value);
        if (!ReadsWhole(value, sign)) {
            Add(Severity::Error, "field-kind", column, value.size(),
                FieldName(field) + (sign ? " takes a number" : " takes digits") + ", not " +
                    Quoted(value) + ": the module reads " + NumberPhrase(field, used),
                &field);
            return;
        }
        if (!field.choices.empty()) {
            std::string trimmed = Trimmed(value);
            for (const FieldChoice& choice : field.choices)
                if (trimmed == choice.text) return;
            NotAChoice(field, column, value);
            return;
        }
        // The range test uses the number after the module has cut it to its bits. With 8 bits and
        // ranges of 0-50, a written 300 is 44 and passes here, and the wrap test below reports it.
        if (!Accepts(field, used)) {
            std::string ranges = field.accepts;
            // Turns "0-9 13" into "0-9 and 13". The search goes on five characters later, past the
            // inserted " and ", whose own blanks would otherwise be replaced without end.
            for (size_t at = ranges.find(' '); at != std::string::npos;
                 at = ranges.find(' ', at + 5))
                ranges.replace(at, 1, " and ");
            const char* code = ValueFaultCode(field);
            Add(Severity::Error, "number-range", column, value.size(),
                NumberPhrase(field, used) + " is none of " + ranges +
                    (code != nullptr ? ": the module shows " + std::string(code) : ""),
                &field);
            return;
        }
        if (used != read.value) Wraps(field, column, value.size(), Trimmed(value), used);
    }

    // Reached when the number used differs from the one read: with the default width 40000 turns
    // into -25536, with 8 bits 300 turns into 44, and with 32 bits -1 turns into 4294967295.
    void Wraps(const FieldLayout& field, size_t column, size_t width, const std::string& written,
               int64_t used) {
        std::string how = field.bits == 8 ? "uses the low byte of " : "keeps the low 16 bits of ";
        if (field.bits == 32) how = "takes as an unsigned 32-bit number ";
        Add(Severity::Error, "number-wraps", column, width,
            "the module " + how + Quoted(written) + ": " + NumberPhrase(field, used), &field);
    }

    // A number field of blanks: digits beside it that no field reads are
    // its own, shifted by a column.
    void Blank(const FieldLayout& field, size_t column, size_t width) {
        size_t end = column + width;
        auto stray = [&](size_t at) {
            return at < record_.size() && IsDigit(record_[at]) && FieldAt(at) == nullptr;
        };
        if (stray(end) || (column > 0 && stray(column - 1))) {
            // Digits on the right are preferred to those on the left. The loops below both test
            // stray(end), so only the one for the chosen side runs, and it stretches the run until
            // a column that is no digit or that a field reads.
            size_t runStart = stray(end) ? end : column - 1;
            size_t runEnd = runStart + 1;
            while (stray(end) && stray(runEnd))
                ++runEnd;
            while (!stray(end) && runStart > 0 && stray(runStart - 1))
                --runStart;
            ReportMoved(field, column, record_.substr(column, width), runStart, runEnd,
                        FieldName(field) + " is blank, and the digits " +
                            Quoted(record_.substr(runStart, runEnd - runStart)) +
                            " beside it are read by no field");
            return;
        }
        std::string says =
            FieldName(field) + " is blank: the module reads " + NumberPhrase(field, 0);
        // Blank columns read as 0, the same as a field that is cut off, so the same code decides
        // whether the module shows a box.
        if (const char* code = CutOffFaultCode(field))
            Add(Severity::Error, "blank-field", column, width, says + " and shows " + code, &field);
        else
            Add(Severity::Warning, "blank-field", column, width, says, &field);
    }

    void Choice(const FieldLayout& field, size_t column, std::string_view value) {
        std::string folded = Fold(value);
        for (const FieldChoice& choice : field.choices) {
            std::string text = Fold(choice.text);
            // The value has to be the whole text with nothing but blanks after it, so a longer
            // word that merely begins with a choice is not accepted, unless the choice is one
            // decided by its first letter.
            if (folded.compare(0, text.size(), text) == 0 &&
                Trimmed(folded.substr(text.size())).empty())
                return;
            if (DecidedByFirstLetter(choice, folded)) return;
        }
        NotAChoice(field, column, value);
    }

    // A blank option letter whose letter stands in the column beside it.
    bool LetterBeside(const FieldLayout& field, size_t column) {
        // Looks right, then left. The caller makes sure that column is above 0, so column - 1 does
        // not wrap round. A neighbour that another field reads is left alone.
        for (size_t at : {column + 1, column - 1}) {
            if (at >= record_.size() || FieldAt(at) != nullptr) continue;
            for (const FieldChoice& choice : field.choices) {
                if (Upper(record_[at]) != choice.text[0]) continue;
                size_t first = std::min(at, column);
                RecordFinding& finding =
                    Add(Severity::Error, "field-shifted", first, 2,
                        FieldName(field) + " is blank, and the letter " +
                            Quoted(record_.substr(at, 1)) +
                            " beside it is read by no field (shifted by a column?)",
                        &field);
                // Swaps the pair: with the field at column 9 and its letter at column 10, the span
                // starts at 9 and becomes the letter and a blank. The length stays the same.
                std::string span(2, ' ');
                span[column - first] = record_[at];
                Fix(finding, first, 2, span);
                return true;
            }
        }
        return false;
    }

    // A value outside the field's texts: an error where the module shows a
    // box; where it takes any text, a warning for a letter (it then does
    // nothing) or for a word a slip away from a known one.
    void NotAChoice(const FieldLayout& field, size_t column, std::string_view value) {
        const char* code = ValueFaultCode(field);
        std::string trimmed = Trimmed(value);
        if (trimmed.empty() && field.kind == FieldKind::Letter && column > 0 &&
            LetterBeside(field, column))
            return;
        bool numeric = field.kind == FieldKind::Digits || field.kind == FieldKind::Signed;
        std::vector<std::string> near;
        // Suggestions are for words of two characters or more; a single letter or a number is
        // close to too many others. With a box the nearest texts are offered, and without one just
        // a slip counts, because any other word may be meant as it is.
        if (!numeric && trimmed.size() > 1)
            near = code != nullptr ? NearestAll(trimmed, ChoiceTexts(field))
                                   : Slips(trimmed, ChoiceTexts(field));
        std::string message =
            FieldName(field) + " holds " + Quoted(value) + ", none of " + JoinedChoices(field);
        RecordFinding* finding = nullptr;
        // Without a code and without a note in the table, the value is still an error, as nothing
        // says that the module takes other texts.
        if (code != nullptr || field.note == nullptr) {
            if (code != nullptr) message += ": the module shows " + std::string(code);
            finding = &Add(Severity::Error, "bad-choice", column, value.size(),
                           message + DidYouMean(near), &field);
        } else if (field.kind == FieldKind::Letter) {
            finding = &Add(Severity::Warning, "no-effect", column, value.size(),
                           message + " (" + field.note + ")", &field);
        } else if (!near.empty()) {
            finding = &Add(Severity::Warning, "near-choice", column, value.size(),
                           message + " (" + field.note + ")" + DidYouMean(near), &field);
        }
        // finding is still null for a word that the module takes and that resembles no known one,
        // and nothing is reported then. A fix needs a single suggestion and a value that fills its
        // field; padded to that width, it leaves the later columns and the length as they are.
        if (finding == nullptr || near.size() != 1 || value.size() != size_t(field.width)) return;
        std::string replacement = near.front();
        replacement.resize(value.size(), ' ');
        Fix(*finding, column, value.size(), replacement);
    }

    /// Keyword bodies ///

    struct Word {
        size_t at;
        std::string text;  // folded
    };

    // The module copies the body and looks for its keywords anywhere in it,
    // whatever separates them; free text around them is passed over.
    void KeywordBody() {
        // Folding keeps each character's place, so positions in body_ are columns of the record.
        // Words are gathered from after the command name. All of them have to be in words_ before
        // the fields are looked at, because Slip and claimed_ keep pointers into it that a later
        // push_back could break.
        body_ = Fold(record_);
        for (size_t at = 2 + std::strlen(command_->name); at < body_.size();) {
            if (!InWord(body_[at])) {
                ++at;
                continue;
            }
            size_t end = at;
            while (end < body_.size() && InWord(body_[end]))
                ++end;
            words_.push_back({at, body_.substr(at, end - at)});
            at = end;
        }
        for (const FieldLayout& field : command_->fields)
            if (field.width == 0)
                Group(field);
            else
                ValueKeyword(field);
        // These two come last: the parity check reads taken_, which Group fills, and NearKeywords
        // reads both taken_ and claimed_, so that it does not report a word twice.
        ParityOfEightBits();
        NearKeywords();
    }

    const FieldLayout* FieldNamed(const char* name) const {
        return FindField(*command_, name, option_);
    }

    // Words of the body in which no keyword stands, a slip away from one
    // of these texts.
    struct Slip {
        const Word* word;
        std::vector<std::string> near;
    };
    std::vector<Slip> SlipsTo(const std::vector<std::string>& texts) const {
        std::vector<Slip> slips;
        for (const Word& word : words_) {
            // Words that start with a digit are values. A word with a keyword inside it is not a
            // slip either, since the module finds that keyword there.
            if (std::isdigit(static_cast<unsigned char>(word.text[0])) || Holds(word)) continue;
            std::vector<std::string> near = Slips(word.text, texts);
            if (!near.empty()) slips.push_back({&word, near});
        }
        return slips;
    }

    // Whether a keyword of the command stands inside the word.
    bool Holds(const Word& word) const {
        // The table's texts are searched for as they stand, so they have to be in the same case as
        // the folded body.
        for (const FieldLayout& field : command_->fields)
            for (const FieldChoice& choice : field.choices)
                if (word.text.find(choice.text) != std::string::npos) return true;
        return false;
    }

    void FixWord(RecordFinding& finding, const Slip& slip) {
        // With two or more candidates the message names them and the choice is left to the author.
        if (slip.near.size() == 1)
            Fix(finding, slip.word->at, slip.word->text.size(), slip.near.front());
    }

    // A keyword the command needs: its box, at a word a slip away from it
    // when there is one.
    void Missing(const FieldLayout& field) {
        const char* code = nullptr;
        for (const FieldFault& fault : field.faults)
            if (fault.kind == FaultKind::Missing) code = fault.code;
        // Without a Missing fault the keyword is optional, and its absence is no finding.
        if (code == nullptr) return;
        std::string texts;
        for (const FieldChoice& choice : field.choices)
            texts += (texts.empty() ? "" : " or ") + std::string(choice.text);
        std::string says =
            std::string(command_->name) + " needs " + texts + ": the module shows " + code;
        std::vector<Slip> slips = SlipsTo(ChoiceTexts(field));
        if (slips.empty()) {
            Add(Severity::Error, "keyword-missing", 2, std::strlen(command_->name), says, &field);
            return;
        }
        // Words stand in record order, so this is the leftmost slip. Claiming it keeps
        // NearKeywords from warning about the same word again.
        const Slip& slip = slips.front();
        claimed_.push_back(slip.word);
        RecordFinding& finding = Add(Severity::Error, "keyword-missing", slip.word->at,
                                     slip.word->text.size(), says + DidYouMean(slip.near), &field);
        FixWord(finding, slip);
    }

    // Keywords that stand alone (the port, SET's settings, PURGE,
    // COMPLAIN): the module takes the first it looks for of a group.
    void Group(const FieldLayout& field) {
        // found follows the table's order, not the record's, and its front is the one the module
        // takes. If the record names the table's second choice first and its first choice later,
        // the first choice still wins, and the finding stands at the other.
        std::vector<std::pair<const FieldChoice*, size_t>> found;
        for (const FieldChoice& choice : field.choices) {
            size_t at = body_.find(choice.text, 2);
            if (at != std::string::npos) found.emplace_back(&choice, at);
        }
        if (found.empty()) {
            Missing(field);
            return;
        }
        // Kept for ParityOfEightBits and for NearKeywords, which skips a group that already has
        // its keyword.
        taken_[field.name] = found.front().first;
        for (size_t i = 1; i < found.size(); ++i) {
            RecordFinding& finding =
                Add(Severity::Error, "keyword-conflict", found[i].second,
                    std::strlen(found[i].first->text),
                    std::string(found.front().first->text) + " and " + found[i].first->text +
                        " are both in the record: the module takes " + found.front().first->text +
                        " and passes over " + found[i].first->text,
                    &field);
            finding.notes.push_back(
                {int(found.front().second), int(std::strlen(found.front().first->text)),
                 std::string(found.front().first->text) + " is the one it takes"});
        }
    }

    // Eight data bits go without parity, whatever parity the record names.
    void ParityOfEightBits() {
        const FieldLayout* data = FieldNamed("data");
        const FieldLayout* parity = FieldNamed("parity");
        if (data == nullptr || parity == nullptr) return;
        auto bits = taken_.find("data");
        auto taken = taken_.find("parity");
        if (bits == taken_.end() || taken == taken_.end()) return;
        // The first choice in the parity table has to be the one for no parity, and the data
        // choice that forbids parity is known by its meaning being exactly "parity none".
        // Reordering or rewording those entries changes this check.
        const FieldChoice* none = parity->choices.first;
        if (std::strcmp(bits->second->meaning, "parity none") != 0 || taken->second == none) return;
        size_t at = body_.find(taken->second->text, 2);
        Add(Severity::Error, "keyword-conflict", at, std::strlen(taken->second->text),
            std::string(bits->second->text) + " goes without parity: the module sets " +
                none->text + ", not " + taken->second->text,
            parity);
    }

    // A keyword with a value: the three characters from one separator
    // after its first place.
    void ValueKeyword(const FieldLayout& field) {
        // A keyword field with a value is looked up by its first choice alone. The checks after it
        // stop at the first finding, and they all judge the keyword's first place in the body,
        // since that is the one the module reads.
        const std::string keyword = field.choices.first->text;
        KeywordPlace first = FindKeyword(body_, keyword);
        if (first.at == std::string::npos) {
            Missing(field);
            return;
        }
        size_t separator = first.at + keyword.size();
        size_t width = std::min(body_.size(), first.value + 3) - first.at;
        // In "VAR25" the 2 is skipped as the separator and the module reads 5, not 25. In "VAR05"
        // it skips the 0 and reads 5 all the same, so nothing is reported.
        if (separator < body_.size() && IsDigit(body_[separator])) {
            size_t end = separator;
            while (end < body_.size() && IsDigit(body_[end]))
                ++end;
            std::string digits = body_.substr(separator, end - separator);
            int64_t read = UsedNumber(field, ReadDecimal(first.text).value);
            if (read == ReadDecimal(digits).value) return;
            RecordFinding& finding =
                Add(Severity::Error, "keyword-value", first.at, end - first.at,
                    "the module takes the " + Quoted(body_.substr(separator, 1)) + " after " +
                        keyword + " for its separator and reads " + NumberPhrase(field, read) +
                        " from " + Quoted(first.text) + ", not " + digits,
                    &field);
            // A blank put in front of the digits becomes the separator. That helps for up to three
            // digits, because the module reads no more than three characters of the value.
            if (digits.size() <= 3) Fix(finding, separator, 0, " ");
            return;
        }
        DecimalText read = ReadDecimal(first.text);
        int64_t used = UsedNumber(field, read.value);
        std::string inside = Inside(first.at, keyword);
        if (!read.digits) {
            RecordFinding& finding =
                Add(Severity::Error, "keyword-value", first.at, width,
                    "the module " + inside + "reads " + NumberPhrase(field, 0) + " from " +
                        (first.text.empty() ? "nothing: the record ends there"
                                            : Quoted(first.text) + ", which holds no digits"),
                    &field);
            for (KeywordPlace later = FindKeyword(body_, keyword, first.at + 1);
                 later.at != std::string::npos; later = FindKeyword(body_, keyword, later.at + 1))
                if (ReadDecimal(later.text).digits) {
                    finding.notes.push_back(
                        {int(later.at), int(keyword.size()),
                         "the module takes the first " + keyword + " and passes over this one"});
                    break;
                }
            return;
        }
        // A sign is reported even though the number can be read, since these keywords take plain
        // digits.
        if (read.sign) {
            Add(Severity::Error, "keyword-value", first.at, width,
                keyword + " takes digits: the module reads " + NumberPhrase(field, used) +
                    " from " + Quoted(first.text),
                &field);
            return;
        }
        // "VAR 1234" gives the text "123" with a 4 right behind it. The text has to be a full
        // three characters ending in a digit; otherwise the number ended by itself and later
        // digits are something else.
        size_t after = first.value + 3;
        if (first.text.size() == 3 && IsDigit(first.text.back()) && after < body_.size() &&
            IsDigit(body_[after])) {
            Add(Severity::Error, "keyword-value", first.at, after + 1 - first.at,
                "the module reads only the three characters after " + keyword +
                    "'s separator: " + NumberPhrase(field, used) + " from " + Quoted(first.text) +
                    ", not the digits after them",
                &field);
            return;
        }
        if (used != read.value) {
            Wraps(field, first.at, width, keyword + " " + std::to_string(read.value), used);
            return;
        }
        // A repeat with the same number, or with no digits, changes nothing the reader would
        // expect, so the search goes on past it. The first repeat with another number is reported
        // and ends the search. Starting at later.at + 1 makes each step move forward.
        for (KeywordPlace later = FindKeyword(body_, keyword, first.at + 1);
             later.at != std::string::npos; later = FindKeyword(body_, keyword, later.at + 1)) {
            DecimalText other = ReadDecimal(later.text);
            if (!other.digits || UsedNumber(field, other.value) == used) continue;
            RecordFinding& finding =
                Add(Severity::Error, "keyword-conflict", later.at,
                    std::min(body_.size(), later.value + 3) - later.at,
                    "the module takes the first " + keyword + ", " + NumberPhrase(field, used) +
                        ", and passes over this one",
                    &field);
            finding.notes.push_back({int(first.at), int(width), "the " + keyword + " it takes"});
            break;
        }
    }

    // "finds VAR inside "VARIOUS" and " when the keyword stands inside a
    // longer word, else nothing.
    std::string Inside(size_t at, const std::string& keyword) const {
        for (const Word& word : words_)
            if (at >= word.at && at < word.at + word.text.size() && word.text != keyword)
                return "finds " + keyword + " inside " +
                       Quoted(record_.substr(word.at, word.text.size())) + " and ";
        return "";
    }

    // Words a slip away from a keyword that the record lacks, and whose
    // group it has none of: the module passes over them.
    void NearKeywords() {
        std::vector<std::string> absent;
        for (const FieldLayout& field : command_->fields) {
            // A group that has its keyword needs no other, so its remaining texts are not offered.
            // Keywords with a value are not in taken_; for them the search in the body decides.
            if (taken_.count(field.name) > 0) continue;
            for (const FieldChoice& choice : field.choices)
                if (body_.find(choice.text, 2) == std::string::npos)
                    absent.emplace_back(choice.text);
        }
        for (const Slip& slip : SlipsTo(absent)) {
            // Missing has already reported this word as an error, with the same suggestion.
            if (std::find(claimed_.begin(), claimed_.end(), slip.word) != claimed_.end()) continue;
            RecordFinding& finding =
                Add(Severity::Warning, "near-keyword", slip.word->at, slip.word->text.size(),
                    Quoted(record_.substr(slip.word->at, slip.word->text.size())) +
                        " is no keyword of " + command_->name + ", and the module passes over it" +
                        DidYouMean(slip.near));
            FixWord(finding, slip);
        }
    }

    std::string_view record_;
    bool starred_;
    int declared_ = 0;
    int actual_ = 0;
    const CommandLayout* command_ = nullptr;
    char option_ = 0;
    // Add hands out references into this list, and Run moves it to the caller at the end.
    std::vector<RecordFinding> findings_;
    // Keyword bodies: the folded record, its words, the keyword each group
    // takes, and the words a missing keyword's finding stands at.
    std::string body_;
    std::vector<Word> words_;
    // Keyed by the field's name from the layout table; filled by Group for fields of width 0.
    std::map<std::string, const FieldChoice*> taken_;
    std::vector<const Word*> claimed_;
};

}  // namespace

// The option letter in upper case, or 0 when the command has no options or the record ends before
// the letter. The field that optionField names has to exist in the command's table, as it is used
// without a test. It is looked up with option 0, since the option is not known yet.
char RecordOption(const CommandLayout& command, std::string_view record) {
    if (command.optionField == nullptr) return 0;
    const FieldLayout* field = FindField(command, command.optionField, 0);
    size_t column = size_t(field->column);
    return column < record.size() ? Upper(record[column]) : 0;
}

// Findings keep their messages as strings of their own, while each field pointer refers to the
// layout table, so neither depends on the record's text afterwards.
std::vector<RecordFinding> CheckRecord(std::string_view record, bool starred) {
    return RecordChecker(record, starred).Run();
}

}  // namespace termsim
