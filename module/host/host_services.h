// The host service binding: one routine per host service. Each loads the
// registers the service takes (every other register 0, every other pointer
// NULL), calls the host's handler with the service's vector, copies result
// registers to the caller's variables only under the service's rule, and
// returns the service's AX. No other module code knows vectors or registers; the
// service codes, statuses and register halves are the protocol header's.
#pragma once

#include <cstdint>

namespace termcmd {

// Counters.
uint16_t HostReadCounter(uint8_t counter, uint32_t* count);
uint16_t HostSetCounter(uint8_t counter, uint16_t low, uint16_t high);

// Keyboard.
uint16_t HostGetKey(uint16_t* keyWord);

// The three bytes of a keyboard control: the request in AL, a value in BH
// and a selector in BL. What a setting does to the keyboard is the host's
// business; the module only passes fixed settings.
struct KeyboardSetting {
    uint8_t request;
    uint8_t value;
    uint8_t selector;
};
uint16_t HostKeyboardControl(const KeyboardSetting& setting);

// Clock.
uint16_t HostGetDate(uint8_t format, char* text, uint8_t* statusByte);
uint16_t HostGetTime(uint8_t format, char* text, uint8_t* statusByte);

// Sounder and scanner.
uint16_t HostTone(uint8_t tone, uint8_t duration);
uint16_t HostReadScanner(uint8_t* packet, uint16_t size);
// The sounder's number in BL (the module has one, 0) and the setting in CX
// for the tones that follow.
uint16_t HostToneSetup(uint8_t sounder, uint16_t setting);

// Display.
uint16_t HostClearScreen();
// On success: the rows (DH), the columns (DL), the byte in CH, the display
// kind (BL) and the byte in BH; the module looks at the display kind only.
uint16_t HostGetScreenInfo(uint8_t* rows, uint8_t* columns, uint8_t* byteCh, uint8_t* displayKind,
                           uint8_t* byteBh);
uint16_t HostReadScreen(char* buffer, uint16_t count, uint8_t row, uint8_t column,
                        uint16_t* countBack, uint8_t mode);
uint16_t HostSetCursor(uint8_t row, uint8_t column);
uint16_t HostWriteText(const char* text, uint16_t count, uint8_t row, uint8_t column,
                       uint16_t* countBack, uint8_t mode);
uint16_t HostSetCursorShape(uint8_t shape);

// Variables, validation and pauses.
uint16_t HostGetVariable(uint8_t number, char* buffer);
uint16_t HostValidateNumber(const char* fileName, const char* number);
uint16_t HostPutVariable(uint8_t number, const char* text);
uint16_t HostDelay(uint16_t units);
uint16_t HostResetVariable(uint8_t number);
uint16_t HostGetVariableEx(uint16_t number, char* buffer);
uint16_t HostPutVariableEx(uint16_t number, const char* text);

// Serial ports.
uint16_t HostSerialRead(uint8_t port, uint16_t count, char* buffer, uint16_t* word);
uint16_t HostSerialWrite(uint8_t port, uint16_t count, const char* text, uint16_t* word);
uint16_t HostSetPortSettings(uint8_t port, uint8_t baud, uint8_t parity, uint8_t stopBits,
                             uint8_t dataBits);
uint16_t HostGetPortSettings(uint8_t port, uint8_t* settings);

// Printer.
uint16_t HostPrinterStatus(uint16_t* first, uint16_t* second);
uint16_t HostPrintText(const char* text, uint16_t count);

// The terminal's real-mode memory, as the host has mapped it: unmapped
// memory reads as 0 and ignores writes.
uint8_t ReadRealModeByte(uint16_t segment, uint16_t offset);
void WriteRealModeByte(uint16_t segment, uint16_t offset, uint8_t value);

}  // namespace termcmd
