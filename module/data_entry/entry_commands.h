// The keyboard and scanner entry command.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// READ C: one field entry into a host variable. 0 when the variable holds
// the entered text (and after an error box), 2 when the entry was
// abandoned by time-out or by KeyCancel on an empty field.
uint16_t ReadCCommand(const CommandRecord& record);

}  // namespace termcmd
