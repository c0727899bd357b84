// A host that serves the module from a fuzz input: every answer the module
// gets (statuses, keys, scanner packets, variable texts, clock texts, serial
// bytes, printer words, counter values) comes from the input's answer
// stream, in call order.
//
// Each service takes from the stream:
//   GetKey            status; on 0 the key word (2 bytes)
//   ReadScanner       status; unless 5: type, flag, length, then the data
//                     (the host never stores more than CX bytes)
//   GetTime, GetDate  status; on 0 a length byte n and n % (size + 2) bytes,
//                     NUL-terminated unless there are size + 1 of them
//                     (size 8 for the 12-hour time, else 6)
//   GetVariable(Ex)   status; unless 1 a length byte n, n bytes and a NUL
//   ReadCounter       status; on 0 the count (4 bytes)
//   GetScreenInfo     status; on 0 the five bytes DH, DL, CH, BL, BH
//   ReadScreen        status; on 0 or 2 a length byte n, min(n, CX) bytes
//   SerialRead        status; on 0 up to BX bytes
//   GetPortSettings   status; on 0 the four codes
//   PrinterStatus     status; on 0 the status byte
//   PutVariable(Ex), ValidateNumber, SerialWrite, SetPortSettings,
//   PrintText         status
//   real-mode reads   one byte
// Services whose status no caller looks at (display writes, cursor,
// tones, delays, resets, counter sets, keyboard control) take nothing and
// answer the next byte of the stream as their status.
//
// When the stream is used up the host ends every wait: keys alternate
// between the cancel key and Enter, variables read "X", the scanner and the
// serial line are silent, the printer takes everything, and the clock jumps
// 1001 seconds at every time read. An input that still makes more than
// kHangCallLimit host calls is a hang.
//
// At every host call and after every command the host also checks the
// parts of ModuleData that the module must not write (a member running
// over into the next one is no error to the address sanitizer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace termcmd::fuzz {

constexpr size_t kHangCallLimit = 100000;

struct RunOutcome {
    size_t calls = 0;
    size_t answersLeft = 0;    // bytes of the answer stream never taken
    size_t maxStackDepth = 0;  // bytes from the caller of ModuleEntry to a host call
    bool hang = false;
    std::vector<uint16_t> results;        // the ResultCode of each command
    std::vector<std::string> errorBoxes;  // the code of each box shown; "M2" for a write box
    std::string damage;  // the first stray write into ModuleData the host saw, if any
};

// Gives all of the module's static data its load-time value, so that every
// input starts from a freshly loaded module.
void ResetModuleState();

// Resets the module, runs the input's commands and returns what happened.
// With abortOnFinding a hang, or a stray write into ModuleData, aborts at the
// host call that sees it.
RunOutcome RunModuleInput(const uint8_t* data, size_t size, bool abortOnFinding);

}  // namespace termcmd::fuzz
