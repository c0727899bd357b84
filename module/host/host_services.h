// The host service binding: one routine per host service. Each loads the
// registers the service takes (every other register 0, every other pointer
// NULL), calls the host's handler with the service's vector, copies result
// registers to the caller's variables only under the service's rule, and
// returns the service's AX. No other module code knows vectors or registers.
#pragma once

#include <cstdint>

namespace termcmd {

// Counters (vector 0x40).
uint16_t HostReadCounter(uint8_t counter, uint32_t* count);
uint16_t HostSetCounter(uint8_t counter, uint16_t low, uint16_t high);

// Keyboard (vector 0x41).
uint16_t HostGetKey(uint16_t* keyWord);
uint16_t HostKeyboardControl(uint8_t al, uint8_t bh, uint8_t bl);

// Clock (vector 0x42).
uint16_t HostGetDate(uint8_t format, char* text, uint8_t* statusByte);
uint16_t HostGetTime(uint8_t format, char* text, uint8_t* statusByte);

// Sounder and scanner (vector 0x43).
uint16_t HostTone(uint8_t tone, uint8_t duration);
uint16_t HostReadScanner(uint8_t* packet, uint16_t size);
uint16_t HostToneSetup(uint8_t bl, uint16_t cx);

// Display (vector 0x44).
uint16_t HostClearScreen();
uint16_t HostGetScreenInfo(uint8_t* dh, uint8_t* dl, uint8_t* ch, uint8_t* bl, uint8_t* bh);
uint16_t HostReadScreen(char* buffer, uint16_t count, uint8_t row, uint8_t column,
                        uint16_t* countBack, uint8_t mode);
uint16_t HostSetCursor(uint8_t row, uint8_t column);
uint16_t HostWriteText(const char* text, uint16_t count, uint8_t row, uint8_t column,
                       uint16_t* countBack, uint8_t mode);
uint16_t HostSetCursorShape(uint8_t shape);

// Variables, validation and pauses (vector 0x45).
uint16_t HostGetVariable(uint8_t number, char* buffer);
uint16_t HostValidateNumber(const char* fileName, const char* number);
uint16_t HostPutVariable(uint8_t number, const char* text);
uint16_t HostDelay(uint16_t units);
uint16_t HostResetVariable(uint8_t number);
uint16_t HostGetVariableEx(uint16_t number, char* buffer);
uint16_t HostPutVariableEx(uint16_t number, const char* text);

// Serial ports (vector 0x45).
uint16_t HostSerialRead(uint8_t port, uint16_t count, char* buffer, uint16_t* word);
uint16_t HostSerialWrite(uint8_t port, uint16_t count, const char* text, uint16_t* word);
uint16_t HostSetPortSettings(uint8_t port, uint8_t baud, uint8_t parity, uint8_t stopBits,
                             uint8_t dataBits);
uint16_t HostGetPortSettings(uint8_t port, uint8_t* settings);

// Printer (vector 0x46).
uint16_t HostPrinterStatus(uint16_t* first, uint16_t* second);
uint16_t HostPrintText(const char* text, uint16_t count);

// The terminal's real-mode memory, as the host has mapped it: unmapped
// memory reads as 0 and ignores writes.
uint8_t ReadRealModeByte(uint16_t segment, uint16_t offset);
void WriteRealModeByte(uint16_t segment, uint16_t offset, uint8_t value);

}  // namespace termcmd
