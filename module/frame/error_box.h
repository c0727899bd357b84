// The error boxes through which commands report a malformed record, an
// unknown command or an unusable variable. Both wait for a key; the caller
// then returns ResultCode 0.
#pragma once

#include <cstdint>

#include "frame/fields.h"
#include "frame/module_data.h"
#include "termcmd/host_protocol.h"

namespace termcmd {

// Row 0: "BAD CFR", the two-character code and the first 18 characters of
// the record; row 1: the key prompt. Everything in display mode 1.
void ShowRecordError(const CommandRecord& record, const char* errorCode);

// The record-length guard of every command: true when RecordLength lies
// from minLength to maxLength; otherwise the record gets ShowRecordError
// with the code and the answer is false. kAnyShortRecord and kAnyLongRecord
// leave a bound open.
constexpr int16_t kAnyShortRecord = INT16_MIN;
constexpr int16_t kAnyLongRecord = INT16_MAX;
inline bool RecordLengthIn(const CommandRecord& record, int16_t minLength, int16_t maxLength,
                           const char* errorCode) {
    if (ModuleData.RecordLength >= minLength && ModuleData.RecordLength <= maxLength) return true;
    ShowRecordError(record, errorCode);
    return false;
}

// Row 0 from column 0: "M2:" and the first 17 characters of the record,
// the rest of the row untouched; row 1: the key prompt. Display mode 0.
void ShowWriteError(const CommandRecord& record);

// The outcome of a variable write: HOST_STATUS_FAILED shows the record box
// with the command's code, HOST_STATUS_REFUSED the "M2:" box; both answer
// false. Any other status counts as written.
inline bool ReportWriteStatus(const CommandRecord& record, uint16_t status,
                              const char* failedCode) {
    if (status == HOST_STATUS_FAILED)
        ShowRecordError(record, failedCode);
    else if (status == HOST_STATUS_REFUSED)
        ShowWriteError(record);
    else
        return true;
    return false;
}

// Polls HostGetKey until it answers other than "no key", yielding with
// HostDelay(0) between polls. The key is consumed and not looked at.
void WaitForAnyKey();

}  // namespace termcmd
