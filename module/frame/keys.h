// Keyboard polling shared by the commands that wait.
#pragma once

#include <cstdint>

namespace termcmd {

constexpr uint16_t kKeyTaken = 0;   // HostGetKey delivered a key
constexpr uint16_t kNoKey = 5;      // HostGetKey found no key waiting
constexpr uint16_t kKeyCancel = 4;  // the whole KeyWord of the cancel key

// Polls the keyboard once into the slot. True only when a key was taken and
// it is the whole KeyWord 4; any other key is consumed and dropped.
bool PollForCancel(uint16_t* keyWord);

}  // namespace termcmd
