/*
 * Reads numbers and keywords out of record text by the module's own rules, and words them for
 * messages. A value usually passes through ReadDecimal, then UsedNumber, then Accepts or
 * NumberPhrase.
 */
#include "check/record_reading.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace termsim {

DecimalText ReadDecimal(std::string_view text) {
    DecimalText read;
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        read.sign = true;
        negative = text[at] == '-';
        ++at;
    }
    // Unsigned arithmetic wraps without undefined behaviour: "4294967301" comes out as 5. With no
    // digits the value is 0 as well, and the digits flag tells the two apart.
    uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + uint32_t(text[at] - '0');
        read.digits = true;
    }
    read.value = int32_t(negative ? 0u - value : value);
    return read;
}

// A written 300 becomes 44 with 8 bits. The default case is signed, so 40000 becomes 40000 - 65536
// = -25536.
int64_t UsedNumber(const FieldLayout& field, int32_t value) {
    switch (field.bits) {
        case 8:
            return int64_t(uint32_t(value) & 0xFFu);
        case 16:
            return int64_t(uint32_t(value) & 0xFFFFu);
        case 32:
            return int64_t(uint32_t(value));
        default:
            return int64_t(int16_t(uint16_t(uint32_t(value) & 0xFFFFu)));
    }
}

std::string NumberPhrase(const FieldLayout& field, int64_t number) {
    std::string n = std::to_string(number);
    std::string_view name = field.name;
    std::string_view meaning = field.meaning;
    if (meaning.rfind("variable", 0) == 0) return "variable " + n;
    if (name == "counter") return "counter " + n;
    if (name == "char") return "character " + n;
    if (name == "length") return "at most " + n + " characters";
    if (name == "timeout") return "a time-out of " + n + " s";
    if (name == "units") {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", double(number) / 100.0);
        return n + " delay units (" + seconds + " s at termsim's 10 ms a unit)";
    }
    return n;
}

bool Accepts(const FieldLayout& field, int64_t number) {
    if (field.accepts == nullptr) return true;
    // The text holds numbers and low-high ranges parted by blanks, such as "0-9 13". A single
    // number is a range whose ends are equal.
    for (const char* at = field.accepts; *at != '\0';) {
        char* end = nullptr;
        long low = std::strtol(at, &end, 10);
        long high = low;
        if (*end == '-') high = std::strtol(end + 1, &end, 10);
        if (number >= low && number <= high) return true;
        at = end;
        while (*at == ' ')
            ++at;
    }
    return false;
}

KeywordPlace FindKeyword(std::string_view body, std::string_view keyword, size_t from) {
    KeywordPlace place;
    size_t at = body.find(keyword, from);
    if (at == std::string_view::npos) return place;
    place.at = at;
    // Whatever character follows the keyword is skipped as its separator, even a digit: "VAR25"
    // gives the text "5". value is set even where the body ends before it.
    place.value = at + keyword.size() + 1;
    if (place.value < body.size()) place.text = std::string(body.substr(place.value, 3));
    return place;
}

}  // namespace termsim
