// The small text rules the record checks share: blanks, digits and the
// decimal rule as the module reads a field.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "lang/words.h"

namespace termsim::record_text {

inline char Upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

inline std::string Fold(std::string_view text) {
    return FoldAZ(text);
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

inline std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

inline std::string Trimmed(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    size_t end = text.size();
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(start, end - start));
}

// Blanks, one sign where allowed, digits, and nothing but blanks after
// them: the decimal rule reads all of it.
inline bool ReadsWhole(std::string_view text, bool sign = false) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    if (sign && at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = at;
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    if (at == digits) return false;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at == text.size();
}

// The characters the decimal rule reads as the number: blanks, digits.
inline size_t NumberExtent(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    return at;
}

inline bool AllBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsBlank);
}

}  // namespace termsim::record_text
