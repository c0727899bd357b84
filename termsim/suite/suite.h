// termsim test: runs suites of scripts, several at once, each in a termsim
// process of its own, and reports each script and the whole (see
// suite_find.h for how scripts and their options are found).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/color.h"

namespace termsim {

struct SuiteOptions {
    std::vector<std::string> paths{"."};
    unsigned jobs = 0;  // 0: one per processor this process may run on
    double timeoutSeconds = 60;
    std::vector<std::string> filters;
    unsigned shardIndex = 1, shardCount = 1;
    std::string junit;     // empty: no report file
    std::string coverage;  // empty: no coverage file
    bool outputOnFailure = false;
    bool list = false;         // only say what would run
    bool failFast = false;     // start no script after the first that does not pass
    bool rerunFailed = false;  // only the scripts that did not pass when they last ran
    int verbosity = 0;         // -1: quiet (-q), 1: verbose (-v)
    ColorChoice color = ColorChoice::Auto;
};

struct ParsedSuiteOptions {
    std::optional<SuiteOptions> options;  // empty: exit at once with exitStatus
    int exitStatus = 0;
};

// The command line after "termsim": argv[0] is "test". --help prints to out
// with exit status 0; a usage error prints to err with 2.
ParsedSuiteOptions ParseSuiteOptions(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err);

// The exit statuses of a suite.
inline constexpr int kSuitePassed = 0;
inline constexpr int kSuiteFailed = 1;     // some script did not pass
inline constexpr int kSuiteUsage = 2;      // a usage error, a PATH, a report that cannot be written
inline constexpr int kSuiteNoScripts = 5;  // no script found, or none that the filters match

// Runs the suite; its exit status, one of the above.
int RunSuite(int argc, const char* const* argv);

}  // namespace termsim
