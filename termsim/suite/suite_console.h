// What a person sees of a suite on standard output: a line for each script
// as it ends (with its place, [n/N], on a terminal), and at the end the
// list of every script that did not pass, the wall time and the closing
// line "N passed, M failed".
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "suite/suite_find.h"
#include "suite/suite_report.h"
#include "suite/suite_run.h"

namespace termsim {

struct ConsoleStyle {
    int verbosity = 0;      // -1: only what did not pass; 1: each script's command and output
    bool progress = false;  // [n/N] before each script's line
    bool color = false;     // verdicts in colour
    bool outputOnFailure = false;
};

class SuiteConsole {
  public:
    SuiteConsole(std::ostream& out, size_t scripts, ConsoleStyle style);

    // A script ended (index: its place in the suite's sorted list).
    void Finished(size_t index, const SuiteScript& script, const ScriptRun& run,
                  const ScriptVerdict& verdict);
    // The end of the suite: `ran` of the scripts started, in `seconds`;
    // `stopped` when --fail-fast kept the rest from starting.
    void End(size_t ran, double seconds, bool stopped);

    size_t failed() const { return failures_.size(); }

  private:
    struct Failure {
        size_t index;
        ScriptVerdict::Kind kind;
        std::string text;  // what the closing list shows of it
    };
    std::string Verdict(ScriptVerdict::Kind kind) const;

    std::ostream& out_;
    size_t scripts_;
    ConsoleStyle style_;
    size_t ended_ = 0;
    std::vector<Failure> failures_;
};

// "[ 3/12] ": the place of the script that ended among all of them.
std::string ProgressMark(size_t ended, size_t scripts);

// The words joined by blanks, as a person would type them.
std::string CommandText(const std::vector<std::string>& words);

}  // namespace termsim
