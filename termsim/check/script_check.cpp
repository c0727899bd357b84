/*
 * Turns a script's text into findings with places, notes and fixes, without running the script as
 * a whole. ScriptChecker makes one pass over the lines, gathering labels, jumps, variables set so
 * far and checked records, and then settles what needs the whole script: labels, the loader's
 * error, expected boxes and the dry run of single records. Records with the same text share one
 * CheckedRecord, so its findings, variables and dry-run result are worked out once and placed
 * again at each line. The order of the steps in Run matters, since later ones read what earlier
 * ones stored or reported. ApplyFixes takes the findings back to the same text and edits it.
 */
#include "check/script_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "base/input_error.h"
#include "base/lines.h"
#include "check/record_reading.h"
#include "check/record_rules.h"
#include "check/record_variables.h"
#include "lang/events.h"
#include "lang/layout.h"
#include "lang/script.h"
#include "lang/text.h"
#include "lang/words.h"
#include "run/validation_lists.h"
#include "termcmd/sim/terminal.h"

namespace termsim {
namespace {

using Severity = Diagnostic::Severity;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Serves as the test for a known directive and as the pool for the nearest name. A directive
// missing here is reported as an error, whatever branch Directive has for it.
const std::vector<std::string> kDirectives = {"event",  "label", "goto", "on",     "set", "reset",
                                              "expect", "fail",  "copy", "record", "stop"};
const std::vector<std::string> kExpectations = {"result",  "var",  "row",     "serial",
                                                "printed", "tone", "shown",   "box",
                                                "time",    "took", "settings"};

// A label's name with its place, used both for where a label stands and for where a jump names it.
struct LabelUse {
    int line;
    int column;
    std::string name;
};

// The part must be a view into the line's own characters: the column is a pointer difference,
// which means nothing for a copy.
int ColumnOf(std::string_view line, std::string_view part) {
    return int(part.data() - line.data());
}

}  // namespace

// The loader gives a line and a message but no column, so the place is guessed from the message:
// its last word that also stands alone on the line after the first word. For "@goto foo" and a
// message ending in "label foo", the search starts at column 5, finds "foo" at 6 and gives {6, 3}.
// With no such word, the first word of the line is marked.
std::pair<int, int> PlaceOfLoadError(std::string_view line, const std::string& message) {
    std::string_view rest = line;
    std::string_view first = NextWord(rest);
    std::pair<int, int> place{0, int(std::max<size_t>(first.size(), 1))};
    std::istringstream words(message);
    std::vector<std::string> candidates;
    for (std::string word; words >> word;) {
        // Punctuation around a word of the message would keep it from matching the line: "foo":
        // must become foo first.
        while (!word.empty() && std::strchr(",;:()?\"", word.back()) != nullptr)
            word.pop_back();
        while (!word.empty() && std::strchr("(\"", word.front()) != nullptr)
            word.erase(0, 1);
        if (!word.empty()) candidates.push_back(word);
    }
    // Backwards, so that a later word of the message wins over an earlier one that is also on the
    // line.
    for (auto word = candidates.rbegin(); word != candidates.rend(); ++word) {
        // Starting past the first word keeps a message that repeats the directive's name from
        // matching there; that word is the fallback anyway.
        for (size_t at = line.find(*word, first.size()); at != std::string_view::npos;
             at = line.find(*word, at + 1)) {
            size_t end = at + word->size();
            // Without this a short word would match inside a longer one, such as "on" in "tone".
            bool alone = (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') &&
                         (end == line.size() || line[end] == ' ' || line[end] == '\t');
            if (alone) return {int(at), int(word->size())};
        }
    }
    return place;
}

// Splits an @record line into the command and its pairs, each with its column on the line, so that
// findings can point at the pair and not at a column of the laid-out record. The line must begin
// with "@record". In "var=12 x" the '=' is at 3 and the blank at 6, which gives name "var", value
// "12" and width 6.
DirectiveWords WordsOfDirective(std::string_view line) {
    DirectiveWords words;
    std::string_view rest = line.substr(1);
    NextWord(rest);  // "record"
    std::string_view name = NextWord(rest);
    words.command = {name, ColumnOf(line, name)};
    while (!rest.empty()) {
        DirectivePair pair;
        pair.column = ColumnOf(line, rest);
        size_t equals = rest.find('=');
        size_t blank = rest.find_first_of(" \t");
        // A word with no '=' of its own, or with a blank before the next '=', is kept as a pair
        // with an empty value, so that a fault naming it still finds its place.
        if (equals == std::string_view::npos || equals > blank) {
            std::string_view word = NextWord(rest);
            pair.name = std::string(word);
            pair.width = int(word.size());
            words.pairs.push_back(pair);
            continue;
        }
        pair.name = std::string(rest.substr(0, equals));
        size_t end = equals + 1;
        // A quoted value may hold blanks, so it ends at the closing quote, or at the line's end
        // when there is none. The quotes stay in the value: a="x y" closes at 6, so end is 7 and
        // the value is the 5 characters from column 2.
        if (end < rest.size() && rest[end] == '"') {
            size_t close = rest.find('"', end + 1);
            end = close == std::string_view::npos ? rest.size() : close + 1;
        } else {
            // With nothing after the '=' the search finds no blank and the minimum gives the end
            // of the line, so "var=" becomes an empty value of width 4.
            end = std::min(rest.size(), rest.find_first_of(" \t", end));
        }
        pair.value = std::string(rest.substr(equals + 1, end - equals - 1));
        pair.width = int(end);
        rest.remove_prefix(end);
        // The next pair takes its column from where rest begins, so the blanks have to go before
        // the loop comes round.
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        words.pairs.push_back(pair);
    }
    return words;
}

namespace {

// What went wrong when a box shows, named by its code in the table.
std::string BoxCause(const CommandLayout& command, char option, const std::string& code,
                     const FieldLayout*& field) {
    // Cleared first because the caller tells by it whether to mark a field: it stays null for a
    // length cause, and for a code the table does not know.
    field = nullptr;
    for (const LengthRule* rule : LengthRules(command, option))
        if (code == rule->code) return "the record's length is outside what it takes";
    // The first field that applies to the record's option and lists the code wins, so the table's
    // order decides when two fields share one.
    for (const FieldLayout& each : command.fields) {
        if (!FieldApplies(each, option)) continue;
        for (const FieldFault& fault : each.faults) {
            if (code != fault.code) continue;
            field = &each;
            std::string name = std::string("field ") + each.name;
            switch (fault.kind) {
                case FaultKind::Value:
                    return name + " holds a value the module refuses";
                case FaultKind::Missing:
                    return "the record lacks " + name;
                case FaultKind::Unreadable:
                    return "the variable of " + name + " cannot be read";
                case FaultKind::WriteFailed:
                    return "the write of the variable of " + name + " failed";
                case FaultKind::WriteRefused:
                    return "the write of the variable of " + name + " was refused";
            }
        }
    }
    return code == "M1" ? "the module knows no command of that name" : "";
}

// Variable numbers, each looked up and added in one step.
class NumberSet {
  public:
    // A number past the end was not inserted yet: the vector reaches only as far as the numbers
    // seen have made it grow.
    bool Has(int number) const {
        return number >= 0 && size_t(number) < bits_.size() && bits_[size_t(number)];
    }
    // False when the number was there already.
    bool Insert(int number) {
        // A negative number has no bit, and false reads as "there already". Variables therefore
        // gives no warning for one.
        if (number < 0) return false;
        // Growing to at least double keeps a run of rising numbers from resizing at each step:
        // with 10 bits, inserting 12 gives max(13, 20) = 20.
        if (size_t(number) >= bits_.size())
            bits_.resize(std::max(size_t(number) + 1, 2 * bits_.size()));
        if (bits_[size_t(number)]) return false;
        bits_[size_t(number)] = true;
        return true;
    }

  private:
    std::vector<bool> bits_;
};

// Stands for no index yet, as 0 is the first record of the dry run.
constexpr size_t kNotRun = size_t(-1);

// A record line's text hashed eight bytes at a time: the lines of a script
// are long and many.
struct LineHash {
    // Reads through memcpy because the text may start at an address not aligned for a 64-bit word.
    // For 20 bytes the loop takes the words at 0 and 8, and the last 4 bytes go into rest. The
    // value depends on the machine's byte order, so it suits a table in memory and not a file.
    size_t operator()(std::string_view text) const {
        // The length goes in because the tail is padded with zero bytes: without it a text and the
        // same text with a zero byte added could hash alike.
        uint64_t hash = 0xCBF29CE484222325u ^ text.size();
        size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            hash = (hash ^ word) * 0x100000001B3u;
            hash ^= hash >> 29;
        }
        uint64_t rest = 0;
        std::memcpy(&rest, text.data() + at, text.size() - at);
        hash = (hash ^ rest) * 0x100000001B3u;
        return size_t(hash ^ (hash >> 32));
    }
};

// A record once for all the lines that hold its text: as the module takes
// it (length digits filled in), its findings (a line's own for an @record),
// whether an error is among them, its variables, and its place among the
// texts the dry run runs.
struct CheckedRecord {
    std::string record;
    std::vector<RecordFinding> findings;
    // Stays false in the entries made for an @record; there Directive counts the errors that the
    // line itself added.
    bool misread = false;
    VariableUse use;
    std::string list;  // the validation list a VERIFY- reads, or empty
    // Index into the list given to DryRun, and so into its results; kNotRun until DryRunRecords
    // gives one.
    size_t dryRun = kNotRun;
};

// The checks that need the whole script: labels and jumps, lines after a
// jump or a stop, variables read early, expectations, and each record.
class ScriptChecker {
  public:
    // Keeps a view of the text and a reference to the options, so both must outlive the checker.
    ScriptChecker(std::string_view text, const std::string& file, const CheckOptions& options)
        : text_(text), options_(options) {
        out_.file = file;
    }

    // Good for one call, since the result is moved out at the end. FileLayout comes before the
    // lines are cut, because it strips the mark and fills in variables given from outside. The
    // loader's error and the dropping of expected boxes come before the dry run, which leaves out
    // lines that still have an error.
    FileDiagnostics Run() {
        // The loader's own warnings are said again below; the loader reads
        // the text whole, a byte-order mark and all, as a run's load does.
        std::ostringstream warnings;
        // A load failure is kept for ParseError and does not end the check, so the other findings
        // of the script are still reported. The caller's loaded script is filled in only when the
        // load succeeds.
        try {
            Script script = ParseScript(text_, out_.file, warnings);
            if (options_.loaded != nullptr)
                *options_.loaded = LoadedScript{std::move(script), warnings.str()};
        } catch (const InputError& error) {
            parseError_ = {error.line(), error.message()};
        }
        FileLayout();
        // Must be ready before the pass over the lines, since ValidationList asks it whether a
        // record is expected to stop at a box.
        expectedBoxes_ = ExpectedBoxesOf(text_);
        ForEachLine(text_, [this](const Line& line) {
            lines_.push_back(line.text);
            Check(line);
        });
        // Waits for the whole pass, because a jump may name a label further down.
        Labels();
        if (!expects_)
            Add(Severity::Warning, "no-expect", 0, -1, 1,
                "the script has no @expect: a run of it can only fail by an error");
        if (parseError_.first >= 0) ParseError();
        ExpectedBoxes();
        if (options_.dryRun) DryRunRecords();
        // Findings at the same line and column compare equal, and the stable sort leaves those in
        // the order they were added.
        auto before = [](const Diagnostic& a, const Diagnostic& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        };
        // Most findings come in order already.
        if (!std::is_sorted(out_.diagnostics.begin(), out_.diagnostics.end(), before))
            std::stable_sort(out_.diagnostics.begin(), out_.diagnostics.end(), before);
        KeepLines();
        return std::move(out_);
    }

  private:
    // The file's lines for the findings: all of them, or with errorsOnly
    // those that the errors, their notes and fixes name.
    void KeepLines() {
        if (!options_.errorsOnly) {
            out_.lines.assign(lines_.begin(), lines_.end());
            return;
        }
        // Lines that are not kept stay empty but hold their slot, so line n is still found at
        // index n - 1.
        out_.lines.resize(lines_.size());
        auto keep = [this](int line) {
            if (line > 0 && size_t(line) <= lines_.size())
                out_.lines[size_t(line - 1)] = lines_[size_t(line - 1)];
        };
        for (const Diagnostic& d : out_.diagnostics) {
            keep(d.line);
            for (const Note& note : d.notes)
                keep(note.line);
            for (const Edit& edit : d.fix)
                keep(edit.line);
        }
    }

    // A finding of the file; with errorsOnly a warning goes to a scratch
    // diagnostic that nothing keeps.
    Diagnostic& Add(Severity severity, const char* rule, int line, int column, int width,
                    std::string message) {
        // The caller may still add notes or a fix to what it gets back, so it needs a real object
        // even for a dropped warning. The next dropped warning resets it, so the reference is to
        // be used at once.
        if (options_.errorsOnly && severity == Severity::Warning) {
            scratch_ = Diagnostic{};
            return scratch_;
        }
        return out_.Add(severity, rule, line, column, width, std::move(message));
    }

    // Looks at the text as a whole and, besides, fills set_ with the variables that the --vars and
    // --input files give, so that the first record may read them without a warning.
    void FileLayout() {
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            Add(Severity::Warning, "byte-order-mark", 1, 0, 1,
                "a UTF-8 byte-order mark at the start; termsim skips it, a terminal's "
                "host takes it as part of the first line");
            text_.remove_prefix(kByteOrderMark.size());
        }
        // The first CR that is neither before an LF nor the text's last byte.
        for (size_t at = text_.find('\r'); at != std::string_view::npos;
             at = text_.find('\r', at + 1)) {
            // A CR as the last byte is let pass, like one before an LF. The first that is neither
            // is reported and ends the search, so a file full of them gives one warning.
            if (at + 1 == text_.size() || text_[at + 1] == '\n') continue;
            size_t start = text_.rfind('\n', at);
            start = start == std::string_view::npos ? 0 : start + 1;
            int line = 1 + int(std::count(text_.begin(), text_.begin() + long(start), '\n'));
            Add(Severity::Warning, "lone-cr", line, int(at - start), 1,
                "a CR alone ends no line: termsim reads LF or CR LF line ends");
            break;
        }
        // A variables or events file that cannot be read is the run's to
        // report; one that is no regular file (a pipe) is the run's to read.
        try {
            if (IsRegularFile(options_.vars))
                for (const auto& entry : termcmd::sim::LoadVariablesFile(options_.vars))
                    set_.Insert(entry.first);
        } catch (const termcmd::sim::ConfigError&) {
        }
        try {
            std::ostringstream ignored;
            // An event's variable counts as set from the first line on, whatever the event's time:
            // the check does not follow the clock.
            if (IsRegularFile(options_.input))
                for (const TimedEvent& timed :
                     ParseEvents(ReadWholeFile(options_.input), options_.input, ignored).events)
                    if (const auto* set = std::get_if<termcmd::sim::VariableSetEvent>(&timed.event))
                        set_.Insert(set->number);
        } catch (const InputError&) {
        }
    }

    void Check(const Line& line) {
        // The test of the first character below needs one to be there, so IsSkipped has to take
        // empty lines as well.
        if (IsSkipped(line.text)) return;
        if (line.text.front() != '@') {
            // Goes first so that a line is judged by the jumps above it.
            Reachable(line, {});
            Record(line);
            return;
        }
        // The directive's name, told once to both looks; the words after it.
        std::string_view rest = line.text.substr(1);
        std::string_view name = NextWord(rest);
        Reachable(line, name);
        Directive(line, name, rest);
    }

    // After an @goto or an @stop, nothing runs until the next label.
    // `word`: the directive's name, empty on a record.
    void Reachable(const Line& line, std::string_view word) {
        if (word == "label") {
            unreachableSince_ = 0;
            return;
        }
        if (unreachableSince_ > 0 && !reportedUnreachable_) {
            Add(Severity::Warning, "unreachable", line.number, 0, int(line.text.size()),
                "this line can never run: line " + std::to_string(unreachableSince_) +
                    " jumps away or stops, and no label stands between");
            reportedUnreachable_ = true;
        }
        if (word == "goto" || word == "stop") {
            unreachableSince_ = line.number;
            reportedUnreachable_ = false;
        }
    }

    // A name that is none of the known ones, with the nearest.
    void Unknown(const Line& line, std::string_view name, const std::vector<std::string>& known,
                 const std::string& says) {
        // The name must be a view into the line, for its column. A fix is offered only for a
        // single nearest name; with several the message lists them and the choice is left to the
        // reader.
        std::vector<std::string> near = NearestAll(name, known);
        Diagnostic& d = Add(Severity::Error, "unknown-directive", line.number,
                            ColumnOf(line.text, name), int(name.size()), says + DidYouMean(near));
        if (near.size() == 1)
            d.fix.push_back(
                {line.number, ColumnOf(line.text, name), int(name.size()), near.front()});
    }

    // `rest`: the words after the directive's name.
    void Directive(const Line& line, std::string_view name, std::string_view rest) {
        if (std::find(kDirectives.begin(), kDirectives.end(), name) == kDirectives.end()) {
            Unknown(line, name, kDirectives, "unknown directive @" + std::string(name));
            return;
        }
        if (name == "label") {
            std::string_view label = NextWord(rest);
            // emplace keeps the first place when a label is given twice, so an unused label is
            // reported where it first stands.
            labels_.emplace(std::string(label),
                            LabelUse{line.number, ColumnOf(line.text, label), std::string(label)});
        } else if (name == "goto" || name == "on") {
            // The label is the third word after @on but the first after @goto, so two words are
            // passed over.
            if (name == "on") {
                NextWord(rest);
                NextWord(rest);
            }
            std::string_view label = NextWord(rest);
            // An empty name is left out, or Labels would report a jump to a label without a name.
            if (!label.empty())
                jumps_.push_back({line.number, ColumnOf(line.text, label), std::string(label)});
        } else if (name == "set" || name == "reset" || name == "copy" || name == "fail") {
            // @copy SRC DST sets its second variable; after @fail var N the
            // script has said what a read of N gives.
            if (name == "copy" || name == "fail") NextWord(rest);
            std::string_view number = NextWord(rest);
            int value = 0;
            // Takes plain decimal numbers only. The length limit holds the value to 99999, which
            // also bounds the memory NumberSet may take. The end test refuses "7x", where the
            // reading stops at the x, and the sign test is needed because from_chars accepts a
            // minus.
            if (!number.empty() && number.size() < 6 &&
                std::from_chars(number.data(), number.data() + number.size(), value).ptr ==
                    number.data() + number.size() &&
                number.front() != '-')
                set_.Insert(value);
        } else if (name == "expect") {
            // Set before the next word is checked, so a misspelt expectation gives its own error
            // and not the no-expect warning too.
            expects_ = true;
            std::string_view what = NextWord(rest);
            if (!what.empty() &&
                std::find(kExpectations.begin(), kExpectations.end(), what) == kExpectations.end())
                Unknown(line, what, kExpectations,
                        "@expect takes result, var, row, serial, printed, tone, shown, box, "
                        "time, took or settings, not " +
                            std::string(what));
        } else if (name == "record") {
            // Laying out the record here serves as the test that it can be laid. If that throws,
            // the handler calls CheckRecordDirective, which meets the same fault again and reports
            // it at its place.
            try {
                std::string record = LayRecordDirective(rest);
                // Marks where this line's findings begin, so that errors of earlier lines do not
                // make this record count as misread.
                size_t before = out_.diagnostics.size();
                CheckRecordDirective(line.text, line.number, out_);
                bool misread = false;
                for (size_t i = before; i < out_.diagnostics.size(); ++i)
                    misread = misread || out_.diagnostics[i].severity == Severity::Error;
                // Two @record lines that lay out the same record share its variables, list and dry
                // run. Their findings are made anew for each line, since the places depend on how
                // that line is written.
                auto laid = laidOut_.find(record);
                if (laid == laidOut_.end()) {
                    CheckedRecord checked;
                    checked.record = record;
                    checked.use = VariablesOfRecord(record);
                    checked.list = ValidationListOf(record);
                    laid = laidOut_.emplace(record, std::move(checked)).first;
                }
                Variables(line, laid->second.use, WordsOfDirective(line.text), misread);
                if (!misread) ValidationList(line, laid->second, WordsOfDirective(line.text));
                records_.push_back({line.number, &laid->second});
            } catch (const std::invalid_argument&) {
                CheckRecordDirective(line.text, line.number, out_);
            }
        }
    }

    // A record line, by contrast with @record, has the record's columns as its own, so cached
    // findings need no more than the line number to be reported.
    void Record(const Line& line) {
        std::string_view text = line.text;
        // Such a line gets no findings here and does not enter records_, so the dry run leaves it
        // out too.
        if (text.find('\0') != std::string_view::npos) return;
        bool starred = text.compare(0, 2, "**") == 0;
        // Two digits cannot say more than 99, and Checked relies on that when it fills them in.
        if (starred && text.size() - 2 > 99) return;  // the loader's error names it
        // Scripts repeat their records; each text is checked once.
        auto cached = checked_.find(text);
        // The key is a view into the script's text, which lives longer than the map. A "**" line
        // and the same record with its digits written out are two entries here, as their fixes
        // differ; the dry run joins them.
        if (cached == checked_.end()) cached = checked_.emplace(text, Checked(text, starred)).first;
        CheckedRecord& checked = cached->second;
        for (const RecordFinding& finding : checked.findings) {
            if (options_.errorsOnly && finding.severity == Severity::Warning) continue;
            Diagnostic& d = Add(finding.severity, finding.rule, line.number, finding.column,
                                finding.width, finding.message);
            d.box = finding.box;
            for (const RecordNote& note : finding.notes)
                d.notes.push_back({line.number, note.column, note.width, note.message});
            for (const RecordEdit& edit : finding.fix)
                d.fix.push_back({line.number, edit.column, edit.width, edit.replacement});
        }
        Variables(line, checked.use, {}, checked.misread);
        if (!checked.misread) ValidationList(line, checked, {});
        records_.push_back({line.number, &checked});
    }

    // A record line's text as the module takes it, its findings and its
    // variables.
    static CheckedRecord Checked(std::string_view text, bool starred) {
        // Works from the text and the starred flag alone, with no line number or state of the
        // checker, which is what allows its result to be cached.
        CheckedRecord checked;
        checked.record = std::string(text);
        if (starred) {
            // The digits count what follows them: "**" with 7 characters after it becomes "07",
            // and with 34 it becomes "34". They replace the stars one for one, so the columns do
            // not move.
            size_t body = text.size() - 2;
            checked.record[0] = char('0' + body / 10);
            checked.record[1] = char('0' + body % 10);
        }
        checked.findings = CheckRecord(checked.record, starred);
        for (const RecordFinding& finding : checked.findings)
            checked.misread = checked.misread || finding.severity == Severity::Error;
        checked.use = VariablesOfRecord(checked.record);
        checked.list = ValidationListOf(checked.record);
        return checked;
    }

    // A VERIFY- whose list the run's validation folder lacks, at its file
    // field (for an @record, its pair); not one the script expects to stop
    // at an error box before it looks in a list.
    void ValidationList(const Line& line, const CheckedRecord& checked,
                        const DirectiveWords& words) {
        // A warning: nothing to look for in the check before a run.
        if (options_.errorsOnly) return;
        const std::string& record = checked.record;
        const std::string& list = checked.list;
        auto box = expectedBoxes_.find(line.number);
        // With "@expect box none" the script expects the record to get through, so the list is
        // still looked for.
        if (list.empty() || (box != expectedBoxes_.end() && box->second.code != "none")) return;
        const std::string missing = MissingValidationList(options_.validation, list);
        if (missing.empty()) return;
        // Both lookups are used without a test, so the layout table has to keep a VERIFY- command
        // with a field named file.
        const FieldLayout* file = FindField(*FindCommand("VERIFY-"), "file", 0);
        int column = file->column;
        int width = int(record.size()) - column;
        if (line.text.front() == '@') {
            // The command's name is marked unless the directive has a file pair to point at.
            column = words.command.column;
            width = int(words.command.text.size());
            for (const DirectivePair& pair : words.pairs)
                if (pair.name == "file") {
                    column = pair.column;
                    width = pair.width;
                }
        }
        Add(Severity::Warning, "validation-list", line.number, column, width,
            "VERIFY- reads the list " + list + ", but " + missing +
                ": the module shows \"The validation file was not found\" and refuses "
                "every number");
    }

    // A box the script expects of a record, in an @expect box right after
    // it, is no error of the record: the expectation checks it. A finding
    // of another box says which the script expects.
    void ExpectedBoxes() {
        // Dropping comes first, so the notes go to what is left: findings whose box is not the one
        // the script expects.
        DropExpectedBoxes(expectedBoxes_, out_);
        for (Diagnostic& d : out_.diagnostics)
            NoteExpectedBox(d);
    }
    void NoteExpectedBox(Diagnostic& d) const {
        auto expected = expectedBoxes_.find(d.line);
        // A finding that shows no box is left alone, since an expected box says nothing about it.
        if (d.box.empty() || expected == expectedBoxes_.end()) return;
        d.notes.push_back({expected->second.line, -1, 1,
                           "the script expects box " + expected->second.code + " here"});
    }
    bool Expected(int line, const std::string& box) const {
        return IsExpectedBox(expectedBoxes_, line, box);
    }

    // The variables a record reads before the script sets any of them,
    // each at the field that names it (for an @record, its pair); none for
    // a record with an error, whose variables may be misread.
    void Variables(const Line& line, const VariableUse& use, const DirectiveWords& words,
                   bool misread) {
        bool laidOut = line.text.front() == '@';
        for (const VariableRef& variable : use.read) {
            // The order of the tests matters, as Insert also records the number. It is reached
            // only for a readable variable not yet set, so a variable is warned about at its first
            // early read and not again.
            if (misread || set_.Has(variable.number) || !warnedVariables_.Insert(variable.number))
                continue;
            int column = variable.column;
            int width = variable.width;
            // The columns in the reference are those of the laid-out record and mean nothing on an
            // @record line, so the pair named like the field is marked, or the command's name when
            // the field was not given.
            if (laidOut) {
                column = words.command.column;
                width = int(words.command.text.size());
                for (const DirectivePair& pair : words.pairs)
                    if (variable.field != nullptr && pair.name == variable.field->name) {
                        column = pair.column;
                        width = pair.width;
                    }
            }
            Add(Severity::Warning, "read-before-set", line.number, column, width,
                "variable " + std::to_string(variable.number) +
                    " is read before the script sets it (by @set, @reset or a record "
                    "further up) or --vars or --input gives it");
        }
        // Done after the reads, so a record that reads and writes variable 5 is still warned about
        // when nothing set it before. Writes count even for a misread record, which spares later
        // lines a warning that only follows from its error.
        for (const VariableRef& variable : use.written)
            set_.Insert(variable.number);
    }

    void Labels() {
        std::set<std::string> used;
        std::vector<std::string> names;
        for (const auto& label : labels_)
            names.push_back(label.first);
        for (const LabelUse& jump : jumps_) {
            // A jump counts as a use even on a line that cannot run, as jumps are gathered without
            // regard to Reachable.
            used.insert(jump.name);
            if (labels_.count(jump.name) > 0) continue;
            std::vector<std::string> near = NearestAll(jump.name, names);
            Diagnostic& d = Add(Severity::Error, "unknown-label", jump.line, jump.column,
                                int(jump.name.size()), "no label " + jump.name + DidYouMean(near));
            if (near.size() == 1)
                d.fix.push_back({jump.line, jump.column, int(jump.name.size()), near.front()});
        }
        for (const auto& [name, label] : labels_)
            if (used.count(name) == 0)
                Add(Severity::Warning, "unused-label", label.line, label.column, int(name.size()),
                    "label " + name + " is never used");
    }

    // The loader's error, unless a finding at its line says it already.
    void ParseError() {
        // One error at the line is enough: what the checker says there has a closer place than the
        // loader's message.
        for (const Diagnostic& d : out_.diagnostics)
            if (d.severity == Severity::Error && d.line == parseError_.first) return;
        int line = parseError_.first;
        // Without a line of the script to search, the error is reported with no column.
        if (line <= 0 || line > int(lines_.size())) {
            Add(Severity::Error, "load-error", line, -1, 1, parseError_.second);
            return;
        }
        auto [column, width] = PlaceOfLoadError(lines_[size_t(line - 1)], parseError_.second);
        Add(Severity::Error, "load-error", line, column, width, parseError_.second);
    }

    // Records with an error of their own are left out; each text runs once.
    void DryRunRecords() {
        std::set<int> refused;
        for (const Diagnostic& d : out_.diagnostics)
            if (d.severity == Severity::Error) refused.insert(d.line);
        // Each text runs once, in the order of its first line.
        std::vector<DryRunRecord> runnable;
        std::map<std::string_view, size_t> index;
        // Slots of refused lines keep 0, which is the index of a real result, so the loop below
        // must skip those lines before it reads one.
        std::vector<size_t> runOf(records_.size());
        for (size_t i = 0; i < records_.size(); ++i) {
            const auto& [line, checked] = records_[i];
            if (refused.count(line) > 0) continue;
            // Shared in two steps: lines with one CheckedRecord find the index already there, and
            // entries with equal records meet in the index map. A "**" line, its repeat and the
            // same record with digits written out give one run, index 0, for all three. The map's
            // keys are views into the entries' records, so those must not change here.
            if (checked->dryRun == kNotRun) {
                auto [at, added] = index.emplace(checked->record, runnable.size());
                if (added) runnable.push_back({line, checked->record});
                checked->dryRun = at->second;
            }
            runOf[i] = checked->dryRun;
        }
        std::vector<DryRunResult> results;
        try {
            // Results are read by the index of the record, so DryRun has to give one for each
            // record, in the same order.
            results = DryRun(runnable, options_.limits);
        } catch (const DryRunCancelled&) {
            // A cancel must reach the caller. This handler stands first so that the next one
            // cannot turn it into a warning and let the check go on.
            throw;
        } catch (const std::runtime_error& error) {
            Add(Severity::Warning, "dry-run-failed", 0, -1, 1,
                std::string(error.what()) + "; its error boxes are not looked for");
            return;
        }
        for (size_t i = 0; i < records_.size(); ++i) {
            const int number = records_[i].first;
            const std::string& text = records_[i].second->record;
            if (refused.count(number) > 0) continue;
            const DryRunResult& result = results[runOf[i]];
            if (result.stopped.empty() && result.code.empty()) continue;
            std::string_view line = lines_[size_t(number - 1)];
            bool directive = !line.empty() && line.front() == '@';
            // Until a field is known, a record line is marked at the command's name, which follows
            // the two length digits; a directive is marked whole.
            int column = directive ? 0 : 2;
            int width = directive ? int(line.size()) : 7;
            if (!result.stopped.empty()) {
                Add(Severity::Warning, "dry-run-stopped", number, column, width,
                    "run alone, this record " + result.stopped +
                        "; the dry run gave it up and went on");
                continue;
            }
            const CommandLayout* command = CommandOfRecord(text);
            const FieldLayout* field = nullptr;
            std::string cause =
                command != nullptr
                    ? BoxCause(*command, RecordOption(*command, text), result.code, field)
                    : "";
            // The box's field narrows the mark. A trailing field runs to the line's end, and a
            // keyword field is searched for from column 2 in the folded text, as it may stand
            // anywhere in the body. If the keyword is not found, the command's name stays marked.
            if (field != nullptr && !directive) {
                if (field->column != kAnywhere) {
                    column = field->column;
                    width = field->kind == FieldKind::Trailing ? int(line.size()) - column
                                                               : field->width;
                } else if (size_t at = FoldAZ(text).find(field->choices.first->text, 2);
                           at != std::string::npos) {
                    column = int(at);
                    width = int(std::strlen(field->choices.first->text));
                }
            } else if (field != nullptr) {
                for (const DirectivePair& pair : WordsOfDirective(line).pairs)
                    if (pair.name == field->name) {
                        column = pair.column;
                        width = pair.width;
                    }
            }
            // Asked again here because the pass that drops expected boxes was over before the dry
            // run made its findings; the note below is added by hand for the same reason.
            if (Expected(number, result.code)) continue;
            Diagnostic& d = Add(Severity::Error, "dry-run-box", number, column, width,
                                "run alone, this record shows the error box " + result.code +
                                    (cause.empty() ? "" : ": " + cause));
            d.box = result.code;
            NoteExpectedBox(d);
        }
    }

    // Without the byte-order mark once FileLayout has run; lines_ and the keys of checked_ point
    // into it.
    std::string_view text_;
    const CheckOptions& options_;
    FileDiagnostics out_;
    std::vector<std::string_view> lines_;  // of text_
    Diagnostic scratch_;
    // -1 says that there was no load error. 0 cannot, since ParseError takes it as an error
    // without a line.
    std::pair<int, std::string> parseError_{-1, {}};
    std::map<std::string, LabelUse> labels_;
    std::vector<LabelUse> jumps_;
    // Variables set so far in the order of the lines, not of a run: jumps are not followed.
    NumberSet set_;
    NumberSet warnedVariables_;
    // The records of lines, by the line's text, and the records @record lays
    // out, by the record; the records of the script in order, with their lines.
    std::unordered_map<std::string_view, CheckedRecord, LineHash> checked_;
    std::map<std::string, CheckedRecord> laidOut_;
    // The pointers stay good while the two maps grow, as neither moves its elements when another
    // is added.
    std::vector<std::pair<int, CheckedRecord*>> records_;
    // Line of the jump or stop that cut off what follows; 0 while lines can be reached.
    int unreachableSince_ = 0;
    bool reportedUnreachable_ = false;
    std::map<int, ExpectedBox> expectedBoxes_;
    bool expects_ = false;
};

// The directive's fault as the layout's error names it, at the part of
// the line it concerns; a unique nearest name is its fix.
void DirectiveFault(std::string_view text, int line, const DirectiveWords& words,
                    const std::string& what, FileDiagnostics& out) {
    // Works from the wording of the layout's error messages, so a change of wording there has to
    // be followed here. If nothing matches, the command's name is marked.
    int column = words.command.column;
    int width = int(std::max<size_t>(words.command.text.size(), 1));
    const char* rule = "record-directive";
    std::string replacement;
    // Takes the text between the given words and the next question mark: "did you mean file?"
    // gives "file". Text with a blank in it, such as "file or list", is no single name and gives
    // no fix.
    auto nearest = [&](std::string_view after) {
        size_t at = what.find(after);
        size_t question = what.find('?', at);
        if (at == std::string::npos || question == std::string::npos) return std::string();
        std::string name = what.substr(at + after.size(), question - at - after.size());
        return name.find(' ') == std::string::npos ? name : std::string();
    };
    if (what.find("unknown command") != std::string::npos) {
        rule = "unknown-command";
        replacement = nearest("did you mean ");
    } else {
        const DirectivePair* twice = nullptr;
        // The first pair the message names is taken. The name is looked for with words around it,
        // since a short name alone could turn up inside another word.
        for (size_t i = 0; i < words.pairs.size(); ++i) {
            const DirectivePair& pair = words.pairs[i];
            bool named = what.find(" " + pair.name + "=") != std::string::npos ||
                         what.find("no field " + pair.name) != std::string::npos ||
                         what.find(" " + pair.name + " holds") != std::string::npos ||
                         what.find("not " + pair.name) != std::string::npos ||
                         what.find("of " + pair.name) != std::string::npos;
            // Marks the repeat and not the first one. With "file=a file=b" the first pair has none
            // before it, so named turns false; the second finds its twin and is taken.
            if (what.find("field " + pair.name + " is given twice") != std::string::npos) {
                for (size_t j = 0; j < i; ++j)
                    if (words.pairs[j].name == pair.name) twice = &pair;
                named = twice == &pair;
            }
            if (!named) continue;
            column = pair.column;
            width = pair.width;
            if (what.find("no field " + pair.name) != std::string::npos) {
                std::string field = nearest("did you mean ");
                if (!field.empty()) {
                    // The fix must leave the value alone, so the mark shrinks from the pair to its
                    // name: in "fil=A" only the 3 characters of the name are replaced.
                    width = int(pair.name.size());
                    replacement = field;
                }
            }
            break;
        }
    }
    Diagnostic& d = out.Add(Severity::Error, rule, line, column, width, what);
    if (!replacement.empty()) d.fix.push_back({line, column, width, replacement});
    (void)text;
}

}  // namespace

std::map<int, ExpectedBox> ExpectedBoxesOf(std::string_view text) {
    std::map<int, ExpectedBox> boxes;
    if (text.find("box") == std::string_view::npos) return boxes;  // most scripts expect none
    int last = 0;                                                  // the last record or @event
    ForEachLine(text, [&](const Line& line) {
        if (IsSkipped(line.text)) return;
        std::string_view rest = line.text;
        if (rest.front() != '@') {
            last = line.number;
            return;
        }
        rest.remove_prefix(1);
        std::string_view name = NextWord(rest);
        if (name == "record" || name == "event") last = line.number;
        // The second test also takes the word "box" off rest, which leaves the code as the next
        // word for the line below. An expectation ahead of the first record or event has nothing
        // to belong to and is passed over.
        if (name != "expect" || NextWord(rest) != "box" || last == 0 || boxes.count(last)) return;
        boxes[last] = {line.number, std::string(NextWord(rest))};
    });
    return boxes;
}

// The test for an empty box keeps a finding that shows none from matching an "@expect box" without
// a code.
bool IsExpectedBox(const std::map<int, ExpectedBox>& boxes, int line, const std::string& box) {
    auto expected = boxes.find(line);
    return !box.empty() && expected != boxes.end() && expected->second.code == box;
}

void DropExpectedBoxes(const std::map<int, ExpectedBox>& boxes, FileDiagnostics& file) {
    auto& all = file.diagnostics;
    all.erase(std::remove_if(
                  all.begin(), all.end(),
                  [&boxes](const Diagnostic& d) { return IsExpectedBox(boxes, d.line, d.box); }),
              all.end());
}

// Checks the record that the directive lays out and moves its findings from the record's columns
// to the line's. Notes and fixes are not carried over, because their columns are the record's too.
// The digits were laid out and not starred, hence false.
void CheckRecordDirective(std::string_view text, int line, FileDiagnostics& out) {
    DirectiveWords words = WordsOfDirective(text);
    std::string_view rest = text.substr(1);
    NextWord(rest);
    std::string record;
    try {
        record = LayRecordDirective(rest);
    } catch (const std::invalid_argument& error) {
        DirectiveFault(text, line, words, error.what(), out);
        return;
    }
    for (const RecordFinding& finding : CheckRecord(record, false)) {
        int column = 0;
        int width = int(text.size());
        std::string message = finding.message;
        if (finding.field != nullptr) {
            bool given = false;
            for (const DirectivePair& pair : words.pairs)
                if (pair.name == finding.field->name) {
                    column = pair.column;
                    width = pair.width;
                    given = true;
                }
            // The fault lies in a field the line does not mention, so the message says so and the
            // command's name is marked.
            if (!given) {
                column = words.command.column;
                width = int(words.command.text.size());
                message = "@record gives no " + std::string(finding.field->name) + "=: " + message;
            }
        } else {
            // A finding about no field in particular speaks of a record the reader cannot see in
            // the script, so the message shows it.
            message += " (in the laid-out record " + record + ")";
        }
        out.Add(finding.severity, finding.rule, line, column, width, message).box = finding.box;
    }
}

// stat follows links, so a link to a regular file passes. An empty path and one that cannot be
// looked up both give false, which lets callers pass an option that was not given.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileDiagnostics CheckScriptText(std::string_view text, const std::string& file,
                                const CheckOptions& options) {
    return ScriptChecker(text, file, options).Run();
}

// The text ends with this call, so nothing in the result may point into it.
FileDiagnostics CheckScriptFile(const std::string& path, const CheckOptions& options) {
    std::string text = ReadWholeFile(path);
    return CheckScriptText(text, path, options);
}

// Filters in place for a caller that gives its findings up; the file's name and lines stay as they
// are.
FileDiagnostics ErrorsOnly(FileDiagnostics&& file) {
    auto& list = file.diagnostics;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const Diagnostic& d) { return d.severity != Severity::Error; }),
               list.end());
    return std::move(file);
}

// Leaves the caller's findings whole and works on a copy.
FileDiagnostics ErrorsOnly(const FileDiagnostics& file) {
    FileDiagnostics errors = file;
    errors.diagnostics.clear();
    for (const Diagnostic& d : file.diagnostics)
        if (d.severity == Severity::Error) errors.diagnostics.push_back(d);
    return errors;
}

// The text must be the one the findings were made from, as the edits go by line and column. fixed
// counts findings whose fix went in, not single edits.
std::string ApplyFixes(std::string_view text, const FileDiagnostics& file, int& fixed) {
    fixed = 0;
    std::string head;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        head = std::string(kByteOrderMark);
        text.remove_prefix(kByteOrderMark.size());
    }
    // Where each line starts in the text.
    std::vector<size_t> starts;
    // The end itself is a valid start, so a text ending in LF has a last, empty line that a fix
    // may add to. "a\nb" gives the starts 0 and 2.
    for (size_t at = 0; at <= text.size();) {
        starts.push_back(at);
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    struct Change {
        size_t at;
        size_t width;
        const std::string* replacement;
    };
    // Each fix whole or not at all; one that overlaps a fix taken before it
    // waits for the next check.
    std::vector<Change> changes;
    for (const Diagnostic& d : file.diagnostics) {
        if (d.fix.empty()) continue;
        std::vector<Change> mine;
        bool fits = true;
        for (const Edit& edit : d.fix) {
            if (edit.line < 1 || size_t(edit.line) > starts.size()) {
                fits = false;
                break;
            }
            Change change{starts[size_t(edit.line - 1)] + size_t(edit.column), size_t(edit.width),
                          &edit.replacement};
            // An insertion has no width and is treated as one wide, or two at the same place would
            // not be seen to clash. Against a change of 5 to 7, an insertion at 5 clashes and one
            // at 8 does not. Edits of one fix are not compared with one another, so they have to
            // be apart already.
            for (const Change& taken : changes)
                if (change.at < taken.at + taken.width + (taken.width == 0) &&
                    taken.at < change.at + change.width + (change.width == 0))
                    fits = false;
            mine.push_back(change);
        }
        if (!fits) continue;
        changes.insert(changes.end(), mine.begin(), mine.end());
        ++fixed;
    }
    // From the end backwards, so a replacement of another length does not shift the places still
    // to come: after a change at 10, the offset 4 is still right.
    std::sort(changes.begin(), changes.end(),
              [](const Change& a, const Change& b) { return a.at > b.at; });
    std::string out(text);
    for (const Change& change : changes)
        out.replace(change.at, change.width, *change.replacement);
    // The mark goes back on: taking it off served the columns and is not itself a fix.
    return head + out;
}

}  // namespace termsim
