// Event handling and command dispatch behind the module's entry point.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// Every handler takes the record as the dispatcher measured it.
using CommandHandler = uint16_t (*)(const CommandRecord& record);

// A command name of up to eight characters as one word: the character at
// index i in the byte that memory holds at offset i, so that eight bytes
// copied from a name buffer read as the same word.
constexpr uint64_t PackedName(const char* text) {
    uint64_t word = 0;
    for (int i = 0; text != nullptr && i < 8 && text[i] != '\0'; ++i) {
        int shift = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 8 * i : 8 * (7 - i);
        word |= uint64_t{static_cast<uint8_t>(text[i])} << shift;
    }
    return word;
}

// The bits of a packed name that a row compares: the first prefixLength
// characters of a prefix row, all eight (the name's terminating NUL with
// them) for a whole-name row, none for the end row. A letter of the literal
// leaves out its case bit (0x20), so that the name's letter matches in
// either case and nothing else does; any other byte is compared whole.
constexpr uint64_t CompareMask(const char* literal, int prefixLength) {
    if (literal == nullptr) return 0;
    int compared = prefixLength == 0 ? 8 : prefixLength;
    char bits[8] = {};
    bool ended = false;
    for (int i = 0; i < compared && i < 8; ++i) {
        ended = ended || literal[i] == '\0';
        bool letter = !ended && literal[i] >= 'A' && literal[i] <= 'Z';
        bits[i] = static_cast<char>(letter ? 0xDF : 0xFF);
    }
    return PackedName(bits);
}

// One row of the command table: the literal (in upper case), how many of
// its characters are compared (0: the whole 7-character name up to its NUL)
// and the handler. key and mask hold the same comparison as words: a name
// matches when its packed form masked by mask equals key, both cases of a
// letter alike.
struct CommandRow {
    constexpr CommandRow(const char* literal_, int prefixLength_, CommandHandler handler_)
        : literal(literal_),
          prefixLength(prefixLength_),
          handler(handler_),
          key(PackedName(literal_) & CompareMask(literal_, prefixLength_)),
          mask(CompareMask(literal_, prefixLength_)) {}

    const char* literal;
    int prefixLength;
    CommandHandler handler;
    uint64_t key;
    uint64_t mask;
};

// The table in search order, ended by a row whose literal is nullptr. The
// end row compares no byte, so every name stops there at the latest.
extern const CommandRow CommandTable[];

// The rows a name can match, found from its first character: a slot for
// each value of its low five bits (which the two cases of a letter share)
// names the first row whose literal begins in that slot, and each row the
// next such row in table order; the chains end at the end row.
constexpr int kCommandSlots = 32;
constexpr int kCommandRowsMax = 32;
struct CommandChains {
    uint8_t first[kCommandSlots];
    uint8_t next[kCommandRowsMax];
};
extern const CommandChains CommandTableChains;

constexpr int CommandSlot(char first) {
    return static_cast<uint8_t>(first) % kCommandSlots;
}

// The first row, in table order, that a name matches, or nullptr. The name
// is the eight bytes of a name buffer: up to seven characters, then NULs.
constexpr int kCommandNameLength = 7;
const CommandRow* FindCommandRow(const char* name);

// Runs one event; returns the ResultCode. Event 3 measures the record,
// captures RecordLength from columns 0-1, copies the name (columns 2-8) and
// runs the first matching command; an unknown name shows "M1".
uint16_t HandleEvent(int16_t eventCode, const char* record);

}  // namespace termcmd
