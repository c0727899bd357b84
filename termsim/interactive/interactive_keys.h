// The PC keyboard of an interactive run: which key of the PC becomes which
// key of the terminal, and the keys that drive termsim itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace termsim {

enum class KeyAction {
    TerminalKey,  // the key word goes to the terminal's keyboard
    ScanPrompt,   // opens the prompt whose text becomes one scanner packet
    Quit,         // ends termsim and restores the PC's terminal
};

struct InteractiveKey {
    const char* pcKey;         // the key's name on the PC
    std::array<int, 3> codes;  // the key codes the screen reads for it (0: unused)
    KeyAction action;
    uint16_t keyWord;  // TerminalKey: low byte the code, high byte the character
    const char* help;  // its word in the key help, empty for none
};

// Every named key, in the order of the key help. Printable characters
// other than the blank are no rows: they type themselves (CharacterKey).
const InteractiveKey* InteractiveKeys(size_t& count);

struct KeyPress {
    KeyAction action;
    uint16_t keyWord;
};

// What a key code read from the screen does; nothing for a key without a
// meaning here (Tab, Home, a byte above 126, ...).
std::optional<KeyPress> TranslateKey(int code);

// The key help line, built from the table.
std::string KeyHelp();

}  // namespace termsim
