// Script coverage: how often each line of a script ran and which way each
// @on went, kept as an lcov tracefile that genhtml renders, and the runs of
// a suite added up into one.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lang/script.h"
#include "transcript/transcript.h"

namespace termsim {

// What the runner counts for one script, by step.
struct StepCounts {
    std::vector<uint64_t> ran;    // the times each step began
    std::vector<uint64_t> taken;  // the times each @on went to its label
    uint64_t reachedEnd = 0;      // the times the run went past the last step
};

// An lcov branch: taken counts the times it was taken; reached is false
// while its line never ran (lcov's "-").
struct BranchHits {
    bool reached = false;
    uint64_t taken = 0;
};

struct LabelHits {
    int line = 0;
    uint64_t hits = 0;
};

// One script file's coverage. Every record and directive line is in lines,
// a line that never ran with 0 hits; an @on is block 0 with branch 0 its
// jump to the label and branch 1 its fall-through to the next line.
struct FileCoverage {
    std::map<int, uint64_t> lines;
    std::set<int> records;  // the lines that run a command record through the module
    std::map<std::tuple<int, int, int>, BranchHits> branches;  // line, block, branch
    std::map<std::string, LabelHits> labels;                   // lcov functions, by name

    void Add(const FileCoverage& other);
};

// Coverage by script file, each file named by its absolute path.
using Coverage = std::map<std::string, FileCoverage>;

void AddCoverage(Coverage& into, const Coverage& from);

// The name of a script file in the tracefile: its absolute path, so that
// genhtml finds the script from any folder.
std::string CoverageName(const std::string& scriptPath);

// The lines of the script with what counts says of them; with no counts
// (empty vectors) every line that could run has 0 hits.
FileCoverage CoverageOf(const Script& script, const StepCounts& counts = {});

// Marks the lines of the script that are command records.
void MarkRecords(const Script& script, FileCoverage& coverage);

// The tracefile: per file SF, FN/FNDA/FNF/FNH (labels), BRDA/BRF/BRH
// (@on), DA/LF/LH and end_of_record.
std::string Tracefile(const Coverage& coverage);

// Reads a tracefile as Tracefile writes it (TN and the totals are skipped:
// they follow from the rest). Throws InputError at a line it cannot take.
Coverage ParseTracefile(std::string_view text, const std::string& file);
// The same of a file, read a line at a time: a tracefile of any size (a
// long script's), where its lines keep the limit of an input line.
Coverage ReadTracefile(const std::string& path);

// "coverage: records 5/6, branches 3/4, directives 9/10": records are the
// lines of FileCoverage::records, directives every other line (labels and
// expectations too), branches those taken at least once.
std::string CoverageSummary(const Coverage& coverage);
// How that summary line begins.
constexpr char kCoverageSummaryStart[] = "coverage: records ";

// Throws InputError when the file could not be written at the end of a
// run: its folder missing or no folder, or the path one that the writer
// refuses to replace (see ReplaceProblem). What names the file in the
// message.
void CheckOutputFile(const std::string& path, const std::string& what);

// Whether a tracefile can name the file: a line end in its name would end
// the SF line, and no tool would read the file.
bool TracefileCanName(const std::string& name);

// Throws InputError when a tracefile cannot name the script.
void CheckCoverageName(const std::string& scriptPath);

// Writes the tracefile atomically; throws sim::ConfigError.
void WriteCoverage(const std::string& path, const Coverage& coverage);

// Writes the run's coverage as the run ends, however it ends (passed,
// failed, interrupted, waiting for input, loop guard), and the summary on
// standard error, then hands the end to the next sink. A file that cannot
// be written is told on standard error and makes the exit status 2.
class CoverageSink : public TranscriptSink {
  public:
    CoverageSink(TranscriptSink& next, std::string path, const Script& script)
        : next_(next), path_(std::move(path)), script_(script) {}
    StepCounts& counts() { return counts_; }
    void Begin(const Transcript& transcript) override { next_.Begin(transcript); }
    void Entering(const TranscriptStep& step) override { next_.Entering(step); }
    void Step(const TranscriptStep& step) override { next_.Step(step); }
    void End(const Transcript& transcript) override;
    // The run's exit status, made 2 by a file that could not be written.
    int ExitStatus(int runStatus) const { return failed_ && runStatus < 2 ? 2 : runStatus; }

  private:
    TranscriptSink& next_;
    std::string path_;
    const Script& script_;
    StepCounts counts_;
    bool failed_ = false;
};

}  // namespace termsim
