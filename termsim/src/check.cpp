/*
 * Checks a script without running it as a whole and gathers errors and warnings with line and
 * column. One checker object takes the text through a single pass: byte-level layout first, then
 * the loader for its one error, then line by line, where labels, jumps, set variables and records
 * pile up in shared members. What needs the whole script comes after: matching jumps to labels,
 * the loader's error, and an optional dry run of the records that have no error. The findings are
 * sorted last, so each step may add them in its own order.
 */
#include "check.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "dry_run.h"
#include "events.h"
#include "input_error.h"
#include "layout.h"
#include "lines.h"
#include "record_check.h"
#include "script.h"
#include "termcmd/sim/terminal.h"
#include "text.h"

namespace termsim {
namespace {

using Severity = Diagnostic::Severity;

// Serves for a label's definition and for a jump to it alike; the column is 0-based within the
// line, as Diagnostic wants it.
struct LabelUse {
    int line;
    int column;
    std::string name;
};

// The checks that need the whole script: labels and jumps, lines after a
// jump or a stop, variables read early, expectations, and each record.
class ScriptChecker {
  public:
    // Both the text and the options are kept by reference, not copied, so they must outlive the
    // checker.
    ScriptChecker(std::string_view text, const std::string& file, const CheckOptions& options)
        : text_(text), options_(options) {
        out_.file = file;
    }

    // Good for one call per object: the result is moved out at the end and the members are never
    // reset. FileLayout has to go first, since it strips the byte-order mark from text_ before the
    // loader and the line pass see it, and fills set_ before a record is checked.
    FileDiagnostics Run() {
        FileLayout();
        std::ostringstream ignored;  // the loader's own warnings are said again below
        try {
            ParseScript(text_, out_.file, ignored);
        } catch (const InputError& error) {
            // The loader stops at its first error. It is kept for later, because the checks below
            // may find the same fault with a better column.
            parseError_ = {error.line(), error.message()};
        }
        ForEachLine(text_, [this](const Line& line) {
            out_.lines.emplace_back(line.text);
            Check(line);
        });
        // Only now are all labels known; a jump may go forward to a label further down.
        Labels();
        if (!expects_)
            out_.Add(Severity::Warning, 0, -1, 1,
                     "the script has no @expect: a run of it can only fail by an error");
        // ParseError looks at the errors already added, and the dry run leaves out every line with
        // an error, so the order of these two matters.
        if (parseError_.first >= 0) ParseError();
        if (options_.dryRun) DryRunRecords();
        std::stable_sort(out_.diagnostics.begin(), out_.diagnostics.end(),
                         [](const Diagnostic& a, const Diagnostic& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        return std::move(out_);
    }

  private:
    void FileLayout() {
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            out_.Add(Severity::Warning, 1, 0, 1,
                     "a UTF-8 byte-order mark at the start; termsim skips it, a terminal's "
                     "host takes it as part of the first line");
            text_.remove_prefix(kByteOrderMark.size());
        }
        int line = 1;
        for (size_t at = 0; at < text_.size(); ++at) {
            if (text_[at] == '\n') ++line;
            // Passes over everything but a CR that has no LF after it; a CR as the very last
            // character is let through by the next test.
            if (text_[at] != '\r' || (at + 1 < text_.size() && text_[at + 1] == '\n')) continue;
            if (at + 1 == text_.size()) continue;
            size_t start = text_.rfind('\n', at);
            start = start == std::string_view::npos ? 0 : start + 1;
            out_.Add(Severity::Warning, line, int(at - start), 1,
                     "a CR alone ends no line: termsim reads LF or CR LF line ends");
            // One warning stands for all further lone CRs in the file.
            break;
        }
        // A variables or events file that cannot be read is the run's to
        // report; one that is no regular file (a pipe) is the run's to read.
        try {
            // Reading a pipe here would use up what the run is to read from it. An empty path, for
            // an option not given, fails the test too.
            if (IsRegularFile(options_.vars))
                for (const auto& entry : termcmd::sim::LoadVariablesFile(options_.vars))
                    set_.insert(entry.first);
        } catch (const termcmd::sim::ConfigError&) {
        }
        try {
            std::ostringstream ignored;
            // The events' times play no part: a variable that an event sets late in the run counts
            // as set from the first line.
            if (IsRegularFile(options_.input))
                for (const TimedEvent& timed :
                     ParseEvents(ReadWholeFile(options_.input), options_.input, ignored).events)
                    if (const auto* set = std::get_if<termcmd::sim::VariableSetEvent>(&timed.event))
                        set_.insert(set->number);
        } catch (const InputError&) {
        }
    }

    void Check(const Line& line) {
        // The code below takes the line's front character, so an empty line must not get past this
        // test.
        if (IsSkipped(line.text)) return;
        Reachable(line);
        if (line.text.front() == '@')
            Directive(line);
        else
            Record(line);
    }

    // After an @goto or an @stop, nothing runs until the next label.
    void Reachable(const Line& line) {
        // For a record the word stays empty, so only a directive can open or close an unreachable
        // stretch.
        std::string_view rest = line.text.substr(line.text.front() == '@' ? 1 : 0);
        std::string_view word = line.text.front() == '@' ? NextWord(rest) : std::string_view();
        if (word == "label") {
            unreachableSince_ = 0;
            return;
        }
        if (unreachableSince_ > 0 && !reportedUnreachable_) {
            out_.Add(Severity::Warning, line.number, 0, int(line.text.size()),
                     "this line can never run: line " + std::to_string(unreachableSince_) +
                         " jumps away or stops, and no label stands between");
            reportedUnreachable_ = true;
        }
        if (word == "goto" || word == "stop") {
            unreachableSince_ = line.number;
            reportedUnreachable_ = false;
        }
    }

    void Directive(const Line& line) {
        std::string_view rest = line.text.substr(1);
        std::string_view name = NextWord(rest);
        // Works by pointer difference, so the part must be a view into this line's own text, as
        // the words cut from it are, and not a copy.
        auto column = [&line](std::string_view part) {
            return int(part.data() - line.text.data());
        };
        if (name == "label") {
            std::string_view label = NextWord(rest);
            // emplace keeps the first definition when a label is repeated, so an unused label is
            // reported where it first stands.
            labels_.emplace(std::string(label),
                            LabelUse{line.number, column(label), std::string(label)});
        } else if (name == "goto" || name == "on") {
            // Two words stand between @on and its label.
            if (name == "on") {
                NextWord(rest);
                NextWord(rest);
            }
            std::string_view label = NextWord(rest);
            if (!label.empty()) jumps_.push_back({line.number, column(label), std::string(label)});
        } else if (name == "set" || name == "reset" || name == "copy" || name == "fail") {
            // @copy SRC DST sets its second variable; after @fail var N the
            // script has said what a read of N gives.
            if (name == "copy" || name == "fail") NextWord(rest);
            // Only one to five digits are taken, which keeps stoi from overflowing or throwing;
            // anything else is passed over without a finding here.
            std::string_view number = NextWord(rest);
            if (!number.empty() &&
                number.find_first_not_of("0123456789") == std::string_view::npos &&
                number.size() < 6)
                set_.insert(std::stoi(std::string(number)));
        } else if (name == "expect") {
            expects_ = true;
        } else if (name == "record") {
            try {
                std::string record = LayRecordDirective(rest);
                RecordText(line, record, false, true);
            } catch (const std::invalid_argument&) {
                // The loader's error names it.
            }
        }
    }

    void Record(const Line& line) {
        std::string record(line.text);
        bool starred = record.compare(0, 2, "**") == 0;
        // Such a record gets no further check and no dry run, which hands records over as C
        // strings that end at the first NUL.
        if (record.find('\0') != std::string::npos) return;
        if (starred) {
            // The length counts what follows the two stars, and two digits hold at most 99. For
            // "**" and 7 characters body is 7, giving "07"; for 45 it gives "45".
            size_t body = record.size() - 2;
            if (body > 99) return;  // the loader's error names it
            record[0] = char('0' + body / 10);
            record[1] = char('0' + body % 10);
        }
        RecordText(line, record, starred, false);
    }

    // A record laid out by @record has no columns in the line: its findings
    // point at the whole directive.
    void RecordText(const Line& line, const std::string& record, bool starred, bool laidOut) {
        // Scripts repeat their records; each text is checked once.
        auto cached = checked_.find({record, starred});
        // The key holds starred as well as the text, since CheckRecord is given both and may judge
        // the same text differently.
        if (cached == checked_.end())
            cached = checked_.emplace(std::make_pair(record, starred), CheckRecord(record, starred))
                         .first;
        // A copy on purpose: the message is moved from below, and a reference would empty the
        // cached one for the next line with the same record.
        for (RecordFinding finding : cached->second) {
            if (laidOut)
                out_.Add(finding.severity, line.number, 0, int(line.text.size()),
                         finding.message + " (in the laid-out record " + record + ")");
            else
                out_.Add(finding.severity, line.number, finding.column, finding.width,
                         std::move(finding.message));
        }
        // Reads are looked at before this record's writes are added, so a record that reads and
        // writes the same unset variable is still reported.
        VariableUse use = VariablesOfRecord(record);
        for (int variable : use.read) {
            // Each variable is reported at its first early read only, however many records read
            // it.
            if (set_.count(variable) > 0 || !warnedVariables_.insert(variable).second) continue;
            out_.Add(Severity::Warning, line.number, laidOut ? 0 : 2, laidOut ? 1 : 7,
                     "variable " + std::to_string(variable) +
                         " is read before the script sets it (by @set, @reset or a record "
                         "further up) or --vars or --input gives it");
        }
        set_.insert(use.written.begin(), use.written.end());
        // Records with errors are kept too; the dry run sorts them out once all errors are known.
        records_.push_back({line.number, record});
    }

    // A label counts as used if any jump names it, even a jump that can never run.
    void Labels() {
        std::set<std::string> used;
        std::vector<std::string> names;
        for (const auto& label : labels_)
            names.push_back(label.first);
        for (const LabelUse& jump : jumps_) {
            used.insert(jump.name);
            if (labels_.count(jump.name) > 0) continue;
            std::string nearest = Nearest(jump.name, names);
            out_.Add(Severity::Error, jump.line, jump.column, int(jump.name.size()),
                     "no label " + jump.name +
                         (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
        }
        for (const auto& [name, label] : labels_)
            if (used.count(name) == 0)
                out_.Add(Severity::Warning, label.line, label.column, int(name.size()),
                         "label " + name + " is never used");
    }

    // The loader's error, unless a finding at its line says it already.
    void ParseError() {
        // A warning on that line does not suppress the loader's error; only another error does.
        for (const Diagnostic& d : out_.diagnostics)
            if (d.severity == Severity::Error && d.line == parseError_.first) return;
        out_.Add(Severity::Error, parseError_.first, -1, 1, parseError_.second);
    }

    // Records with an error of their own are left out; each text runs once.
    void DryRunRecords() {
        std::set<int> refused;
        for (const Diagnostic& d : out_.diagnostics)
            if (d.severity == Severity::Error) refused.insert(d.line);
        std::vector<DryRunRecord> runnable;
        std::map<std::string, size_t> index;
        // The refused test must come first: emplace would otherwise index a text that is never
        // pushed, and later positions would be off. For texts A, B, A, runnable holds A and B, and
        // the third record finds position 0.
        for (const DryRunRecord& record : records_)
            if (refused.count(record.line) == 0 &&
                index.emplace(record.text, runnable.size()).second)
                runnable.push_back(record);
        std::vector<DryRunResult> results;
        try {
            results = DryRun(runnable);
        } catch (const std::runtime_error& error) {
            // A dry run that fails as a whole costs one warning on the file; the findings so far
            // stand.
            out_.Add(Severity::Warning, 0, -1, 1,
                     std::string(error.what()) + "; its error boxes are not looked for");
            return;
        }
        for (const DryRunRecord& record : records_) {
            auto found = index.find(record.text);
            // Must precede the use of found, which may be the end iterator for a refused record. A
            // record that is not refused always has its text in the index.
            if (refused.count(record.line) > 0) continue;
            const DryRunResult& result = results[found->second];
            // Lines are numbered from 1, the vector from 0.
            const std::string& line = out_.lines[size_t(record.line - 1)];
            bool directive = !line.empty() && line.front() == '@';
            // A directive is marked whole; a plain record is marked for seven columns after its
            // two length digits.
            int column = directive ? 0 : 2;
            int width = directive ? int(line.size()) : 7;
            if (!result.stopped.empty())
                out_.Add(Severity::Warning, record.line, column, width,
                         "run alone, this record " + result.stopped +
                             "; the dry run gave it up and went on");
            else if (!result.code.empty())
                out_.Add(Severity::Error, record.line, column, width,
                         "run alone, this record shows the error box " + result.code);
        }
    }

    std::string_view text_;
    const CheckOptions& options_;
    FileDiagnostics out_;
    // The line is -1 while there is no error; 0 is a real value, an error on the file as a whole.
    std::pair<int, std::string> parseError_{-1, {}};
    std::map<std::string, LabelUse> labels_;
    std::vector<LabelUse> jumps_;
    // Variables known to be set so far. It follows the order of the text, not the path of jumps,
    // and nothing is ever taken out.
    std::set<int> set_;
    std::set<int> warnedVariables_;
    std::vector<DryRunRecord> records_;
    std::map<std::pair<std::string, bool>, std::vector<RecordFinding>> checked_;
    // 0 while lines can be reached, else the line of the jump or stop that cut them off.
    int unreachableSince_ = 0;
    bool reportedUnreachable_ = false;
    bool expects_ = false;
};

}  // namespace

// stat follows symbolic links, so a link to a regular file counts; a path that cannot be looked up
// gives false.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileDiagnostics CheckScriptText(std::string_view text, const std::string& file,
                                const CheckOptions& options) {
    return ScriptChecker(text, file, options).Run();
}

// Nothing is caught here, so a failure to read the file goes to the caller instead of becoming a
// finding.
FileDiagnostics CheckScriptFile(const std::string& path, const CheckOptions& options) {
    std::string text = ReadWholeFile(path);
    return CheckScriptText(text, path, options);
}

// The file's lines are kept in full, because the findings left still refer to them by number;
// their order stays too.
FileDiagnostics ErrorsOnly(const FileDiagnostics& file) {
    FileDiagnostics errors = file;
    errors.diagnostics.clear();
    for (const Diagnostic& d : file.diagnostics)
        if (d.severity == Severity::Error) errors.diagnostics.push_back(d);
    return errors;
}

}  // namespace termsim
