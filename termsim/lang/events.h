// The input events file: what the terminal's user, scanner, serial lines,
// counters, printer and host do while a script runs, in the order they do
// it. A wait holds back every later event until the virtual clock has
// passed it. Each line becomes the terminal's own input events, ready to be
// scheduled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/terminal.h"

namespace termsim {

namespace sim = termcmd::sim;

// One event of the file: the terminal's event, released at releaseMs of
// virtual time from the start of its part: the start of the run, or the
// moment the gate before it opened. A "type" line gives one key event per
// character, all with that line.
struct TimedEvent {
    int line = 0;
    uint64_t releaseMs = 0;
    sim::Event event;
};

// A "when" line: it holds every later event until display row `which`
// shows `text`, or port `which` has sent it, and fails the run when that
// has not come `timeoutMs` after the gate began to look.
struct EventGate {
    enum class Kind { Row, Serial };
    int line = 0;
    Kind kind = Kind::Row;
    int which = 0;
    std::string text;
    uint64_t timeoutMs = 0;
    uint64_t startMs = 0;   // when it begins to look, from the start of the part before it
    size_t firstEvent = 0;  // the index of the first event it holds
    std::string source;     // the line as written
};

// How long a "when" waits unless its line says "within=DURATION".
inline constexpr uint64_t kDefaultGateTimeoutMs = 60000;

struct EventList {
    std::string file;
    std::vector<TimedEvent> events;
    std::vector<EventGate> gates;  // in the file's order
    uint64_t endMs = 0;            // the release time after the last wait, in the last part
};

// Parses an events file's text; file names it in errors. Printer status
// faults add up until "printer ok", so each printer status event carries
// every fault standing at its line. A byte-order mark's warning goes on
// warnings. Throws InputError.
EventList ParseEvents(std::string_view text, const std::string& file,
                      std::ostream& warnings = std::cerr);

// Reads and parses an events file. Throws InputError.
EventList LoadEvents(const std::string& path);

// The event as a line of an events file would give it ("key ENTER", "type
// \"4\"", "scan type=2 \"4711\"", "serial 1 \"OK\\r\"", "var 5 \"x\"",
// "counter 3 +2", "printer buffer-full=3"): a character key as the
// character typed, a printer's status as the faults standing, texts
// quoted with C escapes. What no events line gives is told in the same
// words: a variable emptied ("var 5 reset"), a port that fails ("port 1
// failed", "port 1 ok").
std::string EventLine(const sim::Event& event);

// The largest scanner packet's data: the packet less its head.
inline constexpr size_t kLongestScanData = HOST_SCANNER_PACKET_MAX - HOST_SCANNER_PACKET_HEAD;

}  // namespace termsim
