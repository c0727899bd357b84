/*
 * Turns the words after a directive's name into the StepArgs of a step. The parsers take words off
 * the front of a view, store values in the general fields number, second, third and text, and
 * throw std::invalid_argument when the input does not fit. What those fields mean depends on the
 * kind set beside them, so whoever reads them must look at the kind first. ParseInstant and
 * ParseVariableStatus read single values for the parsers here.
 */
#include "lang/directive_args.h"

#include <stdexcept>

#include "lang/text.h"
#include "termcmd/host_protocol.h"
#include "termcmd/sim/port_codes.h"

namespace termsim {
namespace {

// "T" or "FROM..TO", both ends taken.
void Span(std::string_view& rest, StepArgs& args) {
    std::string_view word = RequiredWord(rest, "time");
    size_t dots = word.find("..");
    // Without dots the position is npos, so substr takes the whole word and both ends become the
    // same instant. "1s..2.5s" gives 1000 and 2500.
    args.second = int64_t(ParseInstant(word.substr(0, dots)));
    args.third =
        dots == std::string_view::npos ? args.second : int64_t(ParseInstant(word.substr(dots + 2)));
    if (args.third < args.second)
        throw std::invalid_argument("the span " + std::string(word) + " ends before it begins");
    NothingMore(rest);
}

// "9600 8N1": a baud rate of the table, 6 to 8 data bits, parity N, O or E,
// 1 or 2 stop bits.
void CheckSettings(const std::string& text) {
    // Without a blank the whole text is compared as the baud rate and the frame stays empty, so
    // "9600" alone fails the length check below.
    size_t blank = text.find(' ');
    bool baud = false;
    // The codes run from 0 up to the first one without a rate, so the accepted rates are those the
    // simulator has codes for. The comparison covers the whole word: "960" does not match 9600.
    for (uint8_t code = 0; termcmd::sim::BaudOfCode(code) != 0; ++code)
        baud = baud || text.compare(0, blank, std::to_string(termcmd::sim::BaudOfCode(code))) == 0;
    std::string frame = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    if (!baud || frame.size() != 3 || frame[0] < '6' || frame[0] > '8' ||
        std::string_view("NOE").find(frame[1]) == std::string_view::npos ||
        (frame[2] != '1' && frame[2] != '2'))
        throw std::invalid_argument(
            "settings are a baud rate and data bits, parity, stop bits, such as \"9600 8N1\", "
            "not " +
            QuoteBytes(text));
}

}  // namespace

uint64_t ParseInstant(std::string_view word) {
    size_t point = word.find('.');
    if (point == std::string_view::npos) return ParseDuration(word);
    std::string_view whole = word.substr(0, point), fraction = word.substr(point + 1);
    // At most three digits and the "s" may follow the point, since the result is in whole
    // milliseconds.
    if (fraction.empty() || fraction.back() != 's' || fraction.size() > 4 || whole.empty())
        throw std::invalid_argument("a time is such as 12.345s, 250ms or 2s, not " +
                                    QuoteBytes(word));
    fraction.remove_suffix(1);
    uint64_t ms = ParseDuration(std::string(whole) + "s");
    uint64_t part = ParseUnsigned(fraction, 999, "thousandths");
    // A short fraction is padded on the right to thousandths: in "1.5s" the 5 becomes 500, giving
    // 1500, while "1.05s" gives 1050.
    for (size_t digits = fraction.size(); digits < 3; ++digits)
        part *= 10;
    return ms + part;
}

uint16_t ParseVariableStatus(std::string_view word) {
    if (word == "failed") return HOST_STATUS_FAILED;
    if (word == "refused") return HOST_STATUS_REFUSED;
    // Checked before the number is parsed so that a misspelled name gets a message listing the
    // choices.
    if (word.empty() || word[0] < '0' || word[0] > '9')
        throw std::invalid_argument("a status is failed, refused or a number, not " +
                                    QuoteBytes(word));
    return uint16_t(ParseUnsigned(word, 0xFFFF, "status"));
}

// rest is a copy, so the caller's view stays where it was and another parser can still read it
// after a false. args has been touched by then, though: needsRecord is set before the word is
// known.
bool ParseRecordExpect(std::string_view what, std::string_view rest, StepArgs& args) {
    args.needsRecord = what != "settings";
    if (what == "tone") {
        args.kind = Step::Kind::ExpectTone;
        std::string_view tone = RequiredWord(rest, "tone");
        if (tone == "none") {
            // Tones run from 0 to 255, so -1 cannot be mistaken for one; no duration is read in
            // this case.
            args.number = -1;
        } else {
            args.number = int64_t(ParseUnsigned(tone, 255, "tone"));
            args.second = int64_t(ParseUnsigned(RequiredWord(rest, "duration"), 255, "duration"));
        }
        NothingMore(rest);
    } else if (what == "shown") {
        args.kind = Step::Kind::ExpectShown;
        args.number = int64_t(ParseUnsigned(RequiredWord(rest, "display row"), 1, "display row"));
        args.text = TextArgument(rest);
        if (args.text.size() > 40 || args.text.find('\0') != std::string::npos)
            throw std::invalid_argument("a display row has at most 40 characters and no \\x00");
    } else if (what == "box") {
        args.kind = Step::Kind::ExpectBox;
        std::string_view code = RequiredWord(rest, "box code");
        NothingMore(rest);
        // For none the text is left as it came in, empty in a fresh StepArgs, which no
        // two-character code can equal.
        if (code != "none") {
            if (code.size() != 2)
                throw std::invalid_argument("a box code has two characters (or is none), not " +
                                            QuoteBytes(code));
            args.text = std::string(code);
        }
    } else if (what == "time" || what == "took") {
        // Both read the same span, and only the kind tells the step which time to compare.
        args.kind = what == "time" ? Step::Kind::ExpectTime : Step::Kind::ExpectTook;
        Span(rest, args);
    } else if (what == "settings") {
        args.kind = Step::Kind::ExpectSettings;
        args.number = PortNumber(rest);
        args.text = TextArgument(rest);
        CheckSettings(args.text);
    } else {
        return false;
    }
    return true;
}

StepArgs ParseFail(std::string_view rest) {
    StepArgs args;
    args.kind = Step::Kind::FailVar;
    if (RequiredWord(rest, "var") != "var")
        throw std::invalid_argument("@fail needs: @fail var N ...");
    args.number = VariableNumber(rest);
    // second is the read status and third the write status. Statuses fit in 16 bits, so -1 marks
    // the one not given, and "ok" leaves both at -1. "var 5 read=failed" sets number 5 and second,
    // with third still -1.
    args.second = args.third = -1;
    std::string_view word = RequiredWord(rest, "read=STATUS, write=STATUS or ok");
    if (word == "ok") {
        NothingMore(rest);
        return args;
    }
    // The first word is already taken, so at least one setting is present. They may come in either
    // order, and a repeated one overrides the earlier.
    for (; !word.empty(); word = NextWord(rest)) {
        if (word.substr(0, 5) == "read=")
            args.second = ParseVariableStatus(word.substr(5));
        else if (word.substr(0, 6) == "write=")
            args.third = ParseVariableStatus(word.substr(6));
        else
            throw std::invalid_argument("@fail var N takes read=STATUS, write=STATUS or ok, not " +
                                        QuoteBytes(word));
    }
    return args;
}

StepArgs ParseCopy(std::string_view rest) {
    StepArgs args;
    args.kind = Step::Kind::Copy;
    args.number = VariableNumber(rest);
    args.second = VariableNumber(rest);
    NothingMore(rest);
    return args;
}

}  // namespace termsim
