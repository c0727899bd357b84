// The PC keys of an interactive run, and their agreement with typed text in
// the events file.
#include "interactive/interactive_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lang/events.h"
#include "lang/keys.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace termsim {
namespace {

// Checks how key codes from a PC keyboard, both plain bytes and curses KEY_ values, become
// terminal key words or actions of the run. A table of single keys fixes the expected results, and
// a second test lists codes that must give nothing. The printable characters are then run through
// both TranslateKey and ParseEvents, so that a key pressed live and the same character typed from
// an events file cannot drift apart. The last test covers the help line.
struct KeyCase {
    const char* name;
    int code;
    KeyAction action;
    uint16_t keyWord;
};

TEST(InteractiveKeysTest, EachPcKeyGivesItsTerminalKeyOrAction) {
    const KeyCase cases[] = {
        {"Enter", 13, KeyAction::TerminalKey, 13},
        {"keypad Enter", KEY_ENTER, KeyAction::TerminalKey, 13},
        {"Esc", 27, KeyAction::TerminalKey, 4},
        {"F1", KEY_F(1), KeyAction::TerminalKey, 5},
        {"F2", KEY_F(2), KeyAction::TerminalKey, 38},
        {"F3", KEY_F(3), KeyAction::TerminalKey, 42},
        {"Left", KEY_LEFT, KeyAction::TerminalKey, 36},
        {"Right", KEY_RIGHT, KeyAction::TerminalKey, 37},
        {"Backspace", KEY_BACKSPACE, KeyAction::TerminalKey, 47},
        {"Backspace as DEL", 127, KeyAction::TerminalKey, 47},
        {"Backspace as Ctrl-H", 8, KeyAction::TerminalKey, 47},
        {"Space", ' ', KeyAction::TerminalKey, 0x20},
        {"a", 'a', KeyAction::TerminalKey, 0x6161},
        {"Z", 'Z', KeyAction::TerminalKey, 0x5A5A},
        {"~", '~', KeyAction::TerminalKey, 0x7E7E},
        {"$ is no Left", '$', KeyAction::TerminalKey, 0x2400},
        {"/ is no Backspace", '/', KeyAction::TerminalKey, 0x2F00},
        {"F5", KEY_F(5), KeyAction::ScanPrompt, 0},
        {"F10", KEY_F(10), KeyAction::Quit, 0},
        {"Ctrl-C", 3, KeyAction::Quit, 0},
    };
    for (const KeyCase& c : cases) {
        std::optional<KeyPress> press = TranslateKey(c.code);
        ASSERT_TRUE(press.has_value()) << c.name;
        EXPECT_EQ(press->action, c.action) << c.name;
        // The 0 in the ScanPrompt and Quit rows is only a filler: the key word is compared for
        // terminal keys alone.
        if (c.action == KeyAction::TerminalKey) {
            EXPECT_EQ(press->keyWord, c.keyWord) << c.name;
        }
    }
}

TEST(InteractiveKeysTest, KeysWithoutAMeaningDoNothing) {
    for (int code : {0, int('\t'), 0x80, 0xE9, KEY_HOME, KEY_F(4), KEY_F(12), KEY_UP})
        EXPECT_FALSE(TranslateKey(code).has_value()) << code;
}

// Every printable character types itself alike on the PC keyboard and in
// the events file, and none carries a code the terminal takes as a key of
// its own.
TEST(InteractiveKeysTest, PrintableCharactersAgreeWithTypedTextAndAvoidReservedCodes) {
    std::string printable, quoted;
    for (int c = 0x20; c < 0x7F; ++c) {
        printable += char(c);
        // A bare quote would end the quoted text early and a bare backslash would escape what
        // follows, so both get a backslash; the 95 characters from 0x20 to 0x7E then give 95
        // events.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += char(c);
    }
    EventList typed = ParseEvents("type \"" + quoted + "\"\n", "e");
    // The loop indexes both lists with the same i, so a differing count has to stop the test here.
    ASSERT_EQ(typed.events.size(), printable.size());
    for (size_t i = 0; i < printable.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(printable[i]);
        std::optional<KeyPress> press = TranslateKey(c);
        ASSERT_TRUE(press.has_value()) << c;
        EXPECT_EQ(press->keyWord, std::get<sim::KeyEvent>(typed.events[i].event).keyWord) << c;
        uint8_t code = press->keyWord & 0xFF;
        bool reserved = std::count(std::begin(kReservedKeyCodes), std::end(kReservedKeyCodes), c);
        // Space has the word 0x20 with an empty high byte, so the two checks below do not hold for
        // it.
        if (c == ' ') continue;
        EXPECT_EQ(press->keyWord >> 8, c) << c;
        // An ordinary character fills both bytes, as 'a' gives 0x6161. '$' is 0x24, which is 36,
        // the word of Left, so its low byte is cleared and the word is 0x2400.
        EXPECT_EQ(code, reserved ? 0 : c) << c;
    }
}

TEST(InteractiveKeysTest, HelpNamesTheKeysThatDriveTermsim) {
    std::string help = KeyHelp();
    for (const char* word : {"Enter", "Esc=cancel", "F3=end", "F5=scan", "F10", "Ctrl-C=quit"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_LE(help.size(), 79u) << "the help fits an 80-column window";
}

}  // namespace
}  // namespace termsim
