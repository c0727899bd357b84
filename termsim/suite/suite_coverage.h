// The coverage of a suite: each script's termsim writes its own tracefile
// into a temporary folder, and the suite adds them up by file and line.
#pragma once

#include <string>
#include <vector>

#include "run/coverage.h"
#include "suite/suite_find.h"
#include "suite/suite_run.h"

namespace termsim {

class SuiteCoverage {
  public:
    // Makes the temporary folder; throws std::system_error.
    SuiteCoverage();
    ~SuiteCoverage() { RemoveFolder(); }
    SuiteCoverage(const SuiteCoverage&) = delete;
    SuiteCoverage& operator=(const SuiteCoverage&) = delete;

    // The options that make the script's termsim write its tracefile.
    std::vector<std::string> Args(size_t index) const;
    // Takes a --coverage of the script's own options out: the suite's
    // stands in its place.
    static void DropOwnCoverage(std::vector<std::string>& args);
    // Adds the tracefile of the script's run and takes the run's own
    // summary line off its standard error. A script that wrote none (it
    // crashed, was killed, or stopped at an input error) counts with no
    // hits on each line, when it can be read.
    void Add(size_t index, const SuiteScript& script, ScriptRun& run);
    // A child's tracefile that could not be read, "FILE:LINE: what"; empty
    // when there was none.
    const std::string& problem() const { return problem_; }
    // Writes the sum atomically to path and gives its summary line; throws
    // sim::ConfigError.
    std::string Write(const std::string& path);
    void RemoveFolder();

  private:
    std::string TracefileOf(size_t index) const;

    std::string folder_;
    Coverage coverage_;
    std::string problem_;
};

}  // namespace termsim
