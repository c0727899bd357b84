/*
 * Rewrites a script line by line, either tidied for its author or expanded into plain records, and
 * shows or stores the outcome. EachLine carries both rewrites: it hands Formatted or ExpandLine a
 * line without its end, puts the end back, and turns an invalid_argument into an InputError with
 * the file and line number. FormatErrors walks the lines too, but gathers diagnostics instead of
 * stopping at the first. WriteLineDiff compares two texts by line index, which relies on a rewrite
 * giving one line for one line.
 */
#include "check/fmt.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "base/input_error.h"
#include "base/lines.h"
#include "check/record_rules.h"
#include "check/script_check.h"
#include "lang/layout.h"
#include "lang/text.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal.h"

namespace termsim {
namespace {

// The length is written in two decimal digits, so 99 is the most it can say.
constexpr size_t kLongestBody = 99;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string StarredTooLong(size_t body) {
    return "the record has " + std::to_string(body) +
           " characters after its length digits; ** can stand for at most 99";
}

// The view is a copy, so NextWord shortens it without touching the caller's line. The whole word
// has to match: "@records" is not taken for an @record.
bool IsRecordDirective(std::string_view line) {
    if (line.empty() || line.front() != '@') return false;
    std::string_view rest = line.substr(1);
    return NextWord(rest) == "record";
}

// The words of an @record after its command name, as written: name=value
// pairs, a quoted value whole.
std::vector<std::string> PairsOf(std::string_view rest) {
    std::vector<std::string> pairs;
    while (!rest.empty()) {
        size_t end = rest.find_first_of(" \t");
        size_t equals = rest.find('=');
        // In text="a b" var=5 the first blank stands inside the quotes, so the end moves to just
        // after the closing quote and the pair is text="a b". The test equals < end keeps the '='
        // of a later pair from being used for this one. An unclosed quote takes the rest of the
        // line.
        if (equals != std::string_view::npos && equals + 1 < rest.size() &&
            rest[equals + 1] == '"' && equals < end) {
            size_t close = rest.find('"', equals + 2);
            end = close == std::string_view::npos ? rest.size() : close + 1;
        }
        end = std::min(end, rest.size());
        pairs.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
    }
    return pairs;
}

// An @record with its fields in the table's order, one blank between.
std::string Normalised(std::string_view line) {
    std::string_view rest = line.substr(1);
    NextWord(rest);
    std::string_view name = NextWord(rest);
    // The laid-out record is dropped; the call is made for its exception. It has to come before
    // the sort, since command is dereferenced below without a test for null.
    LayRecordDirective(line.substr(1 + std::string_view("record").size()));  // or throws
    std::string spaced(name);
    // The table is searched with underscores read as blanks first, then with the name as written.
    // The output keeps the written name either way.
    for (char& c : spaced)
        if (c == '_') c = ' ';
    const CommandLayout* command = FindCommand(spaced);
    if (command == nullptr) command = FindCommand(name);
    std::vector<std::string> pairs = PairsOf(rest);
    FieldValues values;
    for (const std::string& pair : pairs)
        values.emplace_back(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
    char option = OptionOf(*command, values);
    // The rank is the field's index in the command's table. Several fields may share a name under
    // different options, so the option has to match as well; a pair that matches none ranks after
    // the table's last field.
    auto rank = [&](const std::string& pair) {
        std::string field = pair.substr(0, pair.find('='));
        int index = 0;
        for (const FieldLayout& each : command->fields) {
            if (field == each.name && FieldApplies(each, option)) return index;
            ++index;
        }
        return index;
    };
    // A stable sort keeps pairs of equal rank in the order the author wrote them.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    std::string out = "@record " + std::string(name);
    for (const std::string& pair : pairs)
        out += " " + pair;
    return out;
}

// A record written with its length digits, with the digits its length
// fix gives (or the blanks its length needs).
std::string WithLength(std::string_view line) {
    if (line.size() < 2 || line.compare(0, 2, "**") == 0 || line.front() == '@')
        return std::string(line);
    std::string record(line);
    // Fixes of other rules are passed over, so the fields of a record written with digits keep
    // their text even where CheckRecord has a fix for them.
    for (const RecordFinding& finding : CheckRecord(record, false)) {
        if (std::string_view(finding.rule) != "length-digits") continue;
        std::vector<RecordEdit> edits = finding.fix;
        // Edits give columns of the unchanged record. Going from the right, an edit that changes
        // the length cannot move the columns of those still to come.
        std::sort(edits.begin(), edits.end(),
                  [](const RecordEdit& a, const RecordEdit& b) { return a.column > b.column; });
        for (const RecordEdit& edit : edits)
            record.replace(size_t(edit.column), size_t(edit.width), edit.replacement);
    }
    return record;
}

std::string Formatted(std::string_view line) {
    // The comparison gives 0 only for a line of two characters or more, so size() - 2 cannot wrap
    // round.
    if (line.compare(0, 2, "**") == 0) {
        if (line.size() - 2 > kLongestBody)
            throw std::invalid_argument(StarredTooLong(line.size() - 2));
        return std::string(line);
    }
    if (IsSkipped(line)) return std::string(line);
    if (line.front() == '@') return IsRecordDirective(line) ? Normalised(line) : std::string(line);
    return WithLength(line);
}

// Each line through `change`, its end kept; a byte-order mark stays and
// the line after it is the first.
template <class Change>
std::string EachLine(std::string_view text, const std::string& file, Change change) {
    std::string out;
    out.reserve(text.size());
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        out += kByteOrderMark;
        text.remove_prefix(kByteOrderMark.size());
    }
    int number = 1;
    for (size_t at = 0; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line =
            text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
        std::string_view ending = text.substr(at + line.size(), next - at - line.size());
        // A carriage return counts as part of the line end only when a newline follows. At the
        // very end of the text, without a newline, it stays in the line.
        if (!line.empty() && line.back() == '\r' && !ending.empty()) {
            line.remove_suffix(1);
            ending = text.substr(at + line.size(), next - at - line.size());
        }
        try {
            out += change(line);
        } catch (const std::invalid_argument& error) {
            throw InputError(file, number, error.what());
        }
        out += ending;
        at = next;
    }
    return out;
}

// The lines of a text with their ends.
std::vector<std::string_view> LinesWithEnds(std::string_view text) {
    // The views point into the caller's text, which has to outlive them. Keeping the ends makes a
    // changed line end count as a change.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

void DiffLine(char mark, std::string_view line, std::ostream& out) {
    bool ended = !line.empty() && line.back() == '\n';
    out << mark << line;
    if (!ended) out << "\n\\ No newline at end of file\n";
}

}  // namespace

std::string ExpandLine(std::string_view line) {
    if (line.compare(0, 2, "**") == 0) {
        size_t body = line.size() - 2;
        if (body > kLongestBody) throw std::invalid_argument(StarredTooLong(body));
        std::string record(line);
        // body is at most 99 here, so each division gives one digit: 7 characters after the
        // asterisks give "07".
        record[0] = char('0' + body / 10);
        record[1] = char('0' + body % 10);
        return record;
    }
    if (!IsRecordDirective(line)) return std::string(line);
    std::string_view rest = line.substr(1);
    NextWord(rest);
    return LayRecordDirective(rest);
}

FileDiagnostics FormatErrors(std::string_view text, const std::string& file) {
    FileDiagnostics out;
    out.file = file;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    ForEachLine(text, [&](const Line& line) {
        out.lines.emplace_back(line.text);
        if (line.text.compare(0, 2, "**") == 0 && line.text.size() - 2 > kLongestBody)
            out.Add(Diagnostic::Severity::Error, "load-error", line.number, 0, 2,
                    StarredTooLong(line.text.size() - 2));
        if (IsRecordDirective(line.text)) {
            // The findings go to a list of their own first, because just the errors among them
            // stop a format or an expansion; warnings are dropped.
            FileDiagnostics found;
            CheckRecordDirective(line.text, line.number, found);
            for (Diagnostic& d : found.diagnostics)
                if (d.severity == Diagnostic::Severity::Error)
                    out.diagnostics.push_back(std::move(d));
        }
    });
    DropExpectedBoxes(ExpectedBoxesOf(text), out);
    return out;
}

std::string ExpandScript(std::string_view text, const std::string& file) {
    return EachLine(text, file, ExpandLine);
}

std::string FormatScript(std::string_view text, const std::string& file) {
    return EachLine(text, file, Formatted);
}

void WriteLineDiff(const std::string& file, std::string_view before, std::string_view after,
                   std::ostream& out) {
    constexpr size_t kContext = 3;
    std::vector<std::string_view> from = LinesWithEnds(before);
    std::vector<std::string_view> to = LinesWithEnds(after);
    // The shorter side is filled up with empty views, so that both can be read at every index
    // below count.
    size_t count = std::max(from.size(), to.size());
    from.resize(count);
    to.resize(count);
    std::vector<size_t> changed;
    for (size_t i = 0; i < count; ++i)
        if (from[i] != to[i]) changed.push_back(i);
    if (changed.empty()) return;
    out << "--- " << file << "\n+++ " << file << "\n";
    for (size_t first = 0; first < changed.size();) {
        size_t last = first;
        // Changes up to six lines apart share a hunk, since their three lines of context on each
        // side would otherwise overlap. Indexes 10 and 16 go together; 10 and 17 give two hunks,
        // the first ending before index 14 and the second starting there.
        while (last + 1 < changed.size() && changed[last + 1] - changed[last] <= 2 * kContext)
            ++last;
        // The test keeps the unsigned subtraction from wrapping round near the top of the text.
        size_t begin = changed[first] >= kContext ? changed[first] - kContext : 0;
        size_t end = std::min(count, changed[last] + kContext + 1);
        // One change at index 10 of 20 lines gives begin 7 and end 14, so the header reads "-8,7
        // +8,7". Both sides have the same numbers because lines are paired by index.
        out << "@@ -" << begin + 1 << "," << end - begin << " +" << begin + 1 << "," << end - begin
            << " @@\n";
        // A run of changed lines: the old ones, then the new.
        for (size_t i = begin; i < end;) {
            if (from[i] == to[i]) {
                DiffLine(' ', from[i++], out);
                continue;
            }
            size_t run = i;
            while (run < end && from[run] != to[run])
                ++run;
            for (size_t j = i; j < run; ++j)
                DiffLine('-', from[j], out);
            for (size_t j = i; j < run; ++j)
                DiffLine('+', to[j], out);
            i = run;
        }
        first = last + 1;
    }
}

void ReplaceFile(const std::string& path, const std::string& contents) {
    // Through a symbolic link the file it names is replaced, the link kept.
    std::error_code failed;
    std::filesystem::path target = std::filesystem::canonical(path, failed);
    // The canonical path is used for a link alone; any other file is written under the path as
    // given, as is one whose canonical path cannot be found.
    if (failed || !std::filesystem::is_symlink(path, failed)) target = path;
    try {
        termcmd::sim::WriteFileAtomically(target.string(), contents, "the script");
    } catch (const termcmd::sim::ConfigError& error) {
        std::string message = error.what();
        // The path leads the message; InputError puts it there again.
        if (message.compare(0, path.size() + 2, path + ": ") == 0)
            message.erase(0, path.size() + 2);
        throw InputError(path, 0, message);
    }
}

}  // namespace termsim
