// What each script of a suite came to, as a line for a person and as a
// JUnit XML report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "suite_find.h"
#include "suite_run.h"

namespace termsim {

struct ScriptVerdict {
    enum class Kind { Pass, Fail, Hang, Crash };
    Kind kind = Kind::Pass;
    // The first thing that went wrong, as FILE:LINE: what (FILE: what when
    // no line is known), FILE as reported for the suite; empty for a pass.
    std::string message;
};

// PASS, FAIL, HANG or CRASH.
const char* VerdictName(ScriptVerdict::Kind kind);

// Reads the verdict off the run: its exit status or signal, the transcript's
// first failed expectation, the first error on standard error, or the
// outcome line that ends the transcript.
ScriptVerdict Judge(const SuiteScript& script, const ScriptRun& run, double timeoutSeconds);

// "FAIL  t/fail.tsim  0.004s  t/fail.tsim:2: ...", without a line end.
std::string VerdictLine(const SuiteScript& script, const ScriptRun& run,
                        const ScriptVerdict& verdict);

struct SuiteCase {
    const SuiteScript* script = nullptr;
    ScriptRun run;
    ScriptVerdict verdict;
};

struct SuiteSummary {
    std::string name;
    std::string timestamp;  // YYYY-MM-DDTHH:MM:SS
    std::string hostname;
    double seconds = 0;
};

// testsuites / testsuite / testcase with failure (FAIL, HANG) or error
// (CRASH), the transcript as system-out and standard error as system-err.
std::string JUnitXml(const std::vector<SuiteCase>& cases, const SuiteSummary& summary);

// Text for XML 1.0 content (attribute: also for a double-quoted attribute
// value). Valid UTF-8 stays; a byte that is no part of it, and a control
// character XML cannot hold, become the text \xHH.
std::string XmlText(std::string_view text, bool attribute = false);

}  // namespace termsim
