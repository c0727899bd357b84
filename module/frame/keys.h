// Keyboard polling shared by the commands that wait.
#pragma once

#include <cstdint>

namespace termcmd {

// Polls the keyboard once into the slot. True only when a key was taken and
// it is the whole KeyWord HOST_KEY_CANCEL; any other key is consumed and
// dropped.
bool PollForCancel(uint16_t* keyWord);

}  // namespace termcmd
