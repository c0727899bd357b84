// Running a suite's scripts, each in a termsim process of its own (its own
// process group), several at once, each within a wall-clock limit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "suite_find.h"

namespace termsim {

struct ScriptRun {
    enum class End { Exited, Signalled, TimedOut };
    End end = End::Exited;
    int status = 0;  // the exit status, or the signal that ended it
    double seconds = 0;
    std::string out;  // standard output: the transcript
    std::string err;  // standard error
};

struct SuiteLimits {
    unsigned jobs = 1;
    double timeoutSeconds = 60;
    std::string program;  // the termsim that runs each script
    // Options added after each script's own, by its index; none when empty.
    std::function<std::vector<std::string>(size_t)> moreArgs;
    // Called when a signal stops the suite, before this process ends.
    std::function<void()> onStop;
};

// Runs every script and calls finished(index, run) for each as it ends. A
// script still running at its limit has its process group sent SIGTERM and,
// a second later, SIGKILL. SIGINT, SIGTERM, SIGHUP or SIGQUIT to this
// process goes on to every running script's group, which gets a second to
// end as a run ends before it is killed; then this process ends by that
// signal.
// Throws std::system_error when no process can be made.
void RunScripts(const std::vector<SuiteScript>& scripts, const SuiteLimits& limits,
                const std::function<void(size_t, ScriptRun&)>& finished);

// Output kept whole up to `keep` bytes; past that, only its last `tail`
// bytes, with a line in their place telling how many were left out.
class KeptOutput {
  public:
    explicit KeptOutput(size_t keep = size_t(8) << 20, size_t tail = size_t(64) << 10)
        : keep_(keep), tail_(tail) {}
    void Add(const char* bytes, size_t size);
    std::string Text() const;

  private:
    size_t keep_, tail_;
    std::string head_, end_;
    uint64_t leftOut_ = 0;
};

}  // namespace termsim
