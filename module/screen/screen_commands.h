// The screen and printer commands, their shared display save and the
// printer output routine.
#pragma once

#include <cstdint>

#include "frame/fields.h"

namespace termcmd {

// 'C' or 'c' saves the display into SavedScreen and clears it; 'R' or 'r'
// writes SavedScreen back; any other mode only queries the display.
void ScreenSaveRestore(char mode);

// Sends length characters of text (0: up to its terminator) to the printer,
// in blocks of 100 when it is longer than blockSize. Complain mode '1'
// reports a failure to the user and offers the text again; '2' drops it.
void PrintText(const char* text, uint16_t length, uint16_t blockSize, char complainMode);

// POPUPWN: option C saves and clears the display, R restores it.
uint16_t PopupWindowCommand(const CommandRecord& record);

// PRINT: prints the text of the variable named by VAR, complaining about
// printer failures when the record holds COMPLAIN.
uint16_t PrintCommand(const CommandRecord& record);

}  // namespace termcmd
