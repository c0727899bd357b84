// How a simulated terminal is made: its display, model, serial ports,
// printer, clock, validation files, delay unit, starvation watch and trace.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include "termcmd/sim/port_codes.h"

namespace termcmd::sim {

// A configuration the terminal cannot run with: a device or a file that
// cannot be opened, a directory that does not exist. The message names the
// path and the reason.
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Configuration ///

// Standard: 2 rows x 40 columns, display kind 0. Narrow: 2 x 16, kind 1.
enum class DisplayKind { Standard, Narrow };

// DirectCursor: the model whose memory holds "01" at E000:0028 and whose
// display controller takes command bytes at B000:0000.
enum class TerminalModel { Standard, DirectCursor };

enum class SerialKind {
    None,      // nothing arrives; writes are taken
    Loopback,  // what is written arrives back
    Pty,       // a pseudo-terminal; ptyPath() names its peer side
    Device,    // a real serial device at devicePath
    Scripted,  // `script` is waiting from the start; more with SerialEvent
};

struct SerialConfig {
    SerialKind kind = SerialKind::None;
    std::string devicePath;  // Device
    std::string script;      // Scripted
    // The codes a lineless backend (every kind but Device) reports until
    // the module sets others: 9600 baud, no parity, 1 stop bit, 8 data bits.
    PortCodes settings{};
};

enum class PrinterKind {
    None,    // no printer: every print answers HOST_STATUS_NOT_PRINTER
    File,    // appended to `path`; a file that cannot be written answers HOST_STATUS_DEVICE_ERROR
    Stdout,  // written to `stream` (standard output when null)
};

struct PrinterConfig {
    PrinterKind kind = PrinterKind::None;
    std::string path;
    std::ostream* stream = nullptr;
};

// A local date and time; year in full (2026, not 26).
struct CivilTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

enum class ClockKind {
    Real,     // the PC's local time; delays sleep
    Virtual,  // starts at `start`; time passes only through delays
};

struct ClockConfig {
    ClockKind kind = ClockKind::Virtual;
    CivilTime start{};
};

struct TerminalConfig {
    DisplayKind display = DisplayKind::Standard;
    TerminalModel model = TerminalModel::Standard;
    std::array<SerialConfig, 2> serial{};  // [0] is port 1, [1] port 2
    PrinterConfig printer{};
    // The directory of the validation files; empty: there are none, and
    // every look-up answers HOST_STATUS_NO_FILE.
    std::string validationDir;
    ClockConfig clock{};
    unsigned delayUnitMs = 10;      // one HostDelay unit
    uint64_t starvationMs = 60000;  // see Starvation above; 0: never
    // Keep a record of what the module did (variableWrites, tones,
    // toneSetups, keyboardControls, serialSent, printed). Off, those stay
    // empty and observers are the only record, so that the memory of a long
    // run stays flat.
    bool keepRecords = true;
    bool trace = false;
    std::ostream* traceStream = nullptr;  // standard error when null
};

}  // namespace termcmd::sim
