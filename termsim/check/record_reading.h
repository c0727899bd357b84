// What the module takes from a record's fields, as the check and explain
// both tell it: the decimal rule, the part of a number the module uses,
// a keyword's value one separator after it, and how a number reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/layout.h"

namespace termsim {

// The decimal rule: blanks and tabs, one sign, digits up to the first
// other character, accumulated in 32 bits without an overflow test.
struct DecimalText {
    int32_t value = 0;
    bool digits = false;  // any digit was read
    bool sign = false;    // a sign stood before them
};
DecimalText ReadDecimal(std::string_view text);

// The number the module uses of a field's value: the 16-bit value the
// decimal rule gives, or the field's low bits taken unsigned.
int64_t UsedNumber(const FieldLayout& field, int32_t value);

// A number as the field means it: "variable 25", "a time-out of 5 s",
// "character 13", "24464 delay units (244.64 s at 10 ms a unit)".
std::string NumberPhrase(const FieldLayout& field, int64_t number);

// Whether the field's accepts ranges (if any) hold the number.
bool Accepts(const FieldLayout& field, int64_t number);

// A keyword of a keyword body as the module finds it: its first place in
// the folded body (columns of the record), and the three characters from
// one separator after it.
struct KeywordPlace {
    size_t at = std::string::npos;  // npos: absent
    size_t value = 0;               // the column of its value's first character
    std::string text;               // the value's characters, fewer where the body ends
};
KeywordPlace FindKeyword(std::string_view body, std::string_view keyword, size_t from = 2);

}  // namespace termsim
