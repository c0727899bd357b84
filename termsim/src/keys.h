// Key words of the terminal: low byte the key code, high byte the key's
// character (0 for a key without one).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace termsim {

struct NamedKey {
    const char* name;
    uint16_t keyWord;
};

// The keys that have names in the events file.
inline constexpr NamedKey kNamedKeys[] = {
    {"ENTER", 13}, {"CANCEL", 4}, {"F1", 5},         {"F2", 38},      {"F3", 42},
    {"LEFT", 36},  {"RIGHT", 37}, {"BACKSPACE", 47}, {"SPACE", 0x20},
};

// The key word of a named key, its name compared without regard to case.
std::optional<uint16_t> KeyByName(std::string_view name);

// Key codes that the terminal's programs take as keys of their own by the
// code byte alone: Cancel 4, F1 5, Enter 13, Left 36, Right 37, F2 38,
// F3 42, Backspace 47.
inline constexpr uint8_t kReservedKeyCodes[] = {4, 5, 13, 36, 37, 38, 42, 47};

// The key that types one character: the character as the high byte and
// again as the code, except that a character whose code is reserved
// carries code 0 ('$' is 0x2400, not Left); the blank is the space bar's
// own key word 0x20. Typed text in the events file and the keyboard of an
// interactive run both go through here.
constexpr uint16_t CharacterKey(unsigned char c) {
    if (c == ' ') return 0x20;
    for (uint8_t reserved : kReservedKeyCodes)
        if (c == reserved) return uint16_t(c << 8);
    return uint16_t(c << 8 | c);
}

}  // namespace termsim
