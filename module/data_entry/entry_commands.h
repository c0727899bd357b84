// The keyboard and scanner entry command.
#pragma once

#include <cstdint>

namespace termcmd {

// READ C: one field entry into a host variable. 0 when the variable holds
// the entered text (and after an error box), 2 when the entry was
// abandoned by time-out or by KeyCancel on an empty field.
uint16_t ReadCCommand(const char* record);

}  // namespace termcmd
