// Keyword and status rules that SET, SEND and READ S share.
#pragma once

#include <cstdint>

#include "frame/keyword_body.h"

namespace termcmd {

// Every serial command's keyword list begins with the two port names, and
// those of SEND and READ S go on with VAR.
constexpr int kSerial1Keyword = 0;
constexpr int kSerial2Keyword = 1;
constexpr int kVarKeyword = 2;

template <int N>
constexpr bool BeginsWithPorts(const char* const (&words)[N], bool withVar) {
    auto same = [](const char* a, const char* b) {
        for (; *a != '\0' || *b != '\0'; ++a, ++b)
            if (*a != *b) return false;
        return true;
    };
    return N >= 2 && same(words[kSerial1Keyword], "SERIAL_1") &&
           same(words[kSerial2Keyword], "SERIAL_2") &&
           (!withVar || (N >= 3 && same(words[kVarKeyword], "VAR")));
}

// The port the record's keyword body names: 1 for SERIAL_1 (which wins when
// both are there), 2 for SERIAL_2. With neither, the record gets the "S1"
// box and the answer is 0.
uint8_t RecordPort(const CommandRecord& record, const KeywordPlaces& places);

// The variable number after VAR. Without VAR, the record gets the "S3" box
// and the answer is false.
void ShowNoVariable(const CommandRecord& record);
template <const KeywordList& kList>
bool RecordVariable(const CommandRecord& record, const KeywordPlaces& places, int16_t* number) {
    *number = static_cast<int16_t>(KeywordValue<kList>(record, places, kVarKeyword));
    if (KeywordFound(places, kVarKeyword)) return true;
    ShowNoVariable(record);
    return false;
}

// The statuses with which a serial service reports a failed port.
bool PortFailed(uint16_t status);

}  // namespace termcmd
