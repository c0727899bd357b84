/*
 * Turns the step counts of a run into line, branch and label coverage by file, and writes, reads,
 * merges and sums it up as an lcov tracefile. At a run's end CoverageSink::End builds the coverage
 * from script and counts, writes it, prints the summary and passes the end on. Reading goes line
 * by line through TracefileReader, which adds to what it already holds, so repeated entries merge.
 * Which lines are records is not in the tracefile: MarkRecords must supply it from the script
 * before a summary of read coverage can tell records from directives.
 */
#include "run/coverage.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "base/input_error.h"
#include "base/lines.h"
#include "lang/text.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal_config.h"

namespace termsim {
namespace {

constexpr uint64_t kMostHits = UINT64_MAX;
// Also the bound for block and branch numbers. At 1073741824 it fits a 32-bit int, so the
// conversions to int below lose nothing.
constexpr uint64_t kLastLine = 1u << 30;

uint64_t Sum(uint64_t a, uint64_t b) {
    // Stops at the ceiling where a plain addition would wrap to a small count. The test subtracts
    // so that it cannot overflow itself: with a two below the ceiling and b 3, a exceeds the
    // ceiling less 3 and the ceiling is returned.
    return a > kMostHits - b ? kMostHits : a + b;
}

uint64_t At(const std::vector<uint64_t>& counts, size_t index) {
    // The counts may be shorter than the script's steps; a step beyond them counts as not run.
    return index < counts.size() ? counts[index] : 0;
}

// The word before the first comma of rest, taken off rest with the comma.
std::string_view Field(std::string_view& rest) {
    size_t comma = rest.find(',');
    std::string_view field = rest.substr(0, comma);
    // "3,0,1,-" gives "3" and leaves "0,1,-". Without a comma the whole of rest is the field and
    // rest ends up empty.
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    return field;
}

// Takes its field off rest as it parses, so calls must follow the order of the fields on the line.
uint64_t Number(std::string_view& rest, const char* what) {
    return ParseUnsigned(Field(rest), kMostHits, what);
}

int LineNumber(std::string_view& rest) {
    uint64_t line = ParseUnsigned(Field(rest), kLastLine, "line number");
    if (line == 0) throw std::invalid_argument("line numbers start at 1");
    return int(line);
}

std::string Ratio(const char* what, size_t hit, size_t found) {
    return std::string(what) + " " + std::to_string(hit) + "/" + std::to_string(found);
}

}  // namespace

// Merges other into this: counts add up to the ceiling, the record lines are united, and a branch
// counts as reached if either side reached it.
void FileCoverage::Add(const FileCoverage& other) {
    for (const auto& [line, hits] : other.lines)
        lines[line] = Sum(lines[line], hits);
    records.insert(other.records.begin(), other.records.end());
    for (const auto& [key, hits] : other.branches) {
        BranchHits& into = branches[key];
        into.reached = into.reached || hits.reached;
        into.taken = Sum(into.taken, hits.taken);
    }
    for (const auto& [name, hits] : other.labels) {
        // A new label arrives with its hits already in it, so they are added only when the name
        // was there before. The line number already held is kept.
        auto [into, added] = labels.try_emplace(name, hits);
        if (!added) into->second.hits = Sum(into->second.hits, hits.hits);
    }
}

void AddCoverage(Coverage& into, const Coverage& from) {
    for (const auto& [file, coverage] : from)
        into[file].Add(coverage);
}

std::string CoverageName(const std::string& scriptPath) {
    // Makes one name of "a/../x" and "x" when both are taken from the same working directory. This
    // works on the path's text, so symbolic links are not resolved.
    return std::filesystem::absolute(scriptPath).lexically_normal().string();
}

FileCoverage CoverageOf(const Script& script, const StepCounts& counts) {
    FileCoverage coverage;
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        uint64_t ran = At(counts.ran, i);
        // Steps that share a line add their counts together.
        coverage.lines[step.line] = Sum(coverage.lines[step.line], ran);
        if (step.kind != Step::Kind::OnGoto) continue;
        // taken is capped at ran because the subtraction below is unsigned and would otherwise
        // wrap. With ran 5 and taken 2, branch 0 gets 2 and branch 1 gets 3.
        uint64_t taken = std::min(At(counts.taken, i), ran);
        coverage.branches[{step.line, 0, 0}] = {ran > 0, taken};
        coverage.branches[{step.line, 0, 1}] = {ran > 0, ran - taken};
    }
    // Every way to a label's step passes the label: a jump to it or the
    // line before it.
    for (const ScriptLabel& label : script.labels) {
        // A label after the last step has no step whose count it could use, so it takes the count
        // of times the end was reached.
        uint64_t hits =
            label.step < script.steps.size() ? At(counts.ran, label.step) : counts.reachedEnd;
        coverage.lines[label.line] = hits;
        coverage.labels[label.name] = {label.line, hits};
    }
    MarkRecords(script, coverage);
    return coverage;
}

void MarkRecords(const Script& script, FileCoverage& coverage) {
    for (const Step& step : script.steps)
        if (step.kind == Step::Kind::Record) coverage.records.insert(step.line);
}

std::string Tracefile(const Coverage& coverage) {
    std::string out;
    auto put = [&out](const std::string& key, const std::string& value) {
        out.append(key).append(":").append(value).append("\n");
    };
    for (const auto& [file, data] : coverage) {
        put("TN", "");
        put("SF", file);
        size_t hit = 0;
        for (const auto& [name, label] : data.labels)
            put("FN", std::to_string(label.line) + "," + name);
        for (const auto& [name, label] : data.labels) {
            put("FNDA", std::to_string(label.hits) + "," + name);
            hit += label.hits > 0;
        }
        put("FNF", std::to_string(data.labels.size()));
        put("FNH", std::to_string(hit));
        hit = 0;
        for (const auto& [key, branch] : data.branches) {
            const auto& [line, block, number] = key;
            put("BRDA", std::to_string(line) + "," + std::to_string(block) + "," +
                            std::to_string(number) + "," +
                            (branch.reached ? std::to_string(branch.taken) : "-"));
            hit += branch.taken > 0;
        }
        put("BRF", std::to_string(data.branches.size()));
        put("BRH", std::to_string(hit));
        hit = 0;
        for (const auto& [line, hits] : data.lines) {
            put("DA", std::to_string(line) + "," + std::to_string(hits));
            hit += hits > 0;
        }
        put("LF", std::to_string(data.lines.size()));
        put("LH", std::to_string(hit));
        out += "end_of_record\n";
    }
    return out;
}

namespace {

// Takes a tracefile's lines one after the other.
class TracefileReader {
  public:
    // Keeps a reference to the name, not a copy, so the string must outlive the reader.
    explicit TracefileReader(const std::string& file) : file_(file) {}
    void Take(const Line& line) {
        std::string_view rest = line.text;
        if (rest.empty()) return;
        size_t colon = rest.find(':');
        std::string_view key = rest.substr(0, colon);
        // The split is at the first colon, so a path with colons in it stays whole.
        // "end_of_record" has none and becomes the key, with rest empty.
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        try {
            // Totals are skipped unread, since Tracefile counts them afresh from the entries.
            if (key == "TN" || key == "FNF" || key == "FNH" || key == "BRF" || key == "BRH" ||
                key == "LF" || key == "LH")
                return;
            if (key == "SF") {
                if (rest.empty()) throw std::invalid_argument("SF names no file");
                // A second SF for the same file goes on with the entry it already has, so both
                // sets of counts add up.
                current_ = &coverage_[std::string(rest)];
                return;
            }
            if (key == "end_of_record") {
                current_ = nullptr;
                return;
            }
            // Refuses data before the first SF and also between end_of_record and the next SF.
            if (current_ == nullptr)
                throw std::invalid_argument(std::string(key) +
                                            " outside a record: no SF before it");
            if (key == "DA") {
                int number = LineNumber(rest);
                uint64_t hits = Number(rest, "hit count");
                current_->lines[number] = Sum(current_->lines[number], hits);
            } else if (key == "BRDA") {
                int number = LineNumber(rest);
                int block = int(ParseUnsigned(Field(rest), kLastLine, "block"));
                int branch = int(ParseUnsigned(Field(rest), kLastLine, "branch"));
                // The entry is made before "-" is looked at, so an unreached branch still counts
                // among those found, and one that an earlier line reached stays reached.
                BranchHits& hits = current_->branches[{number, block, branch}];
                if (rest == "-") return;
                hits.reached = true;
                hits.taken = Sum(hits.taken, Number(rest, "taken count"));
            } else if (key == "FN") {
                int number = LineNumber(rest);
                // The name is all that is left after the number, commas included.
                current_->labels[std::string(rest)].line = number;
            } else if (key == "FNDA") {
                uint64_t hits = Number(rest, "hit count");
                LabelHits& label = current_->labels[std::string(rest)];
                label.hits = Sum(label.hits, hits);
            } else {
                throw std::invalid_argument("unknown tracefile line " + std::string(key));
            }
        } catch (const std::invalid_argument& error) {
            // The parsing helpers know nothing of the file, so its name and the line number are
            // added here.
            throw InputError(file_, line.number, error.what());
        }
    }
    // Moves the coverage out, so it is to be called once, after the last line.
    Coverage Result() { return std::move(coverage_); }

  private:
    const std::string& file_;
    Coverage coverage_;
    FileCoverage* current_ = nullptr;  // the record of the last SF
};

}  // namespace

Coverage ParseTracefile(std::string_view text, const std::string& file) {
    TracefileReader reader(file);
    ForEachLine(text, [&](const Line& line) { reader.Take(line); });
    return reader.Result();
}

Coverage ReadTracefile(const std::string& path) {
    TracefileReader reader(path);
    ForEachLineOfFile(path, [&](const Line& line) { reader.Take(line); });
    return reader.Result();
}

// A line not in records counts as a directive, labels included. Record lines hit 2 and 0 times and
// a label hit twice give "records 1/2, branches 0/0, directives 1/1".
std::string CoverageSummary(const Coverage& coverage) {
    size_t records = 0, recordsHit = 0, directives = 0, directivesHit = 0;
    size_t branches = 0, branchesHit = 0;
    for (const auto& [file, data] : coverage) {
        for (const auto& [line, hits] : data.lines) {
            bool record = data.records.count(line) > 0;
            (record ? records : directives) += 1;
            (record ? recordsHit : directivesHit) += hits > 0;
        }
        for (const auto& [key, branch] : data.branches) {
            ++branches;
            branchesHit += branch.taken > 0;
        }
    }
    return "coverage: " + Ratio("records", recordsHit, records) + ", " +
           Ratio("branches", branchesHit, branches) + ", " +
           Ratio("directives", directivesHit, directives);
}

void CheckOutputFile(const std::string& path, const std::string& what) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::path(path).parent_path();
    // A bare file name has an empty parent path, which stands for the current folder.
    if (folder.empty()) folder = ".";
    // With the error code passed, a folder that cannot be examined does not throw but is reported
    // like a missing one.
    if (!fs::is_directory(folder, error))
        throw InputError(path, 0, "cannot write " + what + ": no folder " + folder.string());
    std::string problem = termcmd::sim::ReplaceProblem(path, what);
    if (!problem.empty()) throw InputError(path, 0, problem);
}

bool TracefileCanName(const std::string& name) {
    // A line end in the name would break its SF line in two.
    return name.find_first_of("\r\n") == std::string::npos;
}

void CheckCoverageName(const std::string& scriptPath) {
    // Checks the full name, not just the path given, since a line end may also come from the
    // working directory.
    if (!TracefileCanName(CoverageName(scriptPath)))
        throw InputError(scriptPath, 0,
                         "a tracefile cannot name this script: its path holds a line end");
}

void WriteCoverage(const std::string& path, const Coverage& coverage) {
    termcmd::sim::WriteFileAtomically(path, Tracefile(coverage), "coverage");
}

// Reads the counts the runner has filled in by now, so it gives the whole run's coverage only when
// called at the end.
void CoverageSink::End(const Transcript& transcript) {
    Coverage coverage{{CoverageName(script_.file), CoverageOf(script_, counts_)}};
    try {
        WriteCoverage(path_, coverage);
        std::cerr << CoverageSummary(coverage) << "\n";
    } catch (const termcmd::sim::ConfigError& error) {
        std::cerr << "termsim: " << EscapedForMessage(error.what()) << "\n";
        // The failure is noted and not thrown, so the next sink still gets the end of the
        // transcript.
        failed_ = true;
    }
    next_.End(transcript);
}

}  // namespace termsim
