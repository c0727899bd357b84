// The recent-value lists and the validation of numbers against the host's
// validation file.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// CHKUNIQ: V checks a variable's text against list 1 or 2 and remembers it
// when new (result 1, else 0); R empties a list. Other letters do nothing.
uint16_t ChkuniqCommand(const CommandRecord& record);

// Stores the value's first 25 characters in the list (0 or 1) unless an
// entry equals the whole value; 1 when stored, 0 when found.
uint16_t RememberIfNew(const char* value, int list);

// VERIFY-: hands a variable's number and the record's file name to the
// host's validation; 0 when accepted, 2 (with message and signal) when not.
uint16_t VerifyCommand(const CommandRecord& record);

}  // namespace termcmd
