// The input events file: what the terminal's user, scanner, serial lines,
// counters, printer and host do while a script runs, in the order they do
// it. A wait holds back every later event until the virtual clock has
// passed it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

struct InputEvent {
    enum class Kind { Key, Scan, Serial, Variable, Counter, Printer };
    enum class CounterChange { Add, Set };
    enum class PrinterFault { Ok, OutOfPaper, DeviceError, NotPrinter, BufferFull, PrintResult };

    Kind kind = Kind::Key;
    int line = 0;
    uint64_t releaseMs = 0;  // virtual time from the start of the run

    uint16_t keyWord = 0;                              // Key
    uint8_t scanType = 0;                              // Scan
    uint8_t scanFlag = 0;                              // Scan
    std::string text;                                  // Scan, Serial, Variable
    uint32_t number = 0;                               // Serial port, variable, counter
    CounterChange counterChange = CounterChange::Add;  // Counter
    uint32_t value = 0;                                // Counter
    PrinterFault fault = PrinterFault::Ok;             // Printer
    uint16_t printResult = 0;                          // PrintResult: what prints answer
    // BufferFull: for this many print attempts, or for this long from the
    // release; both 0: until "printer ok".
    uint32_t attempts = 0;
    uint64_t spanMs = 0;
};

struct EventList {
    std::string file;
    std::vector<InputEvent> events;
    uint64_t endMs = 0;  // the release time after the last wait
};

// Parses an events file's text; file names it in errors. Throws InputError.
EventList ParseEvents(std::string_view text, const std::string& file);

// Reads and parses an events file. Throws InputError.
EventList LoadEvents(const std::string& path);

// The largest scanner packet's data: 200 bytes less the three of its head.
inline constexpr size_t kLongestScanData = 197;

}  // namespace termsim
