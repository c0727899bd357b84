// Key words of the terminal: low byte the key code, high byte the key's
// character (0 for a key without one).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "termcmd/host_protocol.h"

namespace termsim {

struct NamedKey {
    const char* name;
    uint16_t keyWord;
};

// The keys that have names in the events file.
inline constexpr NamedKey kNamedKeys[] = {
    {"ENTER", HOST_KEY_ENTER}, {"CANCEL", HOST_KEY_CANCEL},
    {"F1", HOST_KEY_F1},       {"F2", HOST_KEY_F2},
    {"F3", HOST_KEY_F3},       {"LEFT", HOST_KEY_LEFT},
    {"RIGHT", HOST_KEY_RIGHT}, {"BACKSPACE", HOST_KEY_BACKSPACE},
    {"SPACE", HOST_KEY_SPACE},
};

// The key word of a named key, its name compared without regard to case.
std::optional<uint16_t> KeyByName(std::string_view name);

// Key codes that the terminal's programs take as keys of their own by the
// code byte alone: every named key but the space bar.
inline constexpr uint8_t kReservedKeyCodes[] = {
    HOST_KEY_CANCEL, HOST_KEY_F1, HOST_KEY_ENTER, HOST_KEY_LEFT,
    HOST_KEY_RIGHT,  HOST_KEY_F2, HOST_KEY_F3,    HOST_KEY_BACKSPACE,
};

// The key that types one character: the character as the high byte and
// again as the code, except that a character whose code is reserved
// carries code 0 ('$' is 0x2400, not Left); the blank is the space bar's
// own key word. Typed text in the events file and the keyboard of an
// interactive run both go through here.
constexpr uint16_t CharacterKey(unsigned char c) {
    if (c == ' ') return HOST_KEY_SPACE;
    for (uint8_t reserved : kReservedKeyCodes)
        if (c == reserved) return uint16_t(c << 8);
    return uint16_t(c << 8 | c);
}

}  // namespace termsim
