#include "frame/fields.h"

#include <cstring>

#include "frame/keyword_body.h"
#include "frame/module_data.h"

namespace termcmd {

/// Reading the record ///

// Out of line: a call site then knows the text only by its measure, and the
// compiler never warns of a copy from a literal that the measure rules out.
CommandRecord::CommandRecord(const char* recordText)
    : text(recordText), length(RecordTextLength(recordText)) {}

// The copy rule where the record does not hold the whole field.
int CopyFieldCut(char* dest, const CommandRecord& record, int column, int count) {
    if (count <= 0) return 0;
    int copied = 0;
    if (column >= 0 && column < record.length) {
        copied = record.length - column;
        if (copied > count) copied = count;
        memcpy(dest, record.text + column, static_cast<size_t>(copied));
    }
    if (copied < count) memset(dest + copied, 0, static_cast<size_t>(count - copied));
    return copied;
}

/// Keyword bodies ///

char* MakeKeywordBody(const CommandRecord& record) {
    char* body = ModuleData.ScratchText;
    int length = ModuleData.RecordLength < 0 ? 0 : ModuleData.RecordLength;
    CopyField(body, record, 2, length);
    body[length] = '\0';
    // Eight characters a step, the last step past the NUL: RecordLength is
    // at most 99, so the steps stay within the 256 bytes of ScratchText,
    // and what lies past the text's NUL is no part of it.
    static_assert(99 + 1 + 7 <= kScratchTextSize, "the last step stays within ScratchText");
    for (int i = 0; i <= length; i += 8) {
        uint64_t chars;
        memcpy(&chars, body + i, sizeof chars);
        chars = UpperAZ8(chars);
        memcpy(body + i, &chars, sizeof chars);
    }
    return body;
}

/// Trailing fields ///

int TrailingFieldWidth(int column) {
    int count = ModuleData.RecordLength + 2 - column;
    return count < 0 ? 0 : count;
}

int CopyTrailingField(char* dest, const CommandRecord& record, int column) {
    int count = TrailingFieldWidth(column);
    CopyField(dest, record, column, count);
    dest[count] = '\0';
    return count;
}

/// Decimal output ///

int FormatDecimal32(char* out, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    int length = n;
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
    return length;
}

int FormatDecimal16(char* out, int16_t value) {
    uint32_t magnitude = value < 0 ? uint32_t(-int32_t{value}) : uint32_t(value);
    if (value < 0) *out++ = '-';
    return (value < 0 ? 1 : 0) + FormatDecimal32(out, magnitude);
}

}  // namespace termcmd
