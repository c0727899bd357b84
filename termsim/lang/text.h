// Texts of termsim's input files: C-style escapes, quoted strings, words and
// numbers. Every routine throws std::invalid_argument with a message that
// the caller turns into a FILE:LINE error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

// Shows bytes as a C-style text in double quotes: printable ASCII as it
// is, \\, \", \r, \n, \t and \xHH (upper-case digits) for every other byte.
std::string QuoteBytes(std::string_view bytes);
// The same written at `out`, which has room for 2 plus 4 a byte: the number
// of bytes written.
size_t QuoteBytesTo(std::string_view bytes, char* out);

// A text argument: a quoted string (escapes resolved, nothing may follow
// the closing quote but blanks) or else the rest as written, escapes
// resolved. An empty rest gives an empty text.
std::string TextArgument(std::string_view rest);

// Splits off the first word (ended by a blank or a tab); rest is what
// follows after the blanks and tabs behind the word.
std::string_view NextWord(std::string_view& rest);

// The next word, which must be there ("missing WHAT" otherwise).
std::string_view RequiredWord(std::string_view& rest, const char* what);

// Refuses anything left after a line's last argument.
void NothingMore(std::string_view rest);

// The next word as a variable number (0-65535) or a serial port (1 or 2).
int64_t VariableNumber(std::string_view& rest);
int64_t PortNumber(std::string_view& rest);

inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A whole word as an unsigned number, decimal or 0x hexadecimal, at most max.
uint64_t ParseUnsigned(std::string_view word, uint64_t max, const char* what);

// A whole word as a signed decimal number within [min, max].
int64_t ParseSigned(std::string_view word, int64_t min, int64_t max, const char* what);

// Bytes as UTF-8 text, one code point per byte (U+0000 to U+00FF), so that
// every byte survives in a JSON document; ASCII stays as it is.
void Latin1Into(std::string_view bytes, std::string& out);
std::string Latin1(std::string_view bytes);

// A duration such as 250ms, 2s, 5m or 1h, in milliseconds.
uint64_t ParseDuration(std::string_view word);

}  // namespace termsim
