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

// The key that types one character: the character in both bytes; the
// blank is the space bar's own key word.
inline uint16_t CharacterKey(unsigned char c) {
    return c == ' ' ? uint16_t(0x20) : uint16_t(c << 8 | c);
}

}  // namespace termsim
