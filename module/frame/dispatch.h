// Event handling and command dispatch behind the module's entry point.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// Every handler takes the record as the dispatcher measured it.
using CommandHandler = uint16_t (*)(CommandRecord record);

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

// The bytes of a packed name that a row compares: the first prefixLength
// characters of a prefix row, all eight (the name's terminating NUL with
// them) for a whole-name row, none for the end row.
constexpr uint64_t CompareMask(const char* literal, int prefixLength) {
    if (literal == nullptr) return 0;
    if (prefixLength == 0) return ~uint64_t{0};
    char ones[8] = {};
    for (int i = 0; i < prefixLength && i < 8; ++i)
        ones[i] = static_cast<char>(0xFF);
    return PackedName(ones);
}

// One row of the command table: the literal (in upper case), how many of
// its characters are compared (0: the whole 7-character name up to its NUL)
// and the handler. key and mask hold the same comparison as words: a name
// matches when its packed, folded form masked by mask equals key.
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
