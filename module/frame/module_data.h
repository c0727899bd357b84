// The module's static data. Everything that outlives a call lives here or
// in the few tables of the subsystems; all of it is zero at load.
#pragma once

#include <cstdint>

#include "termcmd/host_protocol.h"

namespace termcmd {

constexpr int kScratchTextSize = 256;
constexpr int kScannerPacketSize = HOST_SCANNER_PACKET_MAX;
constexpr int kRecentValueCount = 10;
constexpr int kRecentValueSize = 26;  // 25 characters and a terminator
constexpr int kSavedScreenSlot = 41;  // 40 characters; the 41st is never written
constexpr int kVariableBufferSize = HOST_VARIABLE_TEXT_MAX + 1;  // every read buffer and its NUL

struct ModuleDataBlock {
    char SavedScreen[2][kSavedScreenSlot];
    int16_t RecordLength;
    uint16_t KeyWord;
    char RecentValues[2][kRecentValueCount][kRecentValueSize];
    int16_t NextSlot[2];
    char ScratchText[kScratchTextSize];
    uint8_t ScannerPacket[kScannerPacketSize];
};

extern ModuleDataBlock ModuleData;

// The module's static data and its 2048-byte private stack fit one 64 KiB
// segment; the build checks that bound.
constexpr unsigned kPrivateStackSize = 2048;
constexpr unsigned kSegmentSize = 0x10000;

}  // namespace termcmd
