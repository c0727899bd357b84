// What each script of a suite came to, as a line for a person and as a
// JUnit XML report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "suite/suite_find.h"
#include "suite/suite_run.h"

namespace termsim {

struct ScriptVerdict {
    // Error: the script never ran (termsim refused it before its first
    // step: the check, a bad line or option, a file it cannot use; or no
    // process could be made for it).
    enum class Kind { Pass, Fail, Hang, Crash, Error };
    Kind kind = Kind::Pass;
    // The first thing that went wrong, as FILE:LINE: what (FILE: what when
    // no line is known), FILE as reported for the suite; empty for a pass.
    std::string message;
};

// The lines of a script's output that its verdict is read from, kept as
// the output streams in, so that what is held stays small whatever the
// output's size: of the transcript, its first failed expectation, the line
// of its last step and its last line (the outcome), a JSON transcript read
// as the lines of the text one; of standard error, its first error. Judge
// gives the same verdict for these lines as for the whole output. A line is
// kept up to kLongestLine bytes.
class VerdictLines {
  public:
    enum class Stream { Transcript, Errors };
    static constexpr size_t kLongestLine = size_t(64) << 10;

    explicit VerdictLines(Stream stream);
    ~VerdictLines();
    VerdictLines(VerdictLines&&) noexcept;
    VerdictLines& operator=(VerdictLines&&) noexcept;

    void Add(std::string_view bytes);
    // The lines kept, each ended by a line end.
    std::string Text() const;

  private:
    class Json;
    struct Kept {
        std::string window[3];  // the last three lines, for a failed expectation
        size_t lines = 0;
        std::string failed;  // the first failed expectation's three lines
        std::string lastStep, last;
        size_t lastStepAt = 0, lastAt = 0;  // their numbers, 0: none
        std::string firstError;
        void Take(Stream stream, std::string_view line);
    };
    void TakeText(std::string_view bytes);

    Stream stream_;
    bool started_ = false;
    std::unique_ptr<Json> json_;  // a JSON transcript's reader
    std::string partial_;         // the line being read
    Kept kept_;
};

// PASS, FAIL, HANG, CRASH or ERROR.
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
// (CRASH, ERROR), the transcript as system-out and standard error as
// system-err (ScriptRun's shownOut and shownErr).
std::string JUnitXml(const std::vector<SuiteCase>& cases, const SuiteSummary& summary);

// A JUnit report written as the suite goes: each case's element is put in
// a temporary file as the case ends, and Write puts them, in the order of
// their indexes, between the report's head and end in the report file (in
// one step, as WriteFileAtomically does). Memory holds where each case is.
class JUnitReport {
  public:
    // Throws std::system_error when no temporary file can be made. `name`:
    // the suite's, as SuiteSummary has it.
    explicit JUnitReport(std::string name);
    ~JUnitReport();
    JUnitReport(const JUnitReport&) = delete;
    JUnitReport& operator=(const JUnitReport&) = delete;

    // Throws std::system_error when the temporary file cannot take it.
    void Add(size_t index, const SuiteCase& c);
    // A script that did not run, as a skipped testcase with the reason.
    void AddSkipped(size_t index, const SuiteScript& script, const std::string& reason);
    // Throws termcmd::sim::ConfigError.
    void Write(const std::string& path, const SuiteSummary& summary) const;

  private:
    struct Element {
        size_t index;
        uint64_t offset, size;
    };
    std::string name_;
    int fd_ = -1;
    uint64_t written_ = 0;
    std::vector<Element> elements_;
    size_t failures_ = 0, errors_ = 0, skipped_ = 0;
    void Put(size_t index, const std::string& xml);
};

// Text for XML 1.0 content (attribute: also for a double-quoted attribute
// value). Valid UTF-8 stays; a byte that is no part of it, and a control
// character XML cannot hold, become the text \xHH.
std::string XmlText(std::string_view text, bool attribute = false);

}  // namespace termsim
