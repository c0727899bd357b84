/*
 * Turns what a script's process left behind into a verdict, a console line and a JUnit test case.
 * VerdictLines reduces a transcript or an error stream to the few lines a verdict needs, reading
 * through Json when the transcript opens with a brace. Judge puts both streams through it and
 * picks the message. JUnitXml builds a report from cases held in memory, while JUnitReport spools
 * each case to a temporary file as it is added and orders them in Write. Both build their cases
 * and frame from the same helpers, so the reports have one form.
 */
#include "suite/suite_report.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/input_error.h"
#include "base/lines.h"
#include "lang/text.h"
#include "run/coverage.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal_config.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

// Three decimals and then the unit: 0.5 with "s" gives "0.500s". The JUnit times leave the unit
// out.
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
    // A failed expectation is three lines in a row: the step, what was expected and what came. The
    // loop stops two short of the end so that both followers exist.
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
    // Searching from the end gives the furthest step the script is known to have reached, which
    // Judge reports for hangs and crashes.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (int number = StepLine(it->text)) return number;
    return 0;
}

// Whether the text starts "FILE:LINE: ".
bool NamesFileLine(std::string_view text) {
    // Without a colon, end wraps round to 0; the tests for npos below keep it from being used.
    size_t colon = text.find(':'), end = colon + 1;
    while (colon != std::string_view::npos && end < text.size() && text[end] >= '0' &&
           text[end] <= '9')
        ++end;
    return colon != std::string_view::npos && colon > 0 && end > colon + 1 &&
           text.substr(end, 2) == ": ";
}

// Warnings, the pty paths, --trace's service calls ("[  0.000] ...") and
// the coverage summary on standard error are no errors.
bool IsNoError(std::string_view text) {
    // The phrase must come before any further colon after "termsim: ", which is 9 characters long.
    // A message that only quotes it later on still counts as an error.
    size_t pty = text.find(" is the pty ");
    return text.empty() || text.find(": warning: ") != std::string_view::npos ||
           (StartsWith(text, "termsim: serial ") && pty != std::string_view::npos &&
            pty < text.find(':', 9)) ||
           StartsWith(text, "[") || StartsWith(text, kCoverageSummaryStart);
}

// termsim's first error on standard error, its file named as for the
// suite: "FILE:LINE: what" (also after "termsim: ", as a variables file's
// error is told) names a file from the script's folder, and "termsim:
// what" is about the script's run as a whole. The notice of a pty's path
// is no error.
bool FirstError(const SuiteScript& script, const std::string& err, std::string& message) {
    for (const Line& line : SplitLines(err)) {
        std::string_view text = line.text;
        if (IsNoError(text)) continue;
        if (StartsWith(text, "termsim: ")) text.remove_prefix(9);
        // A view that no longer starts where the line does has lost its "termsim: " prefix. Such a
        // message, when it names no file and line, is about the whole run and is put under the
        // script's name.
        if (text.data() != line.text.data() && !NamesFileLine(text)) {
            message = AtLine(script, 0, std::string(text));
            return true;
        }
        size_t colon = text.find(':');
        std::filesystem::path file(std::string(text.substr(0, colon)));
        // Text without a file name in front, or with an absolute one, is passed on as it stands.
        if (colon == std::string_view::npos || colon == 0 || file.is_absolute()) {
            message = std::string(text);
        } else {
            // For a script shown as "net/a.tsim", "a.events:3: bad" becomes "net/a.events:3: bad",
            // a path that holds from where the suite was started.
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
        // Only the last line that is not empty can be the outcome. If it lacks " at " or is
        // indented, the search gives up instead of trying earlier lines.
        if (text.find(" at ") == std::string_view::npos || StartsWith(text, " ")) return false;
        size_t mention = text.find(": line "), end = 0;
        // The 2 skips the colon and blank, leaving LineWord at "line ". An outcome that mentions
        // no line gives 0, and the message then names the script alone.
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

// Takes one character at the given place, or one byte when no valid character starts there, and
// moves the place past it. It takes at least one byte, so the loop in XmlText always ends.
void AppendUtf8OrEscaped(std::string_view text, size_t& at, std::string& out) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // Lead bytes below 0xC2 start no sequence of several bytes, so a stray continuation byte or a
    // control byte gets length 0 and is escaped.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // The shift leaves just the lead's own bits of the code point: 0x1F for two bytes, 0x0F for
    // three and 0x07 for four.
    uint32_t code = lead & (0x7F >> length);
    bool valid = length > 0 && lead <= 0xF4 && at + length <= text.size();
    for (size_t i = 1; valid && i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        valid = (next & 0xC0) == 0x80;
        code = code << 6 | (next & 0x3F);
    }
    // The smallest code point that needs each length. It turns down overlong forms: E0 80 80
    // decodes to 0, below the 0x800 that three bytes must reach.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Surrogates, U+FFFE and U+FFFF are refused as well, since XML 1.0 does not allow them in a
    // document.
    valid = valid && code >= kLeast[length] && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
    if (valid) {
        out.append(text.substr(at, length));
        at += length;
        return;
    }
    // Only the first byte is escaped and the next is looked at afresh, so E2 followed by "(" comes
    // out as "\xE2(" and the bracket is kept.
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
    // For "../net/serial/a.tsim" the parts kept are "net" and "serial", which give "net.serial".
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
        // Two-byte sequences led by C2 or C3 are exactly U+0080 to U+00FF. C3 A9 gives 0xC0 |
        // 0x29, the byte E9.
        if ((c == 0xC2 || c == 0xC3) && at + 1 < utf8.size())
            bytes += char(((c & 0x03) << 6) | (utf8[++at] & 0x3F));
        else
            bytes += char(c);
    }
    return bytes;
}

// The lines of the text transcript that a JSON step or outcome stands for:
// a step's line (with a failed expectation's expected and actual), the
// outcome's line. An object too long to be kept whole gives its line alone.
std::string TextOfJsonObject(const std::string& object, bool outcome, bool whole) {
    using Json = nlohmann::json;
    // With exceptions off, malformed text gives a discarded value, which is no object and so takes
    // the same way as one that was cut.
    const Json parsed = whole ? Json::parse(object, nullptr, false) : Json();
    if (outcome) {
        // An outcome without an end time gives no text. Judge relies on this to see that no run
        // took place.
        if (!parsed.is_object() || !parsed.contains("end_ms")) return {};
        std::string message = Bytes(parsed.value("message", ""));
        return parsed.value("status", "") + " at " + FormatMs(parsed.value("end_ms", uint64_t(0))) +
               (message.empty() ? "" : ": " + message) + "\n";
    }
    if (!parsed.is_object()) {
        // The step's "line" comes first.
        size_t at = object.find("\"line\"");
        size_t digits = at == std::string::npos ? at : object.find_first_of("0123456789", at);
        // The digits must start within 16 characters of the key, so a number from somewhere later
        // in the object is not taken for the line.
        if (digits == std::string::npos || digits > at + 16) return {};
        int line = 0;
        for (; digits < object.size() && line < 10000000 && std::isdigit(object[digits]); ++digits)
            line = line * 10 + (object[digits] - '0');
        return line > 0 ? "line " + std::to_string(line) + ": \n" : std::string();
    }
    if (parsed.value("line", 0) <= 0) return {};
    // A step that does not say whether it held counts as held.
    bool failed = parsed.value("held", true) == false;
    std::string text = "line " + std::to_string(parsed.value("line", 0)) + ": " +
                       Bytes(parsed.value("text", "")) + (failed ? "  FAILED" : "") + "\n";
    // These two lines begin exactly as FailedExpectation and Kept::Take look for them; the
    // prefixes must be changed together.
    if (failed)
        text += "  expected " + QuoteBytes(Bytes(parsed.value("expected", ""))) + "\n  actual   " +
                QuoteBytes(Bytes(parsed.value("actual", ""))) + "\n";
    return text;
}

}  // namespace

// A JSON transcript read as it streams in: the objects of "steps" and the
// "outcome" object are kept, each up to a limit, and turned into the text
// transcript's lines as each closes. A document cut short (by a crash)
// gives the objects it closed.
class VerdictLines::Json {
  public:
    // Memory stays bounded however long an object grows: bytes past this limit are dropped and the
    // object is marked as cut.
    static constexpr size_t kLongestObject = size_t(1) << 20;

    // Reads bytes; text gets the lines of each object that closes.
    void Add(std::string_view bytes, std::string& text) {
        // A small state machine that takes one byte at a time, so a block may end anywhere, even
        // inside a string or an escape. It tracks only depth, strings and the top object's keys,
        // and leaves real parsing to TextOfJsonObject.
        for (char c : bytes) {
            // Captured before the byte is interpreted, so strings and the closing bracket end up
            // in the object too.
            if (capturing_) {
                if (object_.size() < kLongestObject)
                    object_ += c;
                else
                    cut_ = true;
            }
            // Inside a string, brackets, commas and colons are plain data. The flag for a
            // backslash makes the quote in \" part of the string.
            if (inString_) {
                if (escaped_)
                    escaped_ = false;
                else if (c == '\\')
                    escaped_ = true;
                else if (c == '"')
                    inString_ = false, readingKey_ = false;
                else if (readingKey_ && key_.size() < 64)
                    key_ += c;
                continue;
            }
            switch (c) {
                case '"':
                    inString_ = true;
                    // Only strings in the document's own object that stand before a colon are
                    // keys; nested keys and string values leave key_ alone.
                    if (depth_ == 1 && expectKey_) {
                        readingKey_ = true;
                        key_.clear();
                    }
                    break;
                case ':':
                    if (depth_ == 1) expectKey_ = false;
                    break;
                case ',':
                    if (depth_ == 1) expectKey_ = true;
                    break;
                case '{':
                case '[':
                    // A step opens at depth 2, inside the document and the "steps" array, while
                    // the outcome opens at depth 1. A brace within an object already being
                    // captured starts nothing new.
                    if (!capturing_ && c == '{' &&
                        ((depth_ == 2 && key_ == "steps") || (depth_ == 1 && key_ == "outcome"))) {
                        capturing_ = true;
                        outcome_ = depth_ == 1;
                        openedAt_ = depth_;
                        object_ = "{";
                        cut_ = false;
                    }
                    ++depth_;
                    // Depth 1 is reached from 0 by the document's opening bracket, after which the
                    // first key is due; later keys follow a comma.
                    if (depth_ == 1) expectKey_ = true;
                    break;
                case '}':
                case ']':
                    --depth_;
                    // Only the bracket that returns to the opening depth ends the object, so
                    // nested objects and arrays do not close it early.
                    if (capturing_ && depth_ == openedAt_) {
                        capturing_ = false;
                        text += TextOfJsonObject(object_, outcome_, !cut_);
                        object_.clear();
                    }
                    break;
                default:
                    break;
            }
        }
    }

  private:
    int depth_ = 0;
    bool inString_ = false, escaped_ = false;
    bool expectKey_ = false, readingKey_ = false;
    std::string key_;  // the last key of the document's own object
    bool capturing_ = false, outcome_ = false, cut_ = false;
    int openedAt_ = 0;
    std::string object_;
};

VerdictLines::VerdictLines(Stream stream) : stream_(stream) {}
// The destructor and the moves are defined here, after Json, because a unique_ptr can only destroy
// a complete type.
VerdictLines::~VerdictLines() = default;
VerdictLines::VerdictLines(VerdictLines&&) noexcept = default;
VerdictLines& VerdictLines::operator=(VerdictLines&&) noexcept = default;

void VerdictLines::Add(std::string_view bytes) {
    if (bytes.empty()) return;
    // A script whose options hold --json writes its transcript as JSON.
    if (!started_ && stream_ == Stream::Transcript && bytes.front() == '{')
        json_ = std::make_unique<Json>();
    started_ = true;
    if (!json_) return TakeText(bytes);
    std::string text;
    json_->Add(bytes, text);
    TakeText(text);
}

// Splits the bytes into lines whatever the block borders are. The unfinished end of one block
// waits in partial_ and is completed by the next.
void VerdictLines::TakeText(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view piece = bytes.substr(0, end);
        // A longer line keeps its beginning, and the rest is dropped up to its newline, so endless
        // output without line ends takes no more memory.
        if (partial_.size() < kLongestLine)
            partial_.append(piece.substr(0, kLongestLine - partial_.size()));
        if (end == std::string_view::npos) return;
        if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
        kept_.Take(stream_, partial_);
        partial_.clear();
        bytes.remove_prefix(end + 1);
    }
}

void VerdictLines::Kept::Take(Stream stream, std::string_view line) {
    ++lines;
    if (stream == Stream::Errors) {
        if (firstError.empty() && !IsNoError(line)) firstError = std::string(line) + "\n";
        return;
    }
    // The window holds the last three lines, oldest first, which is enough to notice a failed
    // expectation without keeping the transcript.
    std::rotate(window, window + 1, window + 3);
    window[2] = std::string(line);
    // Only the first failed expectation is kept. The count of lines makes sure that the window has
    // been filled.
    if (failed.empty() && lines >= 3 && StepLine(window[0]) > 0 &&
        EndsWith(window[0], "  FAILED") && StartsWith(window[1], "  expected ") &&
        StartsWith(window[2], "  actual   "))
        failed = window[0] + "\n" + window[1] + "\n" + window[2] + "\n";
    if (StepLine(line) > 0) {
        lastStep = std::string(line);
        // Lines count from 1, so 0 means that there was no step. Text compares this with lastAt to
        // tell whether the two are the same line.
        lastStepAt = lines;
    }
    if (!line.empty()) {
        last = std::string(line);
        lastAt = lines;
    }
}

std::string VerdictLines::Text() const {
    // Works on a copy, so asking in the middle of a stream does not end the line that is still
    // coming in.
    Kept done = kept_;
    if (!partial_.empty()) done.Take(stream_, partial_);  // a last line without its end
    if (stream_ == Stream::Errors) return done.firstError;
    // The order matters to Judge: it searches for the failed expectation from the front, and for
    // the last step and the outcome from the back.
    std::string text = done.failed;
    if (done.lastStepAt > 0) text += done.lastStep + "\n";
    // When the transcript ends with a step, that step is also the last line and is written once
    // only.
    if (done.lastAt > 0 && done.lastAt != done.lastStepAt) text += done.last + "\n";
    return text;
}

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
        case ScriptVerdict::Kind::Error:
            return "ERROR";
    }
    return "";
}

ScriptVerdict Judge(const SuiteScript& script, const ScriptRun& run, double timeoutSeconds) {
    VerdictLines transcript(VerdictLines::Stream::Transcript), errors(VerdictLines::Stream::Errors);
    transcript.Add(run.out);
    errors.Add(run.err);
    const std::string text = transcript.Text(), firstError = errors.Text();
    const std::vector<Line> lines = SplitLines(text);
    ScriptVerdict verdict;
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g s", timeoutSeconds);
    const int last = LastStep(lines);
    // How the process ended comes before anything it printed: a script that was killed is a hang
    // even if an expectation had failed by then.
    switch (run.end) {
        case ScriptRun::End::TimedOut:
            verdict.kind = ScriptVerdict::Kind::Hang;
            verdict.message = AtLine(script, last,
                                     std::string("still running after the ") + limit + " limit" +
                                         Past(last) + "; killed");
            return verdict;
        case ScriptRun::End::Signalled:
            // For a process ended by a signal, status holds the signal's number and not an exit
            // status.
            verdict.kind = ScriptVerdict::Kind::Crash;
            verdict.message = AtLine(script, last,
                                     "ended by signal " + std::to_string(run.status) + " (" +
                                         strsignal(run.status) + ")" + Past(last));
            return verdict;
        case ScriptRun::End::NotStarted:
            verdict.kind = ScriptVerdict::Kind::Error;
            verdict.message =
                AtLine(script, 0, "cannot start: " + firstError.substr(0, firstError.find('\n')));
            return verdict;
        case ScriptRun::End::Exited:
            break;
    }
    if (run.status == 0) return verdict;
    // An input error ends termsim with 2 before the transcript begins (a
    // JSON input error's document has no outcome of a run).
    verdict.kind =
        run.status == 2 && lines.empty() ? ScriptVerdict::Kind::Error : ScriptVerdict::Kind::Fail;
    // Tried from the most exact to the least: the failed expectation, the first error, the
    // outcome, and at last the bare exit status. The chain stops at the first that fills in the
    // message.
    if (!FailedExpectation(script, lines, verdict.message) &&
        !FirstError(script, firstError, verdict.message) &&
        !OutcomeLine(script, lines, verdict.message))
        verdict.message = AtLine(script, 0, "exit status " + std::to_string(run.status));
    return verdict;
}

std::string VerdictLine(const SuiteScript& script, const ScriptRun& run,
                        const ScriptVerdict& verdict) {
    std::string line = VerdictName(verdict.kind);
    // The name takes five columns whatever its length. SuiteConsole::Finished cuts off exactly
    // these to put in its own.
    line.resize(5, ' ');
    // A path's control bytes would reach the terminal raw; the messages
    // that termsim itself writes show them as C escapes already.
    line += "  " + EscapedForMessage(script.shown) + "  " + Seconds(run.seconds, "s");
    if (!verdict.message.empty()) line += "  " + EscapedForMessage(verdict.message);
    return line;
}

// Escapes text for an element's content or, with attribute set, for a quoted attribute value.
// Bytes that XML cannot hold come out as visible \xNN text, so the output of a script that prints
// binary data still gives a well-formed report.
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
                // A quote would end the attribute, and a parser turns a raw line end or tab there
                // into a blank; in content all three may stand as they are.
                entity = attribute ? "&quot;" : nullptr;
                break;
            case '\n':
                entity = attribute ? "&#10;" : nullptr;
                break;
            case '\r':
                // Written as a reference in both places, since a parser turns a raw carriage
                // return into a line feed.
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
            // XML 1.0 has no way to write most control characters, not even as references, so they
            // share the way of the bytes above ASCII.
            AppendUtf8OrEscaped(text, at, out);
        } else {
            out += c;
            ++at;
        }
    }
    return out;
}

namespace {

// Together with IsError this takes in each kind but Pass, and no kind is in both, so a case is
// counted once at most.
bool IsFailure(const ScriptVerdict& verdict) {
    return verdict.kind == ScriptVerdict::Kind::Fail || verdict.kind == ScriptVerdict::Kind::Hang;
}

bool IsError(const ScriptVerdict& verdict) {
    return verdict.kind == ScriptVerdict::Kind::Crash || verdict.kind == ScriptVerdict::Kind::Error;
}

// Leaves the element open; the caller adds the content and the closing tag.
std::string TestcaseHead(const SuiteScript& script, double seconds, const std::string& suiteName) {
    std::string classname = ClassName(script);
    // A script that runs in the root folder has no folder name to offer, so the suite's name
    // stands in.
    if (classname.empty()) classname = suiteName;
    // The 5 is the length of ".tsim", so the file must have that ending, as those from FindScripts
    // do.
    std::string testName = script.file.substr(0, script.file.size() - 5);
    return "    <testcase classname=\"" + XmlText(classname, true) + "\" name=\"" +
           XmlText(testName, true) + "\" time=\"" + Seconds(seconds) + "\">\n";
}

std::string TestcaseXml(const SuiteCase& c, const std::string& suiteName) {
    std::string xml = TestcaseHead(*c.script, c.run.seconds, suiteName);
    if (c.verdict.kind != ScriptVerdict::Kind::Pass) {
        const char* element = IsError(c.verdict) ? "error" : "failure";
        xml += std::string("      <") + element + " message=\"" + XmlText(c.verdict.message, true) +
               "\" type=\"" + VerdictName(c.verdict.kind) + "\">" + XmlText(c.verdict.message) +
               "</" + element + ">\n";
    }
    xml += "      <system-out>" + XmlText(c.run.shownOut) + "</system-out>\n";
    xml += "      <system-err>" + XmlText(c.run.shownErr) + "</system-err>\n";
    xml += "    </testcase>\n";
    return xml;
}

std::string ReportHead(size_t tests, size_t failures, size_t errors, size_t skipped,
                       const SuiteSummary& summary) {
    // The same counts go on both the outer and the inner element; only the inner one also tells
    // the skipped.
    const std::string counts = " tests=\"" + std::to_string(tests) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                               "\"";
    const std::string name = XmlText(summary.name, true);
    const std::string time = " time=\"" + Seconds(summary.seconds) + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"" + name + "\"" + counts + time + ">\n";
    xml += "  <testsuite name=\"" + name + "\"" + counts + " skipped=\"" + std::to_string(skipped) +
           "\"" + time + " timestamp=\"" + XmlText(summary.timestamp, true) + "\" hostname=\"" +
           XmlText(summary.hostname, true) + "\">\n";
    return xml;
}

// Closes the two elements that ReportHead opens.
constexpr char kReportEnd[] = "  </testsuite>\n</testsuites>\n";

}  // namespace

// The cases appear in the order given, and none counts as skipped. JUnitReport gives the same form
// without holding each script's output in memory.
std::string JUnitXml(const std::vector<SuiteCase>& cases, const SuiteSummary& summary) {
    size_t failures = 0, errors = 0;
    for (const SuiteCase& c : cases) {
        failures += IsFailure(c.verdict);
        errors += IsError(c.verdict);
    }
    std::string xml = ReportHead(cases.size(), failures, errors, 0, summary);
    for (const SuiteCase& c : cases)
        xml += TestcaseXml(c, summary.name);
    return xml + kReportEnd;
}

JUnitReport::JUnitReport(std::string name) : name_(std::move(name)) {
    FILE* spool = std::tmpfile();
    // tmpfile's file has no name to clean up. The duplicate descriptor keeps it alive after the
    // stream is closed, and it vanishes when the destructor closes that.
    if (spool != nullptr) fd_ = dup(fileno(spool));
    // Saved at once because fclose may change errno before the error is thrown.
    int reason = errno;
    if (spool != nullptr) std::fclose(spool);
    if (fd_ < 0) throw std::system_error(reason, std::generic_category(), "a temporary file");
}

JUnitReport::~JUnitReport() {
    if (fd_ >= 0) close(fd_);
}

void JUnitReport::Add(size_t index, const SuiteCase& c) {
    failures_ += IsFailure(c.verdict);
    errors_ += IsError(c.verdict);
    // The case's XML goes to disk here, so of each case only its index, offset and size stay in
    // memory.
    Put(index, TestcaseXml(c, name_));
}

void JUnitReport::AddSkipped(size_t index, const SuiteScript& script, const std::string& reason) {
    ++skipped_;
    Put(index, TestcaseHead(script, 0, name_) + "      <skipped message=\"" +
                   XmlText(reason, true) + "\"/>\n    </testcase>\n");
}

void JUnitReport::Put(size_t index, const std::string& xml) {
    for (size_t done = 0; done < xml.size();) {
        // pwrite may take only part of the bytes, so the loop goes on from where it stopped, and a
        // call broken off by a signal is repeated.
        ssize_t n = pwrite(fd_, xml.data() + done, xml.size() - done, off_t(written_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::system_error(errno, std::generic_category(), "the JUnit report's cases");
        done += size_t(n);
    }
    // Recorded only once all bytes are written. If writing throws, written_ has not moved and the
    // next element overwrites the partial one.
    elements_.push_back({index, written_, xml.size()});
    written_ += xml.size();
}

void JUnitReport::Write(const std::string& path, const SuiteSummary& summary) const {
    // Elements lie in the spool in the order the scripts ended. Sorting a copy of their records
    // gives the suite's order without moving any bytes.
    std::vector<Element> ordered = elements_;
    std::sort(ordered.begin(), ordered.end(),
              [](const Element& a, const Element& b) { return a.index < b.index; });
    termcmd::sim::AtomicFile report(path, "JUnit report");
    report.Write(ReportHead(ordered.size(), failures_, errors_, skipped_, summary));
    std::string piece;
    for (const Element& element : ordered) {
        // One element is in memory at a time, so the buffer grows only to the size of the largest
        // case.
        piece.resize(size_t(element.size));
        for (size_t done = 0; done < piece.size();) {
            ssize_t n =
                pread(fd_, piece.data() + done, piece.size() - done, off_t(element.offset + done));
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 means that the spool ends before the element does; errno says nothing
            // then, so EIO is reported.
            if (n <= 0)
                throw termcmd::sim::ConfigError(
                    path + ": cannot write JUnit report: " + std::strerror(n < 0 ? errno : EIO));
            done += size_t(n);
        }
        report.Write(piece);
    }
    report.Write(kReportEnd);
    // Commit comes last, once the head, each case and the closing tags have been written.
    report.Commit();
}

}  // namespace termsim
