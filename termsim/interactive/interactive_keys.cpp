/*
 * Turns key codes read by curses into actions and key words. One table serves both the translation
 * and the help line, so a change to a row reaches both; printable characters without a row are
 * handled in TranslateKey itself.
 */
#include "interactive/interactive_keys.h"

#include "lang/keys.h"
#include "termcmd/host_protocol.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace termsim {
namespace {

constexpr int kCtrlC = 3;
constexpr int kCtrlH = 8;
constexpr int kLineFeed = 10;
constexpr int kReturn = 13;
constexpr int kEscape = 27;
constexpr int kDelete = 127;

// A row lists up to three codes because PC terminals differ in what they send: Backspace may
// arrive as KEY_BACKSPACE, 127 or 8.
const InteractiveKey kKeys[] = {
    {"Enter", {kReturn, kLineFeed, KEY_ENTER}, KeyAction::TerminalKey, HOST_KEY_ENTER, "Enter"},
    {"Esc", {kEscape, 0, 0}, KeyAction::TerminalKey, HOST_KEY_CANCEL, "Esc=cancel"},
    {"F1", {KEY_F(1), 0, 0}, KeyAction::TerminalKey, HOST_KEY_F1, "F1"},
    {"F2", {KEY_F(2), 0, 0}, KeyAction::TerminalKey, HOST_KEY_F2, "F2"},
    {"F3", {KEY_F(3), 0, 0}, KeyAction::TerminalKey, HOST_KEY_F3, "F3=end"},
    {"Left", {KEY_LEFT, 0, 0}, KeyAction::TerminalKey, HOST_KEY_LEFT, "<-"},
    {"Right", {KEY_RIGHT, 0, 0}, KeyAction::TerminalKey, HOST_KEY_RIGHT, "->"},
    {"Backspace",
     {KEY_BACKSPACE, kDelete, kCtrlH},
     KeyAction::TerminalKey,
     HOST_KEY_BACKSPACE,
     "Bksp"},
    {"Space", {' ', 0, 0}, KeyAction::TerminalKey, HOST_KEY_SPACE, ""},
    {"F5", {KEY_F(5), 0, 0}, KeyAction::ScanPrompt, 0, "F5=scan"},
    {"F10", {KEY_F(10), 0, 0}, KeyAction::Quit, 0, "F10"},
    {"Ctrl-C", {kCtrlC, 0, 0}, KeyAction::Quit, 0, "Ctrl-C=quit"},
};

}  // namespace

const InteractiveKey* InteractiveKeys(size_t& count) {
    count = std::size(kKeys);
    return kKeys;
}

std::optional<KeyPress> TranslateKey(int code) {
    // The zero test keeps an unused slot from matching code 0.
    for (const InteractiveKey& key : kKeys)
        for (int candidate : key.codes)
            if (candidate != 0 && candidate == code) return KeyPress{key.action, key.keyWord};
    // The blank has its own row, so this range is 33 to 126: 'A' (65) passes, while 127 was
    // already matched as Backspace.
    if (code > ' ' && code < 0x7F)
        return KeyPress{KeyAction::TerminalKey, CharacterKey(static_cast<unsigned char>(code))};
    return std::nullopt;
}

std::string KeyHelp() {
    std::string help = "keys:";
    for (const InteractiveKey& key : kKeys)
        if (*key.help) help += std::string(" ") + key.help;
    return help;
}

}  // namespace termsim
