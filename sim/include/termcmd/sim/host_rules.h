// Rules of the simulated terminal that other hosts of the module (the test
// doubles) keep too, so that they answer as the terminal does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "termcmd/host_protocol.h"

namespace termcmd::sim {

// A variable write appends; it is refused when the text would grow past
// HOST_VARIABLE_TEXT_MAX characters.
inline bool AppendFits(size_t held, size_t added) {
    return held + added <= HOST_VARIABLE_TEXT_MAX;
}

// Display text is clipped at the row's end, never wrapped: how many of
// `count` characters from (row, column) land on a display `columns` wide.
inline int CharactersThatFit(int row, int column, int count, int columns) {
    if (row < 0 || row >= HOST_DISPLAY_ROWS || column < 0 || column >= columns) return 0;
    return std::min(count, columns - column);
}

// The display has 40 columns on the standard display (kind 0) and 16 on
// the narrow one (kind 1).
inline int DisplayColumns(int kind) {
    return kind == 0 ? 40 : 16;
}

// A scanner packet (type, flag, length byte, data) is stored in no more
// than CX bytes nor HOST_SCANNER_PACKET_MAX: how many of its `bytes` land.
inline size_t ScannerBytesStored(size_t cx, size_t bytes) {
    return std::min({cx, size_t(HOST_SCANNER_PACKET_MAX), bytes});
}

// How far HostDelay(units) moves a virtual clock: `units` delay units, and
// HostDelay(0) one millisecond.
inline uint64_t VirtualDelayMs(uint16_t units, uint64_t unitMs) {
    return units == 0 ? 1 : uint64_t(units) * unitMs;
}

}  // namespace termcmd::sim
