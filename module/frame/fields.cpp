/*
 * Cuts fields out of a NUL-terminated record and converts between text and numbers. CopyField does
 * the bounded copying; number fields, option words, keyword bodies and trailing fields build on it
 * and add the closing NUL. MakeKeywordBody and CopyTrailingField take their extent from
 * ModuleData.RecordLength, so that must be set first. A keyword body lives in ScratchText and
 * lasts only until the next use of that buffer.
 */
#include "frame/fields.h"

#include <cstring>

#include "frame/module_data.h"

namespace termcmd {

/// Reading the record ///

const char* RecordFrom(const char* record, int column) {
    if (column < 0) return "";
    size_t length = strnlen(record, static_cast<size_t>(column));
    return length < static_cast<size_t>(column) ? "" : record + column;
}

char RecordChar(const char* record, int column) {
    return RecordFrom(record, column)[0];
}

void CopyField(char* dest, const char* record, int column, int count) {
    if (count <= 0) return;
    // One bounded measure of the record says both whether the column lies
    // within it and how many of the field's characters are there.
    size_t copied = 0;
    if (column >= 0) {
        // A five-character record with column 2 and count 7 gives present 5 and copied 3, leaving
        // four NULs to fill.
        size_t present = strnlen(record, static_cast<size_t>(column) + static_cast<size_t>(count));
        if (present > static_cast<size_t>(column)) copied = present - static_cast<size_t>(column);
    }
    if (copied < static_cast<size_t>(count)) memset(dest + copied, 0, count - copied);
    if (copied > 0) memcpy(dest, record + column, copied);
}

/// Numbers ///

int32_t DecimalValue32(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint32_t value = 0;  // unsigned: the accumulation wraps without a test
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + uint32_t(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

int16_t DecimalValue16(const char* text) {
    // 70000 comes back as 4464, and 65535 as -1.
    return static_cast<int16_t>(static_cast<uint16_t>(DecimalValue32(text) & 0xFFFF));
}

int32_t NumberField32(const char* record, int column, int width) {
    char field[9];
    // The cap keeps the closing NUL inside field's nine bytes.
    if (width > 8) width = 8;
    CopyField(field, record, column, width);
    field[width] = '\0';
    return DecimalValue32(field);
}

int16_t NumberField(const char* record, int column, int width) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(NumberField32(record, column, width) & 0xFFFF));
}

/// Letters and words ///

bool IsOptionLetter(char c, char upper) {
    return c == upper || c == upper - 'A' + 'a';
}

bool OptionLetterAt(const char* record, int column, char upper) {
    return IsOptionLetter(RecordChar(record, column), upper);
}

bool EqualsFoldedAZ(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (UpperAZ(a[i]) != UpperAZ(b[i])) return false;
        // The characters matched, so both texts end here; going on would read past their NULs.
        if (a[i] == '\0') return true;
    }
    return true;
}

bool OptionWordAt(const char* record, int column, const char* literal) {
    char word[9];
    int n = static_cast<int>(strnlen(literal, 8));
    CopyField(word, record, column, n);
    word[n] = '\0';
    // Comparing n + 1 characters takes in the NUL, so a literal longer than eight never matches.
    // Record text after the word is not looked at: "ON" also accepts "ONE".
    return EqualsFoldedAZ(word, literal, n + 1);
}

/// Keyword bodies ///

char* MakeKeywordBody(const char* record) {
    char* body = ModuleData.ScratchText;
    // The two length columns can hold a sign, so "-5" gives a negative length; the largest, 99,
    // fits ScratchText.
    int length = ModuleData.RecordLength < 0 ? 0 : ModuleData.RecordLength;
    CopyField(body, record, 2, length);
    body[length] = '\0';
    int i = 0;
    for (; i + 8 <= length; i += 8) {  // eight characters a step, then the rest singly
        uint64_t chars;
        memcpy(&chars, body + i, sizeof chars);
        chars = UpperAZ8(chars);
        memcpy(body + i, &chars, sizeof chars);
    }
    for (; i < length; ++i)
        body[i] = UpperAZ(body[i]);
    return body;
}

const char* FindKeyword(const char* body, const char* keyword) {
    return strstr(body, keyword);
}

int32_t KeywordValue(const char* body, const char* keyword, bool* found) {
    const char* at = FindKeyword(body, keyword);
    *found = at != nullptr;
    if (at == nullptr) return 0;
    // For keyword "AB" found in "AB=123" this is 3, where the digits begin.
    int valueColumn = static_cast<int>(strlen(keyword)) + 1;
    return NumberField32(at, valueColumn, 3);
}

int CopyTrailingField(char* dest, const char* record, int column) {
    // RecordLength counts from column 2: length 10 and column 5 give 7 characters, columns 5-11.
    int count = ModuleData.RecordLength + 2 - column;
    if (count < 0) count = 0;
    CopyField(dest, record, column, count);
    dest[count] = '\0';
    return count;
}

/// Decimal output ///

void FormatDecimal32(char* out, uint32_t value) {
    char digits[10];
    int n = 0;
    // The digit is taken before the test, so 0 still yields "0".
    do {
        digits[n++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
}

void FormatDecimal16(char* out, int16_t value) {
    // Widened before negating, so -32768 becomes 32768 without overflow.
    uint32_t magnitude = value < 0 ? uint32_t(-int32_t{value}) : uint32_t(value);
    if (value < 0) *out++ = '-';
    FormatDecimal32(out, magnitude);
}

}  // namespace termcmd
