// Rules of the simulated terminal that other hosts of the module (the test
// doubles) keep too, so that they answer as the terminal does.
#pragma once

#include <algorithm>
#include <cstddef>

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

}  // namespace termcmd::sim
