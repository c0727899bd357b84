// The studio's session: the runner's one thread as the page sees it. It
// tells each page what the terminal shows and did (hello, state, log), takes
// the page's input and posts it to the terminal, and holds the run where the
// page asks: before a step, or inside a record at the module's next delay.
// Every wait sleeps in poll() on the channel's fd and the signal pipe.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lang/script.h"
#include "run/options.h"
#include "run/runner.h"
#include "run/session_test_writer.h"
#include "studio/studio_channel.h"
#include "termcmd/sim/terminal.h"
#include "transcript/transcript.h"

namespace termsim {

class PageMessage;

// What the hello tells of the script besides what the terminal knows.
struct StudioScriptInfo {
    std::string path;                // as given
    std::string folder;              // its folder as given, "." for none
    std::string realFolder;          // that folder's real path: saveVars and loadVars
    std::vector<std::string> lines;  // the script's lines as written
    nlohmann::json diagnostics = nlohmann::json::array();  // as hello carries them
    std::string backends[2];  // "scripted", "pty /dev/pts/3", ... as the setup lines say
    std::string loadError;    // why the script or its events did not load; empty: they did
};

// The latest entries of one log list whose texts hold at most 64 KiB, for
// a page that connects late. An entry added is unsent until the log that
// carries it goes out (Sent); a late page gets only the sent ones.
class History {
  public:
    void Add(nlohmann::json entry, size_t bytes);
    void Sent() { unsent_ = 0; }
    void AppendTo(nlohmann::json& list) const;

  private:
    std::deque<std::pair<nlohmann::json, size_t>> entries_;
    size_t bytes_ = 0;
    size_t unsent_ = 0;  // the newest entries that no log has carried yet
};

// At most about 20 states a second.
constexpr std::chrono::milliseconds kStateInterval{50};

// The script's part of the hello: its lines, what termsim check finds in
// it, its folder and the setup's backends; with a text, the script is that
// text. Throws InputError when the script cannot be read.
StudioScriptInfo StudioScriptFor(const Options& options, const Transcript& header,
                                 const std::string* scriptText = nullptr);

// What a page's Restart or Reload asks of the studio: run the script again
// from its first step in a fresh process, the same files (Restart) or the
// files read again (Reload), the breakpoints and speed kept. It does not
// return.
struct StudioRestart {
    bool reload = false;
    std::set<int> breakpoints;
    bool fast = true;
};

class StudioSession : public sim::TerminalObserver, public TranscriptSink, public RunControl {
  public:
    enum class RunState { Paused, Running, Waiting, Ended };

    StudioSession(StudioChannel& channel, sim::Terminal& terminal, const Script& script,
                  const Options& options, StudioScriptInfo info);
    ~StudioSession() override;
    StudioSession(const StudioSession&) = delete;
    StudioSession& operator=(const StudioSession&) = delete;

    // The runner whose signal check a wait inside the module calls, and the
    // signal pipe and flag that a wait wakes on (fd -1: none).
    void Attach(Runner* runner, int signalFd, const volatile std::sig_atomic_t* signal);
    // The events file's events, for a session saved as a test.
    void SetEvents(const EventList* events) { events_ = events; }
    // What Restart and Reload call; without one they are refused.
    void OnRestart(std::function<void(const StudioRestart&)> restart) {
        restart_ = std::move(restart);
    }
    // The breakpoints and speed a restarted studio keeps (lines that hold
    // no step now are left out).
    void Keep(const std::set<int>& breakpoints, bool fast);
    // The script or its events did not load: the page shows why and offers
    // Reload; the session is ended from the start.
    void NotLoaded();

    // Serves the pages once the run has ended, until a signal comes; returns
    // its number. Without a signal pipe it returns at once with 0.
    int ServeUntilSignal();

    RunState runState() const { return run_; }
    // The ended run's exit status as a batch run's; 2 before it ends.
    int exitStatus() const { return done_ ? done_->ExitStatus() : 2; }
    // The transcript as a download gives it: "text" or "json".
    std::string TranscriptText(const std::string& format) const;

  private:
    // TranscriptSink
    void Begin(const Transcript& header) override;
    void Entering(const TranscriptStep& step) override;
    void Step(const TranscriptStep& step) override;
    void End(const Transcript& transcript) override;
    // RunControl
    void BeforeStep(const termsim::Step& step, size_t index) override;
    void Starved() override;
    // TerminalObserver
    void onDisplayChanged(const sim::Terminal&, const sim::DisplayChange&) override;
    void onSerialSent(const sim::Terminal&, int port, const std::string& bytes) override;
    void onSerialReceived(const sim::Terminal&, int port, const std::string& bytes) override;
    void onPrinted(const sim::Terminal&, const std::string& text) override;
    void onTone(const sim::Terminal&, const sim::ToneCall& tone) override;
    void onPortSettings(const sim::Terminal&, int port, const sim::PortCodes&) override;
    void onSerialLine(const sim::Terminal&, const sim::SerialLineNotice& notice) override;
    void onDelay(sim::Terminal&, uint16_t units) override;

    // Takes and handles every message that waits.
    void HandleIncoming();
    void Handle(int connection, const std::string& text);
    // The answer to one page message, empty when it was taken without one;
    // throws std::invalid_argument with the reason for a refusal. posted:
    // the message was input for the terminal. Each type of message has its
    // handler below, with the same answer and refusals.
    std::string Apply(const std::string& text, bool& posted);
    std::string OnKey(PageMessage& message);
    std::string OnScan(PageMessage& message);
    std::string OnSerial(PageMessage& message);
    std::string OnVar(PageMessage& message);
    std::string OnCounter(PageMessage& message);
    std::string OnPrinter(PageMessage& message);
    std::string OnRunPauseStep(PageMessage& message);
    std::string OnRunUntil(PageMessage& message);
    std::string OnBreakpoint(PageMessage& message);
    std::string OnSpeed(PageMessage& message);
    std::string OnVariablesFile(PageMessage& message);  // saveVars, loadVars
    std::string OnTranscript(PageMessage& message);
    std::string OnRestartMessage(PageMessage& message);  // restart, reload
    std::string OnSaveTest(PageMessage& message);
    // The files of the run that no save may replace.
    std::vector<std::string> RunFiles() const;
    bool VirtualClock() const;
    // Page input, recorded and scheduled at InputDue().
    void Input(sim::Event event);
    // When the page's input is due: at a step's edge now; inside the
    // module's delay just after the module's last look (or where the wall
    // clock has brought the terminal's, or the time the run is held at), so
    // that the module meets it as it meets an events file's event due then;
    // that time is what the recording keeps.
    uint64_t InputDue() const;
    // Stops the run as `why`; sleeps in poll, handling messages, until a
    // page says run, step or runUntil (or input comes, when waiting).
    void Hold(RunState state, std::string why, int line, bool recordRunning);
    // Sleeps in poll on the channel and the signal pipe, at most timeoutMs
    // (-1: no bound); handles what came.
    void Sleep(int timeoutMs);
    void Signalled();
    // Whether the delay that begins is lived through on the wall clock:
    // always at 1x; at fast only while the module waits for the person
    // (it waits for input, nothing scheduled comes, no run-until skips
    // ahead, and a page is open).
    bool Paced(bool waits) const;
    // Holds the virtual clock to the wall clock: the delay from startMs of
    // spanMs is paid before the clock passes it; Pause freezes it where the
    // wall clock has brought it, and Continue lives through the rest.
    void Pace(uint64_t startMs, uint64_t spanMs, bool waits);
    void Anchor(uint64_t ms);
    uint64_t PacedMs() const;  // the terminal time the wall clock has reached
    // The display, when it changed, as a frame of the log.
    void NoteFrame();

    std::string Hello() const;
    const char* Speed() const;  // "fast" or "1x"
    std::string State() const;
    // The log since the last one, or (late: a page that just connected)
    // the histories; empty when there is nothing to tell.
    std::string Log(bool late);
    // One entry of the log's list `list`, kept in `history` too.
    void Note(const char* list, nlohmann::json entry, History* history, size_t bytes);
    // A serial log entry, "in" or "out", kept in the port's history.
    void NoteSerial(int port, const char* dir, const std::string& bytes);
    void Changed() { statePending_ = true; }
    // Sends the log and state when one is pending and the throttle allows,
    // or at once with `now`.
    void Publish(bool now);

    StudioChannel& channel_;
    sim::Terminal& terminal_;
    const Script& script_;
    const Options& options_;
    StudioScriptInfo info_;
    Runner* runner_ = nullptr;
    int signalFd_ = -1;
    const volatile std::sig_atomic_t* signal_ = nullptr;
    const EventList* events_ = nullptr;
    std::function<void(const StudioRestart&)> restart_;
    int caught_ = 0;
    int epoll_ = -1;       // real clock: the channel and the signal pipe, for the terminal's waits
    int stateTimer_ = -1;  // real clock: fires when a held-back state may go out

    RunState run_ = RunState::Paused;
    std::string why_ = "before the first step";
    int line_ = 0;
    bool recordRunning_ = false;
    bool inputPosted_ = false;  // since the run began waiting
    bool resume_ = false;       // a page said run, step or runUntil
    bool pauseWanted_ = false;
    std::string pauseWhy_;
    bool stepping_ = false;    // pause before the step after the next record
    bool recordDone_ = false;  // stepping: that record has ended
    std::optional<uint64_t> until_;
    // Paused as at a time inside the module's delay: the page's input is
    // due then, not at once.
    std::optional<uint64_t> inputDue_;
    // The module's delay under way (onDelay): its start and span.
    struct DelayUnderWay {
        uint64_t startMs = 0;
        uint64_t spanMs = 0;
    };
    std::optional<DelayUnderWay> delay_;
    bool waitsForInput_ = false;  // the module's last delay was a wait for input
    int stopLine_ = 0;            // the @stop the run ended at
    bool fast_ = true;
    std::set<int> breakpoints_;
    std::set<int> stepLines_;
    uint16_t faultBits_ = 0;
    bool bufferFull_ = false;

    // The 1x pace's anchor: the terminal time at a wall instant.
    std::chrono::steady_clock::time_point paceWall_;
    uint64_t paceMs_ = 0;
    bool paceSet_ = false;

    bool statePending_ = true;
    std::chrono::steady_clock::time_point lastState_{};

    // What the log has not sent yet, and the histories a late page gets.
    nlohmann::json log_ = nlohmann::json::object();
    size_t dropped_ = 0;
    size_t logBytes_ = 0;
    History serialHistory_[2];
    History printedHistory_;
    History stepsHistory_;
    History framesHistory_;
    DisplayFrame frame_;  // the last frame the log carried
    InputRecording recording_;

    Transcript header_;
    std::vector<TranscriptStep> steps_;  // every step ended so far, for downloads
    Transcript seen_;                    // the expectations' tally so far
    std::optional<Transcript> done_;
    uint16_t lastResult_ = 0;
};

}  // namespace termsim
