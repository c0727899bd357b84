// Event handling and command dispatch behind the module's entry point.
#pragma once

#include <cstdint>

namespace termcmd {

using CommandHandler = uint16_t (*)(const char* record);

// One row of the command table: the literal, how many of its characters are
// compared (0: the whole 7-character name up to its NUL) and the handler.
struct CommandRow {
    const char* literal;
    int prefixLength;
    CommandHandler handler;
};

// The table in search order, ended by a row whose literal is nullptr.
extern const CommandRow CommandTable[];

// The first row, in table order, that the record's name (columns 2-8)
// matches, or nullptr.
const CommandRow* FindCommandRow(const char* record);

// Event 3: copies the name, captures RecordLength and runs the first
// matching command; an unknown name shows "M1".
uint16_t DispatchCommand(const char* record);

// Runs one event; returns the ResultCode.
uint16_t HandleEvent(int16_t eventCode, const char* record);

}  // namespace termcmd
