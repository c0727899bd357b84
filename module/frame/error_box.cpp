#include "frame/error_box.h"

#include <cstring>

#include "frame/fields.h"
#include "frame/keys.h"
#include "frame/module_data.h"
#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

constexpr char kBlankRow[] = "                                        ";  // 40 blanks
constexpr char kRecordErrorHead[] = "BAD CFR   :";
constexpr char kWriteErrorHead[] = "M2:";
constexpr char kKeyPrompt[] = "Press any key to continue       ";

template <size_t N>
void WriteLiteral(const char (&text)[N], uint8_t row, uint8_t column, uint8_t mode) {
    uint16_t countBack = 0;
    HostWriteText(text, N - 1, row, column, &countBack, mode);
}

// The first count characters of the record, built in ScratchText.
void WriteRecordExcerpt(const CommandRecord& record, int count, uint8_t column, uint8_t mode) {
    char* excerpt = ModuleData.ScratchText;
    int copied = CopyField(excerpt, record, 0, count);  // the text's own length, at most count
    excerpt[count] = '\0';
    uint16_t countBack = 0;
    HostWriteText(excerpt, static_cast<uint16_t>(copied), 0, column, &countBack, mode);
}

}  // namespace

void WaitForAnyKey() {
    uint16_t keyWord = 0;
    // Any status but not-ready ends the loop, so a failing keyboard service does not hang it.
    while (HostGetKey(&keyWord) == HOST_STATUS_NOT_READY)
        HostDelay(0);
}

void ShowRecordError(const CommandRecord& record, const char* errorCode) {
    static_assert(sizeof(kBlankRow) == 41 && sizeof(kKeyPrompt) == 33, "box texts");
    WriteLiteral(kBlankRow, 0, 0, 1);
    WriteLiteral(kRecordErrorHead, 0, 0, 1);
    uint16_t countBack = 0;
    HostWriteText(errorCode, 2, 0, 8, &countBack, 1);
    WriteRecordExcerpt(record, 18, 11, 1);
    WriteLiteral(kKeyPrompt, 1, 0, 1);
    WaitForAnyKey();
}

void ShowWriteError(const CommandRecord& record) {
    WriteLiteral(kWriteErrorHead, 0, 0, 0);
    WriteRecordExcerpt(record, 17, 3, 0);
    WriteLiteral(kKeyPrompt, 1, 0, 0);
    WaitForAnyKey();
}

}  // namespace termcmd
