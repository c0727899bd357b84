// Each record run alone through the module on a permissive simulated
// terminal: a virtual clock, a key whenever the module waits for one,
// serial ports that take and give bytes, a printer that prints, and the
// variables the record reads holding "1". Every record's run ends: the
// keys end every kind of wait, and a record that still runs past a bound
// is given up and told as such.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace termsim {

struct DryRunRecord {
    int line = 0;
    std::string text;  // length digits filled in
};

// The bounds of one record's run.
struct DryRunLimits {
    uint64_t terminalMs = 3600 * 1000;  // of the terminal's (virtual) time
    uint64_t hostCalls = 200000;        // service calls the module makes
    int wallMs = 20000;                 // of real time
    // Keys given to a waiting module: the cancel key, then an end key
    // (ENTER), in turn.
    int keys = 16;
    // Asked as the records run (null: never): once it answers true, the
    // rest are given up and DryRun throws DryRunCancelled, as for a text
    // an editor has changed since.
    std::function<bool()> cancelled;
};

class DryRunCancelled : public std::runtime_error {
  public:
    DryRunCancelled() : std::runtime_error("the dry run was cancelled") {}
};

struct DryRunResult {
    std::string code;  // the error box the record showed ("M2" for a refused write), or empty
    // Why its run was given up ("did not end within 3600 s of the terminal's
    // time", "ended its process by signal 11"), or empty.
    std::string stopped;
};

// One result for each record, in order. Throws std::runtime_error when the
// dry run cannot start at all (no process, no pipe), DryRunCancelled when
// limits.cancelled said so.
std::vector<DryRunResult> DryRun(const std::vector<DryRunRecord>& records,
                                 const DryRunLimits& limits = {});

}  // namespace termsim
