// termsim test: runs suites of scripts, several at once, each in a termsim
// process of its own, and reports each script and the whole (see
// suite_find.h for how scripts and their options are found).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
};

struct ParsedSuiteOptions {
    std::optional<SuiteOptions> options;  // empty: exit at once with exitStatus
    int exitStatus = 0;
};

// The command line after "termsim": argv[0] is "test". --help prints to out
// with exit status 0; a usage error prints to err with 2.
ParsedSuiteOptions ParseSuiteOptions(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err);

// Runs the suite; the exit status: 0 every script passed, 1 some did not,
// 2 a usage error, no script found, or a report that could not be written.
int RunSuite(int argc, const char* const* argv);

}  // namespace termsim
