#include "suite_report.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "input_error.h"
#include "lines.h"
#include "text.h"
#include "transcript.h"

namespace termsim {
namespace {

std::string Seconds(double seconds, const char* unit = "") {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f%s", seconds, unit);
    return text;
}

// N of "line N" at the start of the text, and where it ends; 0 for none.
int LineWord(std::string_view text, size_t& end) {
    end = 5;
    if (text.compare(0, end, "line ") != 0) return 0;
    int number = 0;
    for (; end < text.size() && text[end] >= '0' && text[end] <= '9' && number < 10000000; ++end)
        number = number * 10 + (text[end] - '0');
    return end > 5 ? number : 0;
}

// The number N of a transcript line "line N: ...", or 0.
int StepLine(std::string_view line) {
    size_t end = 0;
    int number = LineWord(line, end);
    return number > 0 && line.substr(end, 2) == ": " ? number : 0;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A message naming the script at a line (0: none).
std::string AtLine(const SuiteScript& script, int line, const std::string& what) {
    return script.shown + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what;
}

// The transcript's first failed expectation, "N: TEXT: expected E, actual A".
bool FailedExpectation(const SuiteScript& script, const std::vector<Line>& lines,
                       std::string& message) {
    const std::string_view failed = "  FAILED", expected = "  expected ", actual = "  actual   ";
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        std::string_view line = lines[i].text;
        int number = StepLine(line);
        if (number == 0 || !EndsWith(line, failed) || !StartsWith(lines[i + 1].text, expected) ||
            !StartsWith(lines[i + 2].text, actual))
            continue;
        std::string_view text = line.substr(line.find(": ") + 2);
        text.remove_suffix(failed.size());
        message = AtLine(script, number,
                         std::string(text) + ": expected " +
                             std::string(lines[i + 1].text.substr(expected.size())) + ", actual " +
                             std::string(lines[i + 2].text.substr(actual.size())));
        return true;
    }
    return false;
}

// The line of the last step the transcript shows, or 0.
int LastStep(const std::vector<Line>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (int number = StepLine(it->text)) return number;
    return 0;
}

// Whether the text starts "FILE:LINE: ".
bool NamesFileLine(std::string_view text) {
    size_t colon = text.find(':'), end = colon + 1;
    while (colon != std::string_view::npos && end < text.size() && text[end] >= '0' &&
           text[end] <= '9')
        ++end;
    return colon != std::string_view::npos && colon > 0 && end > colon + 1 &&
           text.substr(end, 2) == ": ";
}

// termsim's first error on standard error, its file named as for the
// suite: "FILE:LINE: what" (also after "termsim: ", as a variables file's
// error is told) names a file from the script's folder, and "termsim:
// what" is about the script's run as a whole. The notice of a pty's path
// is no error.
bool FirstError(const SuiteScript& script, const std::string& err, std::string& message) {
    for (const Line& line : SplitLines(err)) {
        std::string_view text = line.text;
        // Warnings, the pty paths and --trace's service calls ("[  0.000] ...")
        // are no errors.
        size_t pty = text.find(" is the pty ");
        if (text.empty() || text.find(": warning: ") != std::string_view::npos ||
            (StartsWith(text, "termsim: serial ") && pty != std::string_view::npos &&
             pty < text.find(':', 9)) ||
            StartsWith(text, "["))
            continue;
        if (StartsWith(text, "termsim: ")) text.remove_prefix(9);
        if (text.data() != line.text.data() && !NamesFileLine(text)) {
            message = AtLine(script, 0, std::string(text));
            return true;
        }
        size_t colon = text.find(':');
        std::filesystem::path file(std::string(text.substr(0, colon)));
        if (colon == std::string_view::npos || colon == 0 || file.is_absolute()) {
            message = std::string(text);
        } else {
            std::filesystem::path folder = std::filesystem::path(script.shown).parent_path();
            message = (folder / file).lexically_normal().generic_string() +
                      std::string(text.substr(colon));
        }
        return true;
    }
    return false;
}

// The outcome that ends a transcript, "... at T: line N ...", at its line.
bool OutcomeLine(const SuiteScript& script, const std::vector<Line>& lines, std::string& message) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view text = it->text;
        if (text.empty()) continue;
        if (text.find(" at ") == std::string_view::npos || StartsWith(text, " ")) return false;
        size_t mention = text.find(": line "), end = 0;
        int number =
            mention == std::string_view::npos ? 0 : LineWord(text.substr(mention + 2), end);
        message = AtLine(script, number, std::string(text));
        return true;
    }
    return false;
}

std::string Past(int line) {
    return line > 0 ? ", past line " + std::to_string(line) : std::string();
}

void AppendUtf8OrEscaped(std::string_view text, size_t& at, std::string& out) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    uint32_t code = lead & (0x7F >> length);
    bool valid = length > 0 && lead <= 0xF4 && at + length <= text.size();
    for (size_t i = 1; valid && i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        valid = (next & 0xC0) == 0x80;
        code = code << 6 | (next & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kLeast[length] && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
    if (valid) {
        out.append(text.substr(at, length));
        at += length;
        return;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
    out += escaped;
    ++at;
}

// The testcase's class: the script's folder as shown, '.' for '/'. CI
// systems split it at its dots, so a leading "/", "./" or "../" that would
// make empty names is left out; a script shown without a folder takes the
// name of the folder it runs in.
std::string ClassName(const SuiteScript& script) {
    std::string name;
    for (const std::filesystem::path& part : std::filesystem::path(script.shown).parent_path()) {
        const std::string text = part.string();
        if (text.empty() || text == "/" || text == "." || text == "..") continue;
        name += (name.empty() ? "" : ".") + text;
    }
    if (!name.empty()) return name;
    return FolderName(script.folder);
}

// A JSON text's bytes: each code point from U+0000 to U+00FF is one byte.
std::string Bytes(const std::string& utf8) {
    std::string bytes;
    for (size_t at = 0; at < utf8.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(utf8[at]);
        if ((c == 0xC2 || c == 0xC3) && at + 1 < utf8.size())
            bytes += char(((c & 0x03) << 6) | (utf8[++at] & 0x3F));
        else
            bytes += char(c);
    }
    return bytes;
}

// A JSON transcript as the lines of the text one that the verdict is read
// from: each step's line, a failed expectation's expected and actual, and
// the outcome. A document cut short (by a crash) gives the steps it holds.
std::string TextOfJson(const std::string& out) {
    using Json = nlohmann::json;
    std::string text, key;
    auto take = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key) key = parsed.get<std::string>();
        if (event != Json::parse_event_t::object_end || !parsed.is_object()) return true;
        if (depth == 2 && key == "steps" && parsed.value("line", 0) > 0) {
            bool failed = parsed.value("held", true) == false;
            text += "line " + std::to_string(parsed.value("line", 0)) + ": " +
                    Bytes(parsed.value("text", "")) + (failed ? "  FAILED" : "") + "\n";
            if (failed)
                text += "  expected " + QuoteBytes(Bytes(parsed.value("expected", ""))) +
                        "\n  actual   " + QuoteBytes(Bytes(parsed.value("actual", ""))) + "\n";
        } else if (depth == 1 && key == "outcome" && parsed.contains("end_ms")) {
            std::string message = Bytes(parsed.value("message", ""));
            text += parsed.value("status", "") + " at " +
                    FormatMs(parsed.value("end_ms", uint64_t(0))) +
                    (message.empty() ? "" : ": " + message) + "\n";
        }
        return true;
    };
    const Json whole = Json::parse(out, take, false);  // discarded when cut short
    (void)whole;
    return text;
}

}  // namespace

const char* VerdictName(ScriptVerdict::Kind kind) {
    switch (kind) {
        case ScriptVerdict::Kind::Pass:
            return "PASS";
        case ScriptVerdict::Kind::Fail:
            return "FAIL";
        case ScriptVerdict::Kind::Hang:
            return "HANG";
        case ScriptVerdict::Kind::Crash:
            return "CRASH";
    }
    return "";
}

ScriptVerdict Judge(const SuiteScript& script, const ScriptRun& run, double timeoutSeconds) {
    // A script whose options hold --json writes its transcript as JSON.
    const std::string text = StartsWith(run.out, "{") ? TextOfJson(run.out) : std::string();
    const std::vector<Line> lines = SplitLines(text.empty() ? run.out : text);
    ScriptVerdict verdict;
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g s", timeoutSeconds);
    const int last = LastStep(lines);
    switch (run.end) {
        case ScriptRun::End::TimedOut:
            verdict.kind = ScriptVerdict::Kind::Hang;
            verdict.message = AtLine(script, last,
                                     std::string("still running after the ") + limit + " limit" +
                                         Past(last) + "; killed");
            return verdict;
        case ScriptRun::End::Signalled:
            verdict.kind = ScriptVerdict::Kind::Crash;
            verdict.message = AtLine(script, last,
                                     "ended by signal " + std::to_string(run.status) + " (" +
                                         strsignal(run.status) + ")" + Past(last));
            return verdict;
        case ScriptRun::End::Exited:
            break;
    }
    if (run.status == 0) return verdict;
    verdict.kind = ScriptVerdict::Kind::Fail;
    if (!FailedExpectation(script, lines, verdict.message) &&
        !FirstError(script, run.err, verdict.message) &&
        !OutcomeLine(script, lines, verdict.message))
        verdict.message = AtLine(script, 0, "exit status " + std::to_string(run.status));
    return verdict;
}

std::string VerdictLine(const SuiteScript& script, const ScriptRun& run,
                        const ScriptVerdict& verdict) {
    std::string line = VerdictName(verdict.kind);
    line.resize(5, ' ');
    // A path's control bytes would reach the terminal raw; the messages
    // that termsim itself writes show them as C escapes already.
    line += "  " + EscapedForMessage(script.shown) + "  " + Seconds(run.seconds, "s");
    if (!verdict.message.empty()) line += "  " + EscapedForMessage(verdict.message);
    return line;
}

std::string XmlText(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const char* entity = nullptr;
        switch (c) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = attribute ? "&quot;" : nullptr;
                break;
            case '\n':
                entity = attribute ? "&#10;" : nullptr;
                break;
            case '\r':
                entity = "&#13;";
                break;
            case '\t':
                entity = attribute ? "&#9;" : nullptr;
                break;
        }
        if (entity) {
            out += entity;
            ++at;
        } else if (static_cast<unsigned char>(c) >= 0x80 ||
                   (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')) {
            AppendUtf8OrEscaped(text, at, out);
        } else {
            out += c;
            ++at;
        }
    }
    return out;
}

std::string JUnitXml(const std::vector<SuiteCase>& cases, const SuiteSummary& summary) {
    size_t failures = 0, errors = 0;
    for (const SuiteCase& c : cases) {
        failures += c.verdict.kind == ScriptVerdict::Kind::Fail ||
                    c.verdict.kind == ScriptVerdict::Kind::Hang;
        errors += c.verdict.kind == ScriptVerdict::Kind::Crash;
    }
    const std::string counts = " tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                               "\"";
    const std::string name = XmlText(summary.name, true);
    const std::string time = " time=\"" + Seconds(summary.seconds) + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"" + name + "\"" + counts + time + ">\n";
    xml += "  <testsuite name=\"" + name + "\"" + counts + " skipped=\"0\"" + time +
           " timestamp=\"" + XmlText(summary.timestamp, true) + "\" hostname=\"" +
           XmlText(summary.hostname, true) + "\">\n";
    for (const SuiteCase& c : cases) {
        std::string classname = ClassName(*c.script);
        if (classname.empty()) classname = summary.name;
        std::string testName = c.script->file.substr(0, c.script->file.size() - 5);
        xml += "    <testcase classname=\"" + XmlText(classname, true) + "\" name=\"" +
               XmlText(testName, true) + "\" time=\"" + Seconds(c.run.seconds) + "\">\n";
        if (c.verdict.kind != ScriptVerdict::Kind::Pass) {
            const char* element =
                c.verdict.kind == ScriptVerdict::Kind::Crash ? "error" : "failure";
            xml += std::string("      <") + element + " message=\"" +
                   XmlText(c.verdict.message, true) + "\" type=\"" + VerdictName(c.verdict.kind) +
                   "\">" + XmlText(c.verdict.message) + "</" + element + ">\n";
        }
        xml += "      <system-out>" + XmlText(c.run.out) + "</system-out>\n";
        xml += "      <system-err>" + XmlText(c.run.err) + "</system-err>\n";
        xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

}  // namespace termsim
