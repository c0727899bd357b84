/*
 * Sums the coverage of scripts that run in processes of their own. The constructor makes a
 * temporary folder, Args points each script's process at a numbered file in it, and Add merges
 * that file into the running sum once the script has ended. Write then goes through the sum and
 * writes it out, so it belongs after the last Add.
 */
#include "suite/suite_coverage.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "base/input_error.h"
#include "base/lines.h"

namespace termsim {
namespace {

namespace fs = std::filesystem;

// The script as the suite can read it; false when it cannot be.
bool ReadScript(const std::string& path, Script& script) {
    try {
        std::ostringstream warnings;
        script = ParseScript(ReadWholeFile(path), path, warnings);
        return true;
    } catch (const InputError&) {
        return false;
    }
}

// Takes the last line that starts with `start` out of the text.
void RemoveLastLine(std::string& text, const std::string& start) {
    // Searching with the newline in front finds the start only at the beginning of a line; the
    // very first line has none and is tried separately.
    size_t at = text.rfind("\n" + start);
    if (at != std::string::npos)
        ++at;
    else if (text.compare(0, start.size(), start) == 0)
        at = 0;
    else
        return;
    size_t end = text.find('\n', at);
    text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

}  // namespace

SuiteCoverage::SuiteCoverage() {
    // The path is made absolute because each script runs in its own folder, where a relative one
    // would lead elsewhere.
    std::string pattern =
        (fs::absolute(fs::temp_directory_path()) / "termsim-coverage-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "a folder for coverage");
    folder_ = pattern;
}

std::string SuiteCoverage::TracefileOf(size_t index) const {
    return folder_ + "/" + std::to_string(index) + ".info";
}

std::vector<std::string> SuiteCoverage::Args(size_t index) const {
    return {"--coverage", TracefileOf(index)};
}

void SuiteCoverage::DropOwnCoverage(std::vector<std::string>& args) {
    const std::string option = "--coverage";
    for (size_t i = 0; i < args.size();) {
        // The option and its value are two words here; min keeps the erase in range when the
        // option comes last. The index stays put after an erase, since the next word has moved
        // into its place.
        if (args[i] == option)
            args.erase(args.begin() + long(i), args.begin() + long(std::min(i + 2, args.size())));
        else if (args[i].compare(0, option.size() + 1, option + "=") == 0)
            args.erase(args.begin() + long(i));
        else
            ++i;
    }
}

void SuiteCoverage::Add(size_t index, const SuiteScript& script, ScriptRun& run) {
    RemoveLastLine(run.shownErr, kCoverageSummaryStart);
    std::string path = TracefileOf(index);
    std::error_code error;
    if (!fs::exists(path, error)) {
        std::string name = CoverageName((fs::path(script.folder) / script.file).string());
        Script unrun;
        // A name the tracefile cannot hold is left out; the script's own
        // run said why.
        if (TracefileCanName(name) && ReadScript(name, unrun))
            coverage_[name].Add(CoverageOf(unrun));
        return;
    }
    try {
        AddCoverage(coverage_, ReadTracefile(path));
    } catch (const InputError& bad) {
        // Only the first problem is kept; the suite goes on adding the other scripts.
        if (problem_.empty()) problem_ = bad.what();
    }
    fs::remove(path, error);
}

std::string SuiteCoverage::Write(const std::string& path) {
    for (auto& [file, data] : coverage_) {
        Script script;
        if (ReadScript(file, script)) MarkRecords(script, data);
    }
    WriteCoverage(path, coverage_);
    return CoverageSummary(coverage_);
}

void SuiteCoverage::RemoveFolder() {
    // Clearing the name makes a second call do nothing, so the destructor may follow an explicit
    // call.
    if (folder_.empty()) return;
    std::error_code error;
    fs::remove_all(folder_, error);
    folder_.clear();
}

}  // namespace termsim
