// A run that a person drives (the studio's page, the interactive
// terminal's keyboard) kept as a test: each input the person gave, with
// the terminal time it was due, in the events file's form; and the test
// written beside the script as NAME-N.tsim (the script with what the run
// did as expectations), NAME-N.events and NAME-N.args, which `termsim
// test` replays.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lang/events.h"
#include "lang/script.h"
#include "run/options.h"
#include "termcmd/sim/terminal.h"

namespace termsim {

// One input as a line of the events file ("key ENTER", "type \"a\"",
// "printer out-of-paper"), due at atMs of terminal time.
struct RecordedInput {
    uint64_t atMs = 0;
    std::string line;
};

// The events file's lines for one of the terminal's input events.
// `standing` holds the printer status bits the lines before stand for
// (each status line adds its bit; "printer ok" clears them) and is kept.
std::vector<std::string> EventLines(const sim::Event& event, uint16_t& standing);

// The input of a run, in the order it came.
class InputRecording {
  public:
    void Add(uint64_t atMs, const sim::Event& event);
    const std::vector<RecordedInput>& inputs() const { return inputs_; }
    void Clear();

  private:
    std::vector<RecordedInput> inputs_;
    uint16_t standing_ = 0;
};

// The events file of the run: the events of the run's own events file (one
// without "when", whose release times are the run's) and the recorded
// input, in order of time (the file's first at one instant), a "wait"
// before each that comes later than the one before it. Empty when there is
// neither. Throws std::invalid_argument for an events file with a "when",
// whose later release times the run alone knew.
std::string RecordedEventsText(const EventList& file, const std::vector<RecordedInput>& recorded,
                               const std::string& heading);

// What the run did up to now, as the expectations that check it: the last
// result (when the script has a record or @event before `line`, where the
// expectations go), the variables changed, the display's rows, the bytes
// each port sent since its last @expect serial (nullptr: a port without a
// line, left out), what was printed since the last @expect printed (nullptr:
// no printer).
struct RunSoFar {
    bool hasResult = false;
    uint16_t lastResult = 0;
    std::vector<std::pair<uint32_t, std::string>> changedVariables;
    std::string rows[2];
    const std::string* unsentChecks[2] = {nullptr, nullptr};  // per port
    const std::string* unprinted = nullptr;
};
std::vector<std::string> ExpectationsOf(const RunSoFar& run);

// The options of the run as an args file's words, for a test beside the
// script in `folder` (a real path): paths inside it relative to it, others
// absolute; the virtual clock from `start`; --input the test's events file
// when it has one. The printer's file and --save-vars are left out (the
// transcript keeps what was printed). Throws std::invalid_argument for a
// path that an args file cannot hold (a blank in it).
std::vector<std::string> TestArgs(const Options& options, const std::string& folder,
                                  const std::string& eventsName, const CivilTime& start);

struct SessionTest {
    std::vector<std::string> lines;  // the script's lines as written
    // The line (1-based) the expectations go before: the step the run
    // stands before, or its @stop (a label before it is before them too, so
    // a jump to it meets them); lines.size() + 1 for the end.
    int insertAt = 1;
    bool stop = false;  // an @stop after the expectations
    std::vector<std::string> expectations;
    std::string heading;  // the comment above them
    std::string events;   // the events file's text; empty: none
    std::vector<std::string> args;
};

// The first free NAME-N beside the script (none of NAME-N.tsim, .events and
// .args there), as "FOLDER/NAME-N".
std::string FreeTestBase(const std::string& script);

// Writes the test's files at `base` (FreeTestBase): .events only with
// events; each file in one step, none over a file that is there. Throws
// sim::ConfigError naming the file that could not be written.
void WriteSessionTest(const std::string& base, const SessionTest& test);

}  // namespace termsim
