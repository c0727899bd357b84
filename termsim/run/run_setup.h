// What every run of termsim sets up from its options: the module, the
// terminal with its first variables, the events handed to it, and the
// setup lines of the transcript.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "lang/events.h"
#include "lang/script.h"
#include "run/module_api.h"
#include "run/options.h"
#include "termcmd/sim/terminal.h"
#include "transcript/transcript.h"

namespace termsim {

// The longest wait a record can ask for is a three-digit time-out in
// seconds; a module that has taken no input for this long, virtual or real,
// with nothing left that could bring any, waits for ever.
inline constexpr uint64_t kStarvationMs = 1005000;

// The terminal's configuration for the options.
sim::TerminalConfig TerminalConfigFor(const Options& options, std::ostream* printerStream);

// Serial input events need a port whose input comes from the events file.
// Throws InputError at the first event for another backend.
void CheckSerialEvents(const EventList& events, const Options& options);

// Hands the events before the first "when" to the terminal at their release
// times (EventGates holds the rest). Scripted and printer states are the
// terminal's from then on.
void FeedEvents(const EventList& events, sim::Terminal& terminal);

// Tells on standard error where the peer of each pty port is, in every kind
// of run.
void ShowPtyPaths(const Options& options, const sim::Terminal& terminal);

// Keeps the files the run reads (the script, events, variables, module and
// validation folder) from being replaced by a file it writes: a save of
// the variables may replace the variables file it loaded, nothing else.
void ProtectRunInputs(const Options& options);

// The transcript's setup lines for a configured terminal.
std::vector<std::pair<std::string, std::string>> DescribeSetup(const Options& options,
                                                               const sim::Terminal& terminal);

class RunSetup {
  public:
    // Throws ModuleLoadError for a module, sim::ConfigError for a device,
    // directory or variables file that cannot be used.
    explicit RunSetup(const Options& options);

    const ModuleApi& module() const { return module_->api(); }
    termcmd::sim::Terminal& terminal() { return *terminal_; }

  private:
    // The printer's paper when the transcript or the screen alone keeps
    // what was printed.
    class DiscardBuffer : public std::streambuf {
      protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };

    DiscardBuffer paper_;
    std::ostream discard_{&paper_};
    std::unique_ptr<LoadedModule> module_;
    std::unique_ptr<termcmd::sim::Terminal> terminal_;
};

// A run's parts as a batch run and the studio make them: the script, the
// events file checked against the ports (a Runner's HoldEvents hands them
// to the terminal), the terminal with its pty paths told on standard
// error, and the transcript's header. Throws what LoadScript, LoadEvents
// and RunSetup throw.
// With texts, the script and the events are those texts, not what the
// files hold now (the studio's Restart runs again what it ran).
struct PreparedRun {
    // loaded: the script as the check before the run loaded it, whose
    // warnings are told here as the run's own load tells them.
    explicit PreparedRun(const Options& options, const std::string* scriptText = nullptr,
                         const std::string* eventsText = nullptr,
                         std::optional<LoadedScript> loaded = {});
    Script script;
    EventList events;
    RunSetup setup;
    Transcript header;
};

// What every run does as it ends: standard output flushed, the variables
// saved (saveVars, when given; a failure is told and the status becomes 2),
// standard error flushed and the devices given back their settings. The
// exit status.
int FinishRun(sim::Terminal& terminal, const std::string& saveVars, int status);

// Ends termsim from anywhere, from inside the module too: nothing unwinds,
// so the run is finished here (FinishRun); last runs just before the
// process ends.
[[noreturn]] void EndProcess(sim::Terminal& terminal, const std::string& saveVars, int status,
                             const std::function<void()>& last = {});

}  // namespace termsim
