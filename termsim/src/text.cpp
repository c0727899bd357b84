/*
 * Converts between raw bytes and their escaped spelling, splits words off a line, and parses
 * bounded integers and durations. The functions share no state and report bad input as
 * std::invalid_argument. Each layer strips its own syntax and leaves the rest to a simpler one:
 * TextArgument removes the quotes and hands the inside to DecodeEscapes, while ParseSigned and
 * ParseDuration remove the sign or the unit and hand the digits to ParseUnsigned. DecodeEscapes
 * turns what EscapeBytes writes back into the same bytes.
 */
#include "text.h"

#include <limits>
#include <stdexcept>

namespace termsim {
namespace {

// Gives -1 for a character that is no hexadecimal digit, which callers test as negative; 'b' gives
// 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Quote(std::string_view text) {
    return "\"" + EscapeBytes(text) + "\"";
}

}  // namespace

// A double quote without a backslash passes through as it is; an unknown escape throws instead of
// being kept as text.
std::string DecodeEscapes(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) throw std::invalid_argument("a backslash ends the text");
        char kind = text[++i];
        switch (kind) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'x': {
                // The position is tested before each digit is read, so "\x4" at the end of the
                // text gives the same error as "\xZZ".
                int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0)
                    throw std::invalid_argument("\\x needs two hexadecimal digits");
                // Exactly two digits belong to the escape: "\x1B" is 1 * 16 + 11 = 27, and "\x414"
                // is 'A' followed by a plain '4'.
                out += char(high * 16 + low);
                i += 2;
                break;
            }
            default:
                throw std::invalid_argument(std::string("unknown escape \\") + kind);
        }
    }
    return out;
}

std::string EscapeBytes(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up is negative; unsigned, its shifted value stays
        // within 0 to 15 as an index into kHex.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Only printable ASCII stays. UTF-8 text is escaped byte by byte, so an e with an
                // acute accent becomes "\xC3\xA9".
                if (byte >= 0x20 && byte < 0x7F) {
                    out += c;
                } else {
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                }
        }
    }
    return out;
}

// Text that does not start with a quote is decoded whole, including blanks at its end; quotes let
// an argument start with a blank or be followed by blanks that are not part of it.
std::string TextArgument(std::string_view rest) {
    if (rest.empty() || rest.front() != '"') return DecodeEscapes(rest);
    size_t end = 1;
    // Stepping over a backslash and the character after it keeps an escaped quote from ending the
    // text: for "a\"b" end goes 1, 2, 4, 5. A backslash as the last character takes end one past
    // the size, hence the >= below.
    while (end < rest.size() && rest[end] != '"')
        end += rest[end] == '\\' ? 2 : 1;
    if (end >= rest.size()) throw std::invalid_argument("the quoted text has no closing quote");
    for (size_t i = end + 1; i < rest.size(); ++i) {
        if (!IsBlank(rest[i]))
            throw std::invalid_argument("unexpected text after the quoted text: " +
                                        std::string(rest.substr(i)));
    }
    // end - 1 is the length between the quotes, so "" gives an empty string.
    return DecodeEscapes(rest.substr(1, end - 1));
}

// Cuts the first word off rest, together with the blanks on both sides: "  key  5 " returns "key"
// and leaves "5 ". Blank or empty text returns an empty word and leaves rest empty. The word is a
// view into the caller's text and lives no longer than that.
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
    // "0x" alone is too short for the prefix, so it is read as decimal and refused at the x. A
    // leading zero does not mean octal: "010" is 10.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) throw std::invalid_argument(std::string("missing ") + what);
    uint64_t value = 0;
    for (char c : digits) {
        int digit = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            throw std::invalid_argument(std::string(what) +
                                        " is not a number: " + std::string(word));
        // The test comes before the multiplication, which could wrap round to a small, acceptable
        // number. Once value is at the maximum, further digits keep it there, and the loop still
        // goes on to find a character that is no digit.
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
    // Signed numbers are decimal only, so the 0x form that ParseUnsigned takes is refused here
    // first.
    if (digits.empty() || (digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X')))
        throw std::invalid_argument(std::string(what) + " is not a number: " + std::string(word));
    // The cap of 2^62 keeps the magnitude well inside int64_t, so neither the cast nor the
    // negation below can overflow.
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
    // The unit is required and the count is whole: "250" has no suffix, and "1.5s" leaves ".5s" as
    // one, so both get scale 0 and are refused.
    if (unit == 0 || scale == 0)
        throw std::invalid_argument(
            "a duration is a number and one of ms, s, m, h (such as "
            "250ms or 2s), not " +
            Quote(word));
    constexpr uint64_t kLongest = uint64_t(1000) * 3600 * 24 * 365;
    uint64_t count = ParseUnsigned(word.substr(0, unit), kLongest, "duration");
    // Dividing the limit gives the largest count for the unit: for h it is 31536000000 / 3600000 =
    // 8760, so "8760h" passes and "8761h" throws.
    if (count > kLongest / scale)
        throw std::invalid_argument("duration " + std::string(word) + " is longer than a year");
    return count * scale;
}

}  // namespace termsim
