/*
 * Prints a suite's progress and its closing summary to one stream. Finished is called as each
 * script ends: it counts the script, prints its line and files away a note when it did not pass.
 * End comes after the last Finished, puts those notes in the suite's order and prints them with
 * the totals. The notes also decide the number of failures and the colour of the last line.
 */
#include "suite/suite_console.h"

#include <algorithm>
#include <cstdio>

#include "base/color.h"
#include "base/input_error.h"

namespace termsim {
namespace {

// A last line without its newline still gets one, and a final newline adds no blank line: "a\nb"
// and "a\nb\n" print the same two lines. Empty text prints nothing.
void Indented(const std::string& text, std::ostream& out) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out << "    " << std::string_view(text).substr(at, end - at) << '\n';
        at = end + 1;
    }
}

std::string Count(size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

std::string ProgressMark(size_t ended, size_t scripts) {
    const std::string all = std::to_string(scripts);
    std::string place = std::to_string(ended);
    // Padding to the width of the total keeps the marks aligned: 3 of 12 gives "[ 3/12] ".
    if (place.size() < all.size()) place.insert(0, all.size() - place.size(), ' ');
    return "[" + place + "/" + all + "] ";
}

std::string CommandText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + EscapedForMessage(word);
    return text;
}

SuiteConsole::SuiteConsole(std::ostream& out, size_t scripts, ConsoleStyle style)
    : out_(out), scripts_(scripts), style_(style) {}

// The verdict's name, padded as the lines have it, in its colour.
std::string SuiteConsole::Verdict(ScriptVerdict::Kind kind) const {
    std::string name = VerdictName(kind);
    // The longest names, CRASH and ERROR, have five letters, so the subtraction cannot wrap. A
    // longer name would need a wider column here and in VerdictLine.
    const std::string padding(5 - name.size(), ' ');
    if (!style_.color) return name + padding;
    const char* color = kind == ScriptVerdict::Kind::Pass ? color::kGreen : color::kRed;
    return color + name + color::kReset + padding;
}

void SuiteConsole::Finished(size_t index, const SuiteScript& script, const ScriptRun& run,
                            const ScriptVerdict& verdict) {
    ++ended_;
    const bool passed = verdict.kind == ScriptVerdict::Kind::Pass;
    if (!passed) {
        // The message names the script first, unless it is about another
        // file (an events file's line, a module).
        std::string message = EscapedForMessage(verdict.message);
        const std::string shown = EscapedForMessage(script.shown);
        // Comparing one character past the name takes in the colon, so a longer name that merely
        // begins with this one does not count as naming the script.
        if (message.compare(0, shown.size() + 1, shown + ":") != 0)
            message = shown + "  " + message;
        failures_.push_back({index, verdict.kind, message});
    }
    // This comes after the count and the note of failures, so quiet passes still move the progress
    // mark on.
    if (passed && style_.verbosity < 0) return;
    std::string line = VerdictLine(script, run, verdict);
    if (style_.progress) out_ << ProgressMark(ended_, scripts_);
    // VerdictLine pads its name to five columns; cutting those off makes room for the coloured
    // name.
    out_ << Verdict(verdict.kind) << line.substr(5) << '\n';
    if (style_.verbosity > 0)
        out_ << "    " << CommandText(ScriptWords(script)) << "  (in "
             << EscapedForMessage(script.folder) << ")\n";
    if (!passed && (style_.outputOnFailure || style_.verbosity > 0)) {
        Indented(run.shownOut, out_);
        Indented(run.shownErr, out_);
    }
    out_.flush();
}

void SuiteConsole::End(size_t ran, double seconds, bool stopped) {
    // Scripts run side by side and end in any order, so the notes are sorted back into the suite's
    // order.
    std::sort(failures_.begin(), failures_.end(),
              [](const Failure& a, const Failure& b) { return a.index < b.index; });
    if (style_.verbosity >= 0) {
        if (!failures_.empty()) {
            out_ << Count(failures_.size(), "script") << " did not pass:\n";
            for (const Failure& failure : failures_)
                out_ << "  " << Verdict(failure.kind) << "  " << failure.text << '\n';
        }
        char time[32];
        std::snprintf(time, sizeof time, "%.3fs", seconds);
        // Gives "ran 3 of 12 scripts" when some never started and "ran 12 scripts" otherwise.
        out_ << "ran " << (ran < scripts_ ? std::to_string(ran) + " of " : std::string())
             << Count(scripts_, "script") << " in " << time;
        if (stopped)
            out_ << "; --fail-fast started no more after the first that did not pass, "
                 << scripts_ - ran << " not run";
        out_ << '\n';
    }
    // The count of passes is ran less this, so ran must include each script that Finished noted as
    // failed, or the unsigned difference wraps.
    const size_t failed = failures_.size();
    std::string closing =
        std::to_string(ran - failed) + " passed, " + std::to_string(failed) + " failed";
    if (style_.color)
        closing = (failed == 0 ? color::kGreen : color::kRed) + closing + color::kReset;
    out_ << closing << std::endl;
}

}  // namespace termsim
