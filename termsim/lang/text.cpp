#include "lang/text.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "termcmd/sim/text_escape.h"

namespace termsim {

namespace sim = termcmd::sim;

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

size_t QuoteBytesTo(std::string_view bytes, char* out) {
    out[0] = '"';
    size_t length = 1 + sim::CEscapeTo(bytes, {true, false}, out + 1);
    out[length] = '"';
    return length + 1;
}

std::string QuoteBytes(std::string_view bytes) {
    std::string out(2 + 4 * bytes.size(), '\0');
    out.resize(QuoteBytesTo(bytes, out.data()));
    return out;
}

std::string TextArgument(std::string_view rest) {
    if (rest.empty() || rest.front() != '"') return sim::CUnescape(rest);
    size_t end = 1;
    while (end < rest.size() && rest[end] != '"')
        end += rest[end] == '\\' ? 2 : 1;
    if (end >= rest.size()) throw std::invalid_argument("the quoted text has no closing quote");
    for (size_t i = end + 1; i < rest.size(); ++i) {
        if (!IsBlank(rest[i]))
            throw std::invalid_argument("unexpected text after the quoted text: " +
                                        std::string(rest.substr(i)));
    }
    return sim::CUnescape(rest.substr(1, end - 1));
}

std::string_view NextWord(std::string_view& rest) {
    size_t start = 0;
    while (start < rest.size() && IsBlank(rest[start]))
        ++start;
    size_t end = start;
    while (end < rest.size() && !IsBlank(rest[end]))
        ++end;
    std::string_view word = rest.substr(start, end - start);
    while (end < rest.size() && IsBlank(rest[end]))
        ++end;
    rest.remove_prefix(end);
    return word;
}

uint64_t ParseUnsigned(std::string_view word, uint64_t max, const char* what) {
    int base = 10;
    std::string_view digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) throw std::invalid_argument(std::string("missing ") + what);
    uint64_t value = 0;
    for (char c : digits) {
        int digit = base == 16 ? sim::HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            throw std::invalid_argument(std::string(what) +
                                        " is not a number: " + std::string(word));
        if (value > (std::numeric_limits<uint64_t>::max() - uint64_t(digit)) / uint64_t(base))
            value = std::numeric_limits<uint64_t>::max();
        else
            value = value * uint64_t(base) + uint64_t(digit);
    }
    if (value > max)
        throw std::invalid_argument(std::string(what) + " " + std::string(word) +
                                    " is out of range (at most " + std::to_string(max) + ")");
    return value;
}

int64_t ParseSigned(std::string_view word, int64_t min, int64_t max, const char* what) {
    bool negative = !word.empty() && word[0] == '-';
    std::string_view digits = word;
    if (negative || (!word.empty() && word[0] == '+')) digits.remove_prefix(1);
    if (digits.empty() || (digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X')))
        throw std::invalid_argument(std::string(what) + " is not a number: " + std::string(word));
    uint64_t magnitude = ParseUnsigned(digits, uint64_t(1) << 62, what);
    int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (value < min || value > max)
        throw std::invalid_argument(std::string(what) + " " + std::string(word) +
                                    " is out of range (" + std::to_string(min) + " to " +
                                    std::to_string(max) + ")");
    return value;
}

uint64_t ParseDuration(std::string_view word) {
    size_t unit = 0;
    while (unit < word.size() && word[unit] >= '0' && word[unit] <= '9')
        ++unit;
    std::string_view suffix = word.substr(unit);
    uint64_t scale = suffix == "ms"  ? 1
                     : suffix == "s" ? 1000
                     : suffix == "m" ? 60000
                     : suffix == "h" ? 3600000
                                     : 0;
    if (unit == 0 || scale == 0)
        throw std::invalid_argument(
            "a duration is a number and one of ms, s, m, h (such as "
            "250ms or 2s), not " +
            QuoteBytes(word));
    // Counted up to past a year in milliseconds, so that the limit is told
    // in the unit's own terms.
    constexpr uint64_t kLongest = uint64_t(1000) * 3600 * 24 * 365;
    uint64_t count = 0;
    for (size_t at = 0; at < unit && count <= kLongest; ++at)
        count = count * 10 + uint64_t(word[at] - '0');
    if (count > kLongest / scale)
        throw std::invalid_argument("duration " + std::string(word) + " is longer than a year");
    return count * scale;
}

std::string_view RequiredWord(std::string_view& rest, const char* what) {
    std::string_view word = NextWord(rest);
    if (word.empty()) throw std::invalid_argument(std::string("missing ") + what);
    return word;
}

void NothingMore(std::string_view rest) {
    if (!rest.empty()) throw std::invalid_argument("unexpected text: " + std::string(rest));
}

int64_t VariableNumber(std::string_view& rest) {
    return int64_t(ParseUnsigned(RequiredWord(rest, "variable number"), 65535, "variable number"));
}

int64_t PortNumber(std::string_view& rest) {
    int64_t port = int64_t(ParseUnsigned(RequiredWord(rest, "port"), 2, "port"));
    if (port == 0) throw std::invalid_argument("port is 1 or 2");
    return port;
}

// No byte has its high bit set; looked at eight bytes at a time, as the
// texts of nearly every step are ASCII.
static bool Ascii(std::string_view bytes) {
    uint64_t high = 0;
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        high |= word;
    }
    for (; at < bytes.size(); ++at)
        high |= static_cast<unsigned char>(bytes[at]);
    return (high & 0x8080808080808080u) == 0;
}

// Bytes as a JSON string, one code point per byte (U+0000 to U+00FF), so
// that every byte survives and the document stays valid UTF-8.
void Latin1Into(std::string_view bytes, std::string& out) {
    if (Ascii(bytes)) {
        out.assign(bytes);  // ASCII stays as it is
        return;
    }
    out.clear();
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
        }
    }
}

std::string Latin1(std::string_view bytes) {
    std::string out;
    Latin1Into(bytes, out);
    return out;
}

}  // namespace termsim
