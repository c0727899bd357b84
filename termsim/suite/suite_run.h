// Running a suite's scripts, each in a termsim process of its own (its own
// process group), several at once, each within a wall-clock limit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "suite/suite_find.h"

namespace termsim {

struct ScriptRun {
    // NotStarted: no process could be made for it (err says why).
    enum class End { Exited, Signalled, TimedOut, NotStarted };
    End end = End::Exited;
    int status = 0;  // the exit status, or the signal that ended it
    double seconds = 0;
    // What the verdict is read from: standard output (the transcript) and
    // standard error, whole or as the lines of them that VerdictLines keeps.
    std::string out;
    std::string err;
    // What a report shows of them: KeptOutput's head and tail.
    std::string shownOut = {};
    std::string shownErr = {};
};

struct SuiteLimits {
    unsigned jobs = 1;
    double timeoutSeconds = 60;
    std::string program;  // the termsim that runs each script
    // Options added after each script's own, by its index; none when empty.
    std::function<std::vector<std::string>(size_t)> moreArgs;
    // Called when a signal stops the suite, before this process ends.
    std::function<void()> onStop;
    // Asked before each script starts: true keeps the rest from starting
    // (those running go on to their end).
    std::function<bool()> stopStarting = {};
};

// Runs every script and calls finished(index, run) for each as it ends. A
// script still running at its limit has its process group sent SIGTERM and,
// a second later, SIGKILL. SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE to
// this process goes on to every running script's group, which gets a
// second to end as a run ends before it is killed; then this process ends
// by that signal. A script's termsim gets SIGTERM when this process dies
// (a parent-death signal), so that none is left running. When a pipe or a
// process cannot be made (no file descriptor or process left) while
// scripts run, fewer run at once from then on, told once on standard
// error; when none runs, the script fails with the reason (NotStarted).
// A script's output is held only as far as its verdict and report need it.
// The number of scripts started: those from it on never ran (stopStarting).
size_t RunScripts(const std::vector<SuiteScript>& scripts, const SuiteLimits& limits,
                  const std::function<void(size_t, ScriptRun&)>& finished);

// The words a script runs with, from its folder: termsim, its file (as
// ./NAME.tsim when the name would be taken for an option), its options.
std::vector<std::string> ScriptWords(const SuiteScript& script);

// Output kept whole up to `keep` bytes; past that, only its last `tail`
// bytes, with a line in their place telling how many were left out. A
// suite's reports show each script's output so (kShownHead, kShownTail).
class KeptOutput {
  public:
    static constexpr size_t kShownHead = size_t(32) << 10;
    static constexpr size_t kShownTail = size_t(32) << 10;

    explicit KeptOutput(size_t keep = kShownHead, size_t tail = kShownTail)
        : keep_(keep), tail_(tail) {}
    void Add(const char* bytes, size_t size);
    std::string Text() const;

  private:
    size_t keep_, tail_;
    std::string head_, end_;
    uint64_t leftOut_ = 0;
};

}  // namespace termsim
