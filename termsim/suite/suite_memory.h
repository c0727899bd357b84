// The scripts of a suite that did not pass, remembered from one run to the
// next in a small file beside the suite (.termsim-failed in the folder of
// its first PATH), for termsim test --rerun-failed.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "suite/suite_find.h"

namespace termsim {

class FailureMemory {
  public:
    static constexpr const char* kFileName = ".termsim-failed";

    // The memory of the suite of these PATHs.
    explicit FailureMemory(const std::vector<std::string>& paths);

    const std::string& path() const { return path_; }

    // The scripts that did not pass when they last ran, each as its
    // absolute path (Key); none without the file. Throws InputError when
    // the file is there and cannot be read.
    std::set<std::string> Load() const;

    // What this run found: each script that ran is forgotten when it
    // passed and remembered when it did not; the others stay as they were,
    // so that a filtered run, a shard or a rerun keeps the rest. Scripts
    // that are no longer there are forgotten. The file is replaced in one
    // step, and removed once nothing is left to remember (a suite that
    // always passes writes none). Throws termcmd::sim::ConfigError.
    void Update(const std::vector<const SuiteScript*>& passed,
                const std::vector<const SuiteScript*>& failed) const;

    // A script as the memory knows it.
    static std::string Key(const SuiteScript& script);

  private:
    std::string folder_;
    std::string path_;
};

}  // namespace termsim
