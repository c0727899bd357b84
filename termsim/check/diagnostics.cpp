/*
 * Collects what the check finds in a script and writes it out as compiler-style text, as one JSON
 * document or as a SARIF log. Findings enter through FileDiagnostics::Add, and the three writers
 * only read them, along with the file's lines. Lines and columns are stored as line from 1 and
 * column from 0, and each writer converts them to its own convention on the way out. The text
 * writer maps byte columns to shown columns through ShownLine, since an escaped byte can take more
 * room than one column. The table from Rules() supplies the SARIF rule list and the index by which
 * a result refers to it.
 */
#include "check/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/color.h"
#include "base/input_error.h"
#include "lang/text.h"

namespace termsim {
namespace {

using json = nlohmann::ordered_json;
using Severity = Diagnostic::Severity;

// The same word is the label in the text output, the JSON "severity" and the SARIF "level", so a
// change here alters all three formats.
const char* SeverityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

// Wraps text in a colour's escapes when colouring.
std::string Hue(const char* hue, const std::string& text, bool color) {
    return color ? hue + text + color::kReset : text;
}

std::string Place(const std::string& file, int line, int column) {
    std::string place = file;
    if (line > 0) place += ":" + std::to_string(line);
    if (line > 0 && column >= 0) place += ":" + std::to_string(column + 1);
    return place + ":";
}

// A line as it is shown: every byte outside printable ASCII (a tab
// aside, which keeps the columns under it) as its C escape, so that no
// control byte of a script reaches the terminal raw; and the shown column
// of each of its bytes.
struct ShownLine {
    std::string text;
    std::vector<size_t> at;  // at[i]: where byte i is shown; at[size]: the end

    // Records the start of each byte before its text is appended. For 'A', a byte shown as four
    // characters, and 'B', the entries are 0, 1 and 5, with 6 as the end.
    explicit ShownLine(std::string_view line) {
        for (char c : line) {
            at.push_back(text.size());
            text += c == '\t' ? std::string(1, c) : EscapedForMessage(std::string_view(&c, 1));
        }
        // The extra entry makes at one longer than the line, so it is not empty even for an empty
        // line, and Column can rely on at.back().
        at.push_back(text.size());
    }
    // The shown column of a byte column, past the end as far past it.
    size_t Column(int column) const {
        // A negative column counts as 0, which also keeps the cast to size_t from turning it into
        // a huge index.
        size_t byte = size_t(std::max(column, 0));
        // Past the end each further byte column counts as one shown column. For "ABC", at holds 0,
        // 1, 2, 3, and column 5 gives 3 + (5 - 3) = 5.
        return byte < at.size() ? at[byte] : at.back() + (byte - (at.size() - 1));
    }
    // Blanks up to the shown column, a tab where the line has one, so that
    // what follows stands under that column.
    std::string Under(size_t shown) const {
        std::string under;
        for (size_t i = 0; i < shown; ++i)
            under.push_back(i < text.size() && text[i] == '\t' ? '\t' : ' ');
        return under;
    }
};

// Null when the finding has no line (0) or the line lies beyond those held, so callers must test
// the result. The pointer refers into file.lines and is good only while that vector stays
// unchanged.
const std::string* SourceLine(const FileDiagnostics& file, int line) {
    return line > 0 && line <= int(file.lines.size()) ? &file.lines[size_t(line - 1)] : nullptr;
}

// Writes the line and then the caret line. Both ends of the span are mapped separately, so that a
// single byte shown as four characters is marked "^~~~". On plain text, column 4 with width 3
// gives first 4 and last 7, hence "^~~" under columns 4 to 6.
void WriteCaret(const ShownLine& shown, int column, int width, std::ostream& out, bool color) {
    size_t first = shown.Column(column);
    // At least one column is marked even for a width of 0; without this bound, last - first - 1
    // would wrap around as an unsigned number.
    size_t last = std::max(first + 1, shown.Column(column + width));
    out << shown.text << "\n"
        << shown.Under(first) << Hue(color::kGreen, "^" + std::string(last - first - 1, '~'), color)
        << "\n";
}

// The replacements of a fix on the finding's own line, each under the
// columns it replaces, as compilers show a fix-it; a replacement of
// blanks alone shows in quotes.
void WriteFixIt(const ShownLine& shown, const Diagnostic& d, std::ostream& out, bool color) {
    // The finding is const and its edits may stand in any order, while the line below is built
    // from left to right, so a copy is sorted.
    std::vector<Edit> edits = d.fix;
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.column < b.column; });
    std::string line;
    for (const Edit& edit : edits) {
        // Nothing has been written yet, so returning here drops the whole fix-it line: one edit on
        // another line, or one that only deletes, hides the others as well rather than showing
        // part of a fix.
        if (edit.line != d.line || edit.replacement.empty()) return;
        std::string replacement = EscapedForMessage(edit.replacement);
        if (replacement.find_first_not_of(" \t") == std::string::npos)
            replacement = "\"" + replacement + "\"";
        size_t at = shown.Column(edit.column);
        // With "07" placed at column 2 the line is 4 long: a next edit at column 3 gives the
        // fix-it up, one at column 4 follows directly. The test also keeps the substr below within
        // its string, as Under(at) is exactly at characters long.
        if (line.size() > at) return;  // they would run together
        // Only the blanks not yet covered by the line are added. After "07" at column 2, an edit
        // "X" at column 6 takes the last two of six blanks, giving "  07  X".
        line += shown.Under(at).substr(line.size()) + replacement;
    }
    if (!line.empty()) out << Hue(color::kGreen, line, color) << "\n";
}

// 1-based first and last column of a span; an empty span (an insertion)
// ends one column before it begins.
json Columns(int line, int column, int width) {
    json item;
    item["line"] = line;
    // 0 stands for "no column" here, which cannot be mistaken for a real one because those start
    // at 1.
    item["column"] = column >= 0 ? column + 1 : 0;
    // The 0-based column plus the width is already the 1-based last column: column 4 with width 3
    // gives 5 to 7, and with width 0 gives 5 to 4.
    item["end_column"] = column >= 0 ? column + width : 0;
    return item;
}

// A file name as a URI reference: an absolute path as a file URI, any
// other relative to the folder termsim ran in (%SRCROOT%); bytes outside
// the unreserved characters and '/' percent-encoded.
std::string UriPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri;
    // The bytes are taken as unsigned because isalnum is undefined for negative values other than
    // EOF, and because c >> 4 must be an index from 0 to 15. A blank, 0x20, becomes "%20".
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

json ArtifactLocation(const std::string& file) {
    json location;
    if (!file.empty() && file.front() == '/') {
        location["uri"] = "file://" + UriPath(file);
    } else {
        location["uri"] = UriPath(file);
        // The name must match the key under originalUriBaseIds in WriteDiagnosticsSarif, by which
        // a reader resolves the relative path.
        location["uriBaseId"] = "%SRCROOT%";
    }
    return location;
}

// SARIF's endColumn is the column after the span, one more than the end_column of Columns: column
// 4 with width 3 gives 5 and 8 here, 5 and 7 there. Without a column the region names the line
// alone.
json Region(int line, int column, int width) {
    json region;
    region["startLine"] = line;
    if (column >= 0) {
        region["startColumn"] = column + 1;
        region["endColumn"] = column + width + 1;
    }
    return region;
}

json PhysicalLocation(const std::string& file, int line, int column, int width) {
    json location;
    location["artifactLocation"] = ArtifactLocation(file);
    // SARIF counts lines from 1, so a finding on the file as a whole gets no region at all.
    if (line > 0) location["region"] = Region(line, column, width);
    return location;
}

}  // namespace

// Appends the finding and returns it so that the caller can attach notes, a fix or a box. The
// reference is good only until the next Add, which may move the vector's elements. Nothing is
// sorted here, so the order of the calls is the order of the output.
Diagnostic& FileDiagnostics::Add(Severity severity, const char* rule, int line, int column,
                                 int width, std::string message) {
    Diagnostic d;
    d.severity = severity;
    d.line = line;
    d.column = column;
    // A finding marks at least one column; only an Edit uses width 0, for an insertion.
    d.width = std::max(width, 1);
    d.message = std::move(message);
    d.rule = rule;
    diagnostics.push_back(std::move(d));
    return diagnostics.back();
}

int FileDiagnostics::Count(Severity severity) const {
    return int(std::count_if(diagnostics.begin(), diagnostics.end(),
                             [severity](const Diagnostic& d) { return d.severity == severity; }));
}

const std::vector<Rule>& Rules() {
    // Built once, on the first call, and shared afterwards. An entry's position is its SARIF
    // ruleIndex, and its severity is only the default level there: each finding carries its own. A
    // rule id passed to Add needs an entry here to be described in the log.
    static const std::vector<Rule> kRules = {
        {"byte-order-mark", "a UTF-8 byte-order mark at the start", Severity::Warning},
        {"lone-cr", "a CR that ends no line", Severity::Warning},
        {"tab-in-record", "a tab inside a record, one column to the module", Severity::Warning},
        {"trailing-blanks", "blanks at the end of a ** record, which ** counts", Severity::Warning},
        {"no-expect", "a script without @expect", Severity::Warning},
        {"load-error", "a line that termsim cannot load", Severity::Error},
        {"unknown-directive", "an @ directive or @expect kind that termsim does not know",
         Severity::Error},
        {"unknown-label", "an @goto or @on to no label", Severity::Error},
        {"unused-label", "a label no jump names", Severity::Warning},
        {"unreachable", "lines after an @goto or @stop that no label makes reachable",
         Severity::Warning},
        {"read-before-set", "a variable a record reads before the script sets it",
         Severity::Warning},
        {"validation-list",
         "a VERIFY- whose list the run's --validation folder lacks, or a run without one",
         Severity::Warning},
        {"no-length-digits", "a record without its two length digits or **", Severity::Error},
        {"length-digits",
         "length digits that are not the number of characters after them (an error where the "
         "module then reads otherwise)",
         Severity::Error},
        {"unknown-command", "a command name the module does not know (M1)", Severity::Error},
        {"record-length", "a record shorter or longer than its command takes", Severity::Error},
        {"field-kind", "a number field that holds other characters", Severity::Error},
        {"field-shifted",
         "a field's text standing a column off its field (an error where the module then "
         "reads another value)",
         Severity::Error},
        {"blank-field", "a number field left blank (an error where the module shows a box)",
         Severity::Warning},
        {"cut-off", "a field the record's end cuts off (an error where the module shows a box)",
         Severity::Error},
        {"bad-choice", "a letter or word outside its set where the module shows a box",
         Severity::Error},
        {"no-effect", "an option letter outside its set, with which the command does nothing",
         Severity::Warning},
        {"near-choice", "a word one or two slips from one of its field's words", Severity::Warning},
        {"number-range", "a number outside those the module accepts (a counter)", Severity::Error},
        {"number-wraps", "a number of which the module keeps only the low bits", Severity::Error},
        {"keyword-missing", "a keyword the command needs", Severity::Error},
        {"keyword-value", "a keyword's value that the module reads otherwise than written",
         Severity::Error},
        {"keyword-conflict", "keywords of which the module takes one and passes over the other",
         Severity::Error},
        {"near-keyword", "a word one or two slips from a keyword", Severity::Warning},
        {"record-directive", "an @record that cannot be laid out", Severity::Error},
        {"dry-run-box", "an error box the record shows when it runs alone", Severity::Error},
        {"dry-run-stopped", "a record whose dry run had to be given up", Severity::Warning},
        {"dry-run-failed", "a dry run that could not start", Severity::Warning},
        {"read-error", "a file that cannot be read", Severity::Error},
    };
    return kRules;
}

void WriteDiagnostics(const FileDiagnostics& file, std::ostream& out, bool color) {
    // File names and messages are escaped like the source lines, so control bytes in them do not
    // reach the terminal raw either.
    const std::string name = EscapedForMessage(file.file);
    for (const Diagnostic& d : file.diagnostics) {
        const char* hue = d.severity == Severity::Error ? color::kRed : color::kMagenta;
        out << Hue(color::kBold, Place(name, d.line, d.column), color) << " "
            << Hue(hue, std::string(SeverityName(d.severity)) + ":", color) << " "
            << EscapedForMessage(d.message);
        if (!d.rule.empty()) out << " [" << Hue(hue, d.rule, color) << "]";
        out << "\n";
        // A finding without a column, or whose line is not held, shows its message and notes but
        // no source line, caret or fix-it.
        if (const std::string* text = SourceLine(file, d.line); text != nullptr && d.column >= 0) {
            ShownLine shown(*text);
            WriteCaret(shown, d.column, d.width, out, color);
            if (!d.fix.empty()) WriteFixIt(shown, d, out, color);
        }
        for (const Note& note : d.notes) {
            out << Hue(color::kBold, Place(name, note.line, note.column), color) << " "
                << Hue(color::kCyan, "note:", color) << " " << EscapedForMessage(note.message)
                << "\n";
            if (const std::string* text = SourceLine(file, note.line);
                text != nullptr && note.column >= 0)
                WriteCaret(ShownLine(*text), note.column, note.width, out, color);
        }
    }
}

void WriteSummary(int errors, int warnings, std::ostream& out) {
    if (errors == 0 && warnings == 0) return;
    auto count = [](int n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    if (errors > 0) out << count(errors, "error");
    if (errors > 0 && warnings > 0) out << ", ";
    if (warnings > 0) out << count(warnings, "warning");
    out << "\n";
}

void WriteDiagnosticsJson(const std::vector<FileDiagnostics>& files, std::ostream& out) {
    json document;
    document["files"] = json::array();
    int errors = 0;
    int warnings = 0;
    for (const FileDiagnostics& file : files) {
        json entry;
        // The dump at the end throws on a string that is not valid UTF-8, so text that may hold
        // arbitrary bytes goes through Latin1 before it is stored.
        entry["file"] = Latin1(file.file);
        entry["diagnostics"] = json::array();
        for (const Diagnostic& d : file.diagnostics) {
            json item = Columns(d.line, d.column, d.width);
            item["severity"] = SeverityName(d.severity);
            item["rule"] = d.rule;
            item["message"] = Latin1(d.message);
            const std::string* text = SourceLine(file, d.line);
            item["source"] = text != nullptr ? Latin1(*text) : std::string();
            item["notes"] = json::array();
            for (const Note& note : d.notes) {
                json shown = Columns(note.line, note.column, note.width);
                shown["message"] = Latin1(note.message);
                item["notes"].push_back(std::move(shown));
            }
            item["fix"] = json::array();
            for (const Edit& edit : d.fix) {
                json change = Columns(edit.line, edit.column, edit.width);
                change["replacement"] = Latin1(edit.replacement);
                item["fix"].push_back(std::move(change));
            }
            entry["diagnostics"].push_back(std::move(item));
        }
        // The totals are counted from the findings' own severities, not from the rules' usual
        // ones.
        errors += file.Count(Severity::Error);
        warnings += file.Count(Severity::Warning);
        document["files"].push_back(std::move(entry));
    }
    document["errors"] = errors;
    document["warnings"] = warnings;
    out << document.dump(2) << "\n";
}

void WriteDiagnosticsSarif(const std::vector<FileDiagnostics>& files, std::ostream& out) {
    json rules = json::array();
    for (const Rule& rule : Rules()) {
        json entry;
        entry["id"] = rule.id;
        entry["shortDescription"]["text"] = rule.summary;
        entry["defaultConfiguration"]["level"] = SeverityName(rule.severity);
        rules.push_back(std::move(entry));
    }
    // Searches the same table, in the same order, from which the rules array was built, so the
    // index fits that array. An unlisted id gives -1, and the result then goes without a
    // ruleIndex.
    auto ruleIndex = [](const std::string& id) {
        const std::vector<Rule>& all = Rules();
        for (size_t i = 0; i < all.size(); ++i)
            if (id == all[i].id) return int(i);
        return -1;
    };
    json results = json::array();
    for (const FileDiagnostics& file : files) {
        for (const Diagnostic& d : file.diagnostics) {
            json result;
            result["ruleId"] = d.rule;
            if (int index = ruleIndex(d.rule); index >= 0) result["ruleIndex"] = index;
            result["level"] = SeverityName(d.severity);
            result["message"]["text"] = Latin1(d.message);
            // The innermost braces are a key and its value, the next make an object of that pair,
            // and the outer ones list the array's elements. Dropping a level would change the
            // shape of the JSON.
            result["locations"] = json::array(
                {{{"physicalLocation", PhysicalLocation(file.file, d.line, d.column, d.width)}}});
            if (!d.notes.empty()) {
                json related = json::array();
                int id = 0;
                for (const Note& note : d.notes) {
                    json location;
                    location["id"] = id++;
                    location["physicalLocation"] = PhysicalLocation(
                        file.file, note.line > 0 ? note.line : d.line, note.column, note.width);
                    location["message"]["text"] = Latin1(note.message);
                    related.push_back(std::move(location));
                }
                result["relatedLocations"] = std::move(related);
            }
            if (!d.fix.empty()) {
                json replacements = json::array();
                for (const Edit& edit : d.fix) {
                    json replacement;
                    // The end is exclusive, so an insertion has equal columns: column 4 with width
                    // 0 gives 5 and 5, and replacing two characters there gives 5 and 7.
                    replacement["deletedRegion"] = {{"startLine", edit.line},
                                                    {"startColumn", edit.column + 1},
                                                    {"endColumn", edit.column + edit.width + 1}};
                    replacement["insertedContent"]["text"] = Latin1(edit.replacement);
                    replacements.push_back(std::move(replacement));
                }
                json change;
                change["artifactLocation"] = ArtifactLocation(file.file);
                change["replacements"] = std::move(replacements);
                json fix;
                fix["description"]["text"] = "termsim check --fix";
                // All edits of a finding go into one change of one fix, so that a tool applies
                // them together.
                fix["artifactChanges"] = json::array({std::move(change)});
                result["fixes"] = json::array({std::move(fix)});
            }
            results.push_back(std::move(result));
        }
    }
    json run;
    run["tool"]["driver"] = {
        {"name", "termsim"}, {"version", TERMSIM_VERSION}, {"rules", std::move(rules)}};
    char folder[PATH_MAX];
    // If the folder cannot be had, for instance because its path exceeds the buffer, the log is
    // still written, only without a base for its relative paths.
    if (getcwd(folder, sizeof folder) != nullptr) {
        std::string base = folder;
        // The base must end in a slash, since resolving a relative reference replaces whatever
        // follows the last one: against "/work/a", "b.txt" would become "/work/b.txt". The root
        // folder already ends in one.
        if (base.back() != '/') base += '/';
        run["originalUriBaseIds"]["%SRCROOT%"]["uri"] = "file://" + UriPath(base);
    }
    run["columnKind"] = "unicodeCodePoints";
    run["results"] = std::move(results);
    json log;
    log["$schema"] =
        "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
        "sarif-schema-2.1.0.json";
    log["version"] = "2.1.0";
    log["runs"] = json::array({std::move(run)});
    out << log.dump(2) << "\n";
}

}  // namespace termsim
