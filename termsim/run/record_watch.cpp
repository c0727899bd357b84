/*
 * Collects what one record does while it runs and judges the expectations about it afterwards.
 * Begin empties the per-record state, Tone and Frame add to it during the module's call, and Check
 * compares what was gathered with a step while spelling out both sides for the transcript. Port
 * settings outlive Begin, because they describe the ports and not one record.
 */
#include "run/record_watch.h"

#include <algorithm>

#include "lang/text.h"
#include "transcript/port_texts.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

std::string ToneText(int tone, int duration) {
    return "tone " + std::to_string(tone) + ", duration " + std::to_string(duration);
}

std::string SpanText(const Step& step) {
    std::string text = FormatMs(uint64_t(step.second));
    if (step.third != step.second) text += ".." + FormatMs(uint64_t(step.third));
    return text;
}

}  // namespace

std::string TrimmedRow(std::string_view row) {
    size_t end = row.find_last_not_of(' ');
    // A row of nothing but blanks finds no end and gives an empty text; "AB  " finds its end at 1
    // and gives 2 characters.
    return std::string(row.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// Both boxes prompt for a key on row 1 (cut to the narrow display's 16
// columns); the record box heads row 0 with "BAD CFR", its code at column 8
// and a colon after it, the refused write's with "M2:".
std::string ErrorBoxCode(const std::array<std::string, 2>& rows) {
    if (!StartsWith(rows[1], "Press any key")) return {};
    if (StartsWith(rows[0], "BAD CFR ") && rows[0].size() > 10 && rows[0][10] == ':')
        return rows[0].substr(8, 2);
    if (StartsWith(rows[0], "M2:")) return "M2";
    return {};
}

RecordWatch::RecordWatch(const Script& script) {
    for (const Step& step : script.steps)
        keepFrames_ = keepFrames_ || step.kind == Step::Kind::ExpectShown ||
                      step.kind == Step::Kind::ExpectBox;
}

void RecordWatch::Begin(uint64_t startMs) {
    startMs_ = endMs_ = startMs;
    framed_ = false;
    tones_.clear();
    for (auto& rows : shown_)
        rows.clear();
    box_.clear();
}

void RecordWatch::Frame(const std::array<std::string, 2>& rows, bool drawn) {
    framed_ = true;
    for (size_t row = 0; row < rows.size(); ++row) {
        std::string text = TrimmedRow(rows[row]);
        // Only a repeat of the latest text is dropped: A, A, B, A is kept as A, B, A.
        if (shown_[row].empty() || shown_[row].back() != text) shown_[row].push_back(text);
    }
    if (!drawn) return;
    std::string box = ErrorBoxCode(rows);
    // A later frame without a box leaves the code in place, so a box that was cleared before the
    // record ended can still be expected.
    if (!box.empty()) box_ = box;
}

void RecordWatch::Settings(int port, const termcmd::sim::PortCodes& codes) {
    settings_[port - 1] = DescribePortCodes(codes);
}

bool RecordWatch::Check(const Step& step, std::string& expected, std::string& actual) const {
    switch (step.kind) {
        case Step::Kind::ExpectTone: {
            expected = step.number < 0 ? "no tone" : ToneText(step.number, int(step.second));
            bool held = step.number < 0 && tones_.empty();
            for (const Sounded& tone : tones_) {
                actual += (actual.empty() ? "" : "; ") + ToneText(tone.tone, tone.duration);
                // One tone that matches in both number and duration is enough; the others are only
                // listed in the actual text.
                held = held || (tone.tone == step.number && tone.duration == step.second);
            }
            if (actual.empty()) actual = "no tone";
            return held;
        }
        case Step::Kind::ExpectShown: {
            expected = TrimmedRow(step.text);
            const std::vector<std::string>& texts = shown_[size_t(step.number)];
            for (const std::string& text : texts)
                actual += (actual.empty() ? "" : " | ") + text;
            // The whole trimmed row has to match one kept text; the joined list above serves the
            // report alone.
            return std::find(texts.begin(), texts.end(), expected) != texts.end();
        }
        case Step::Kind::ExpectBox:
            expected = step.text.empty() ? "none" : std::string(step.text);
            actual = box_.empty() ? "none" : box_;
            return expected == actual;
        case Step::Kind::ExpectTime:
        case Step::Kind::ExpectTook: {
            // With a start at 1000 and an end at 1250, ExpectTime looks at 1250 and ExpectTook at
            // 250. Both bounds are inclusive.
            uint64_t ms = step.kind == Step::Kind::ExpectTime ? endMs_ : endMs_ - startMs_;
            expected = SpanText(step);
            actual = FormatMs(ms);
            return ms >= uint64_t(step.second) && ms <= uint64_t(step.third);
        }
        case Step::Kind::ExpectSettings:
            expected = std::string(step.text);
            actual = settings_[step.number - 1];
            return expected == actual;
        default:
            return false;
    }
}

}  // namespace termsim
