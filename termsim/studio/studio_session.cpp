#include "studio/studio_session.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "lang/events.h"
#include "run/run_setup.h"
#include "studio/studio_messages.h"
#include "termcmd/sim/host_rules.h"
#include "termcmd/sim/variables_file.h"

namespace termsim {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Serves twice: History trims itself to this size, and a page's serial message may carry at most
// this many bytes.
constexpr size_t kHistoryBytes = 65536;
// A download's message at most: well within what the server lets wait
// unsent for one page before it closes the connection.
constexpr size_t kDownloadBytes = size_t(8) << 20;
// At 1x the virtual clock never jumps further ahead of the wall than this.
constexpr uint64_t kPaceWakeMs = 100;

struct PrinterFaultName {
    const char* name;
    uint16_t bit;  // 0: buffer-full, which is a print's result, not a status bit
};

// The names must match the words the printer message accepts in Apply: a word without an entry
// here would switch no fault.
constexpr PrinterFaultName kPrinterFaults[] = {
    {"out-of-paper", HOST_PRINTER_OUT_OF_PAPER},
    {"device-error", HOST_PRINTER_DEVICE_ERROR},
    {"not-printer", HOST_PRINTER_NOT_PRINTER},
    {"buffer-full", 0},
};

// The same file by device and inode; false when either is missing.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat left {
    }, right{};
    return stat(a.c_str(), &left) == 0 && stat(b.c_str(), &right) == 0 &&
           left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// Only the last dot counts and a leading one is kept: "/a/run.v2.txt" gives "run.v2", ".setup"
// stays ".setup". Without a slash, rfind's npos plus one wraps to 0 and the whole path is the
// name.
std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Drops the oldest entries until the rest fit, but never the newest: after entries of 40000 and
// 30000 bytes the sum of 70000 is over 65536, so the first goes. A single entry of 100000 bytes
// stays until the next one arrives.
void History::Add(json entry, size_t bytes) {
    entries_.emplace_back(std::move(entry), bytes);
    bytes_ += bytes;
    ++unsent_;
    while (bytes_ > kHistoryBytes && entries_.size() > 1) {
        bytes_ -= entries_.front().second;
        entries_.pop_front();
    }
    // Sent entries are older and so go first; when trimming reaches into the unsent ones, the
    // count must shrink with them.
    unsent_ = std::min(unsent_, entries_.size());
}

// Leaves out the newest unsent_ entries: with five entries of which two are unsent, the first
// three are appended.
void History::AppendTo(json& list) const {
    for (size_t i = 0; i + unsent_ < entries_.size(); ++i)
        list.push_back(entries_[i].first);
}

// Registers with the terminal, which must outlive the session because the destructor still calls
// it.
StudioSession::StudioSession(StudioChannel& channel, sim::Terminal& terminal, const Script& script,
                             const Options& options, StudioScriptInfo info)
    : channel_(channel),
      terminal_(terminal),
      script_(script),
      options_(options),
      info_(std::move(info)) {
    // The lines a breakpoint may be set on; Apply refuses others.
    for (const termsim::Step& step : script_.steps)
        stepLines_.insert(step.line);
    if (!script_.steps.empty()) line_ = script_.steps.front().line;
    terminal_.addObserver(this);
}

StudioSession::~StudioSession() {
    if (epoll_ >= 0) {
        // The input source goes before its descriptor is closed, so that the terminal is not left
        // with a closed descriptor and a callback into a dead session.
        terminal_.setInputSource(-1, nullptr);
        close(epoll_);
    }
    if (stateTimer_ >= 0) close(stateTimer_);
    terminal_.removeObserver(this);
}

void StudioSession::Attach(Runner* runner, int signalFd, const volatile std::sig_atomic_t* signal) {
    runner_ = runner;
    signalFd_ = signalFd;
    signal_ = signal;
    if (runner_) runner_->KeepUnchecked();
    // Told of each delay after the runner, whose gates may schedule the
    // events they held there.
    terminal_.removeObserver(this);
    terminal_.addObserver(this);
    if (terminal_.config().clock.kind != sim::ClockKind::Real) return;
    // Real waits wake for the page's input, for a signal, and for the end
    // of the interval a held-back state waits out.
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    stateTimer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    for (int fd : {channel_.inboxFd(), signalFd_, stateTimer_}) {
        if (fd < 0 || epoll_ < 0) continue;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    if (epoll_ >= 0)
        terminal_.setInputSource(epoll_, [this] {
            epoll_event events[3];
            int ready = epoll_wait(epoll_, events, 3, 0);
            for (int i = 0; i < ready; ++i) {
                if (events[i].data.fd == signalFd_) {
                    Signalled();
                } else if (events[i].data.fd == stateTimer_) {
                    uint64_t expired = 0;
                    if (read(stateTimer_, &expired, sizeof expired) < 0) expired = 0;
                } else {
                    HandleIncoming();
                }
            }
            Publish(false);
        });
}

// Keeps answering the pages, after the run has ended too, until a signal arrives, and returns its
// number. Without a signal descriptor nothing could ever set caught_, so it returns 0 at once
// instead of waiting forever.
int StudioSession::ServeUntilSignal() {
    if (signalFd_ < 0) return 0;
    while (caught_ == 0)
        Sleep(-1);
    return caught_;
}

/// The run ///

void StudioSession::Begin(const Transcript& header) {
    header_ = header;
    // Step counts each step into this copy and leaves header_ as it was given.
    seen_ = header;
}

void StudioSession::Entering(const TranscriptStep& step) {
    line_ = step.line;
    // From here until Step or BeforeStep clears it, a signal makes Signalled call the runner's
    // check at once.
    recordRunning_ = true;
    Changed();
}

void StudioSession::Step(const TranscriptStep& step) {
    steps_.push_back(step);
    seen_.Count(step);
    const bool record =
        step.kind == TranscriptStep::Kind::Record || step.kind == TranscriptStep::Kind::Event;
    if (record) {
        recordRunning_ = false;
        lastResult_ = step.result;
        if (stepping_) recordDone_ = true;
        NoteFrame();
    }
    std::string text;
    AppendTextStep(step, text);
    json entry = {{"line", step.line}, {"kind", KindName(step.kind)}, {"text", Latin1ToUtf8(text)}};
    if (step.kind == TranscriptStep::Kind::Expectation && !step.held) {
        entry["held"] = false;
        entry["expected"] = Latin1ToUtf8(step.expected);
        entry["actual"] = Latin1ToUtf8(step.actual);
    }
    Note("steps", std::move(entry), &stepsHistory_, text.size());
    Changed();
}

void StudioSession::End(const Transcript& transcript) {
    done_ = transcript;
    // Once Ended, a closing page no longer asks for a pause and a signal no longer goes to the
    // runner.
    run_ = RunState::Ended;
    why_ = StatusName(transcript.outcome.status);
    recordRunning_ = false;
    Publish(true);
}

void StudioSession::BeforeStep(const termsim::Step& step, size_t index) {
    line_ = step.line;
    recordRunning_ = false;
    if (step.kind == termsim::Step::Kind::Stop) stopLine_ = step.line;
    if (channel_.HasIncoming()) HandleIncoming();
    if (index == 0 && steps_.empty()) {
        Hold(RunState::Paused, "before the first step", step.line, false);
    } else if (pauseWanted_) {
        Hold(RunState::Paused, pauseWhy_, step.line, false);
    } else if (until_ && terminal_.nowMs() >= *until_) {
        Hold(RunState::Paused, "reached " + FormatMs(*until_), step.line, false);
    } else if (breakpoints_.count(step.line)) {
        Hold(RunState::Paused, "breakpoint at line " + std::to_string(step.line), step.line, false);
    } else if (stepping_ && recordDone_) {
        Hold(RunState::Paused, "stepped", step.line, false);
    }
    Publish(false);
}

// While a page is open the person may act at any moment: the run goes on,
// its clock with the wall clock. With none open it holds until one comes.
void StudioSession::Starved() {
    if (channel_.connections() > 0) return;
    Hold(RunState::Paused, "no page open", line_, true);
}

// The module's delay: a pause inside the record, the pace of the clock,
// the page's input on the virtual clock (nothing else wakes for it there).
void StudioSession::onDelay(sim::Terminal&, uint16_t units) {
    const uint64_t start = terminal_.nowMs();
    const uint64_t span = sim::VirtualDelayMs(units, terminal_.config().delayUnitMs);
    delay_ = DelayUnderWay{start, span};
    NoteFrame();
    if (channel_.HasIncoming()) HandleIncoming();
    // A time to run until that falls inside this delay: the run pauses as
    // at that time, and the page's input is due then, as a batch run's
    // events are, so that the module meets it where the delay ends.
    while (!pauseWanted_ && until_ && *until_ > start && *until_ <= start + span) {
        inputDue_ = *until_;
        Hold(RunState::Paused, "reached " + FormatMs(*until_), line_, true);
        inputDue_.reset();
    }
    if (pauseWanted_) {
        Hold(RunState::Paused, pauseWhy_, line_, true);
    } else if (until_ && start >= *until_) {
        Hold(RunState::Paused, "reached " + FormatMs(*until_), line_, true);
    }
    const bool waits = terminal_.waitsForInput();
    if (waits != waitsForInput_) {
        waitsForInput_ = waits;
        Changed();
    }
    if (VirtualClock() && Paced(waits))
        Pace(start, span, waits);
    else
        paceSet_ = false;
    delay_.reset();
    Publish(false);
}

bool StudioSession::Paced(bool waits) const {
    if (!fast_) return true;
    return waits && !until_ && terminal_.scheduledEvents() == 0 && channel_.connections() > 0;
}

uint64_t StudioSession::InputDue() const {
    if (inputDue_) return *inputDue_;
    if (delay_) {
        uint64_t due = delay_->startMs + 1;
        // Where the wall clock has brought the terminal's: the clock jumps
        // there once this delay is over, if it fell behind.
        if (paceSet_) due = std::max(due, PacedMs());
        return due;
    }
    return terminal_.nowMs() + (recordRunning_ ? 1 : 0);
}

void StudioSession::Input(sim::Event event) {
    const uint64_t due = InputDue();
    recording_.Add(due, event);
    terminal_.schedule(due, std::move(event));
}

// Blocks the run until it may go on. The flags are cleared before waiting, so that an old resume
// does not release this hold and the pause it fulfils is not taken twice. A Paused hold also drops
// the step or target that led to it; a Waiting one keeps both, so the run still heads for them
// once input comes.
void StudioSession::Hold(RunState state, std::string why, int line, bool recordRunning) {
    run_ = state;
    why_ = std::move(why);
    line_ = line;
    recordRunning_ = recordRunning;
    resume_ = false;
    pauseWanted_ = false;
    if (state == RunState::Paused) {
        stepping_ = false;
        recordDone_ = false;
        until_.reset();
    }
    Publish(true);
    // Posted input ends only a Waiting hold; a Paused one lets the page queue several inputs
    // before it resumes.
    while (!resume_ && caught_ == 0 && !(state == RunState::Waiting && inputPosted_))
        Sleep(-1);
    run_ = RunState::Running;
    why_.clear();
    // Pacing starts afresh, or the wall time spent held would count as lag and the following
    // delays would not be waited out.
    paceSet_ = false;
    Publish(true);
}

void StudioSession::Anchor(uint64_t ms) {
    paceWall_ = Clock::now();
    paceMs_ = ms;
    paceSet_ = true;
}

uint64_t StudioSession::PacedMs() const {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - paceWall_);
    return paceMs_ + uint64_t(std::max<int64_t>(0, elapsed.count()));
}

void StudioSession::Pace(uint64_t startMs, uint64_t spanMs, bool waits) {
    if (!paceSet_) Anchor(startMs);
    const uint64_t end = startMs + spanMs;
    while (caught_ == 0 && Paced(waits)) {
        const uint64_t at = PacedMs();
        if (at >= end) break;
        if (pauseWanted_) {
            // Frozen where the wall clock has brought the delay; the rest
            // is lived through after Continue.
            inputDue_ = std::max(at, startMs + 1);
            const uint64_t frozen = *inputDue_;
            Hold(RunState::Paused, pauseWhy_, line_, true);
            inputDue_.reset();
            Anchor(frozen);
            continue;
        }
        // The clock moved with the wall clock: the page shows it move.
        Changed();
        Sleep(int(std::max<uint64_t>(1, end - at)));
    }
    // A waiting module's jumps stop here: the clock leads the wall clock
    // by at most this much, and catches up at once where it fell behind.
    if (spanMs < kPaceWakeMs) terminal_.wakeAt(std::max(PacedMs(), startMs) + kPaceWakeMs);
}

// One round of waiting, with -1 for no limit. It may return well before the timeout, so callers
// loop on their own condition.
void StudioSession::Sleep(int timeoutMs) {
    if (statePending_) {
        // Rounded up: a wait of less than a millisecond would poll without
        // sleeping until the interval is out.
        auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(lastState_ + kStateInterval - Clock::now())
                .count();
        int throttle = int(std::max<int64_t>(0, wait));
        // A held-back state can only shorten the wait: with 30 ms of its interval left, -1 becomes
        // 30 and 10 stays 10.
        timeoutMs = timeoutMs < 0 ? throttle : std::min(timeoutMs, throttle);
    }
    pollfd fds[2] = {{channel_.inboxFd(), POLLIN, 0}, {signalFd_, POLLIN, 0}};
    int ready = poll(fds, signalFd_ >= 0 ? 2 : 1, timeoutMs);
    if (ready > 0 && (fds[0].revents & POLLIN)) HandleIncoming();
    if (ready > 0 && signalFd_ >= 0 && (fds[1].revents & POLLIN)) Signalled();
    Publish(false);
}

// A signal ends the run at a safe point: inside the module at once (the
// runner's check ends the process), before a step by the runner's own
// check once the hold lets go; an ended run's serving returns.
void StudioSession::Signalled() {
    char drained[64];
    // Empties the descriptor, so that the next poll does not report the same signal again. It must
    // be non-blocking, or the last read would wait.
    while (read(signalFd_, drained, sizeof drained) > 0) {
    }
    if (signal_ == nullptr || *signal_ == 0) return;
    // The signal's number comes from the variable; the bytes read only serve to wake the session.
    caught_ = *signal_;
    if (recordRunning_ && run_ != RunState::Ended && runner_) runner_->CheckSignal();
}

/// Messages ///

void StudioSession::HandleIncoming() {
    for (StudioIncoming& incoming : channel_.Take()) {
        switch (incoming.kind) {
            case StudioIncoming::Kind::Opened: {
                // A new page gets the hello before anything else and the current state last.
                channel_.Send(incoming.connection, Hello());
                std::string late = Log(true);
                if (!late.empty()) channel_.Send(incoming.connection, std::move(late));
                channel_.Send(incoming.connection, State());
                break;
            }
            case StudioIncoming::Kind::Message:
                Handle(incoming.connection, incoming.text);
                break;
            case StudioIncoming::Kind::Closed:
                // Only the last page to close pauses the run; with two open, closing one changes
                // nothing.
                if (channel_.connections() == 0 && run_ != RunState::Ended) {
                    pauseWanted_ = true;
                    pauseWhy_ = "no page open";
                }
                break;
        }
    }
}

// A refused message is answered to its sender alone and does not count as posted, so a Waiting
// hold goes on.
void StudioSession::Handle(int connection, const std::string& text) {
    bool posted = false;
    std::string answer;
    try {
        answer = Apply(text, posted);
    } catch (const std::invalid_argument& refused) {
        // The reasons are the host's text (field names, file names, the
        // page's own words); one from a file not in UTF-8 is mended, not thrown.
        json message = {{"type", "refused"}, {"message", refused.what()}};
        channel_.Send(connection, message.dump(-1, ' ', false, json::error_handler_t::replace));
        return;
    }
    if (posted) inputPosted_ = true;
    if (!answer.empty()) channel_.Send(connection, std::move(answer));
    Changed();
}

std::string StudioSession::Apply(const std::string& text, bool& posted) {
    // Each type of message and its handler; `posts`: the message is input
    // for the terminal, posted once its handler has taken it.
    struct Handler {
        const char* type;
        std::string (StudioSession::*handle)(PageMessage& message);
        bool posts;
    };
    static const Handler kHandlers[] = {
        {"key", &StudioSession::OnKey, true},
        {"scan", &StudioSession::OnScan, true},
        {"serial", &StudioSession::OnSerial, true},
        {"var", &StudioSession::OnVar, true},
        {"counter", &StudioSession::OnCounter, true},
        {"printer", &StudioSession::OnPrinter, true},
        {"run", &StudioSession::OnRunPauseStep, false},
        {"pause", &StudioSession::OnRunPauseStep, false},
        {"step", &StudioSession::OnRunPauseStep, false},
        {"runUntil", &StudioSession::OnRunUntil, false},
        {"breakpoint", &StudioSession::OnBreakpoint, false},
        {"speed", &StudioSession::OnSpeed, false},
        {"saveVars", &StudioSession::OnVariablesFile, false},
        {"loadVars", &StudioSession::OnVariablesFile, false},
        {"transcript", &StudioSession::OnTranscript, false},
        {"restart", &StudioSession::OnRestartMessage, false},
        {"reload", &StudioSession::OnRestartMessage, false},
        {"saveTest", &StudioSession::OnSaveTest, false},
    };
    PageMessage message(text);
    for (const Handler& handler : kHandlers) {
        if (message.type() != handler.type) continue;
        if (handler.posts && run_ == RunState::Ended)
            throw std::invalid_argument("the run has ended: " + message.type() +
                                        " reaches no terminal; Restart runs the script again");
        std::string answer = (this->*handler.handle)(message);
        posted = handler.posts;
        return answer;
    }
    throw std::invalid_argument("unknown message type " + message.type());
}

bool StudioSession::VirtualClock() const {
    return terminal_.config().clock.kind == sim::ClockKind::Virtual;
}

std::string StudioSession::OnKey(PageMessage& message) {
    if (message.Has("word") == message.Has("char"))
        throw std::invalid_argument("a key message has either word or char");
    uint16_t word = message.Has("word") ? uint16_t(message.Number("word", 0, 65535))
                                        : PageCharacterKey(message.Bytes("char", 4));
    message.Done();
    Input(sim::KeyEvent{word});
    return {};
}

std::string StudioSession::OnScan(PageMessage& message) {
    std::string data = message.Bytes("data", kLongestScanData);
    auto scanType = uint8_t(message.Number("scanType", 0, 255, 0));
    auto flag = uint8_t(message.Number("flag", 0, 255, 0));
    message.Done();
    Input(sim::ScanEvent{scanType, flag, data});
    return {};
}

std::string StudioSession::OnSerial(PageMessage& message) {
    int port = int(message.Number("port", 1, 2));
    std::string bytes = message.Bytes("bytes", kHistoryBytes);
    message.Done();
    sim::SerialKind kind = terminal_.config().serial[port - 1].kind;
    if (kind != sim::SerialKind::Scripted && kind != sim::SerialKind::Loopback)
        throw std::invalid_argument("serial " + std::to_string(port) + " is " + BackendName(kind) +
                                    ": only a scripted or loopback port takes bytes here");
    Input(sim::SerialEvent{port, bytes});
    return {};
}

std::string StudioSession::OnVar(PageMessage& message) {
    auto number = uint16_t(message.Number("number", 0, 65535));
    std::string value = message.Bytes("text", HOST_VARIABLE_TEXT_MAX);
    message.Done();
    Input(sim::VariableSetEvent{number, value});
    return {};
}

std::string StudioSession::OnCounter(PageMessage& message) {
    int counter = int(message.Number("counter", 0, 65535));
    auto steps = uint32_t(message.Number("steps", 1, 1000000));
    message.Done();
    if (!HostCounterExists(counter))
        throw std::invalid_argument("counter " + std::to_string(counter) +
                                    " is none of 0 to 7 and 100 to 107");
    Input(sim::CounterStepEvent{counter, steps});
    return {};
}

std::string StudioSession::OnPrinter(PageMessage& message) {
    std::string fault =
        message.Word("fault", {"out-of-paper", "device-error", "not-printer", "buffer-full"});
    bool on = message.Flag("on");
    message.Done();
    for (const PrinterFaultName& known : kPrinterFaults) {
        if (fault != known.name) continue;
        if (known.bit == 0)
            bufferFull_ = on;
        else
            faultBits_ = on ? uint16_t(faultBits_ | known.bit) : uint16_t(faultBits_ & ~known.bit);
    }
    // The faults add up: the printer is cleared and given every fault
    // that still stands.
    Input(sim::PrinterFaultEvent::Ok());
    if (faultBits_ != 0) Input(sim::PrinterFaultEvent::Status(faultBits_));
    if (bufferFull_) Input(sim::PrinterFaultEvent::BufferFullFor(0));
    return {};
}

std::string StudioSession::OnRunPauseStep(PageMessage& message) {
    message.Done();
    if (message.type() == "pause") {
        pauseWanted_ = true;
        pauseWhy_ = "paused by the page";
    } else {
        stepping_ = message.type() == "step";
        recordDone_ = false;
        until_.reset();
        pauseWanted_ = false;
        resume_ = true;
    }
    return {};
}

std::string StudioSession::OnRunUntil(PageMessage& message) {
    uint64_t ms = message.Number("ms", 0, uint64_t(1) << 53);
    message.Done();
    if (!VirtualClock()) throw std::invalid_argument("runUntil needs the virtual clock");
    // Held inside a delay, the clock the page shows is the hold's time.
    const uint64_t shown = inputDue_.value_or(terminal_.nowMs());
    if (ms <= shown)
        throw std::invalid_argument("runUntil's time has passed: the clock is at " +
                                    std::to_string(shown) + " ms");
    until_ = ms;
    stepping_ = false;
    pauseWanted_ = false;
    resume_ = true;
    // Also one before it: a waiting module's poll there lets the pause
    // come before the module looks at that time.
    terminal_.wakeAt(ms - 1);
    terminal_.wakeAt(ms);
    return {};
}

std::string StudioSession::OnBreakpoint(PageMessage& message) {
    int line = int(message.Number("line", 1, INT32_MAX));
    bool on = message.Flag("on");
    message.Done();
    if (!stepLines_.count(line))
        throw std::invalid_argument("line " + std::to_string(line) + " holds no step");
    if (on)
        breakpoints_.insert(line);
    else
        breakpoints_.erase(line);
    return {};
}

std::string StudioSession::OnSpeed(PageMessage& message) {
    std::string speed = message.Word("speed", {"fast", "1x"});
    message.Done();
    if (!VirtualClock()) throw std::invalid_argument("the real clock runs at 1x only");
    fast_ = speed == "fast";
    paceSet_ = false;
    return {};
}

// Only a variables file is written, and only one that is no file of the
// run: the script, its events or options file, the printer's file, the
// module; one that is there is replaced only once the page has asked.
std::string StudioSession::OnVariablesFile(PageMessage& message) {
    std::string name = message.Text("name");
    const bool save = message.type() == "saveVars";
    const bool replace = save && message.Flag("replace", false);
    message.Done();
    std::string path = FileInFolder(info_.realFolder, name, !save);
    if (save) {
        for (const std::string& other : RunFiles())
            if (SameFile(path, other))
                throw std::invalid_argument(name + " is " + other +
                                            ", a file of this run: only a variables file is saved");
        if (access(path.c_str(), F_OK) == 0) {
            try {
                sim::LoadVariablesFile(path);
            } catch (const sim::ConfigError& error) {
                throw std::invalid_argument(name +
                                            " is there and is no variables file, so it is kept (" +
                                            error.what() + ")");
            }
            if (!replace)
                return json{
                    {"type", "confirm"},
                    {"action", "saveVars"},
                    {"name", name},
                    {"message", name + " is there already: replace it with these variables?"}}
                    .dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
    try {
        if (save)
            terminal_.saveVariables(path);
        else
            terminal_.loadVariables(path);
    } catch (const sim::ConfigError& error) {
        throw std::invalid_argument(error.what());
    }
    return json{{"type", save ? "saved" : "loaded"}, {"name", name}}.dump();
}

std::vector<std::string> StudioSession::RunFiles() const {
    std::vector<std::string> files = {options_.script, options_.input, options_.module};
    if (!options_.printer.empty() && options_.printer != "-" && options_.printer != "none")
        files.push_back(options_.printer);
    // The options files a suite would take for the script.
    const std::string base = info_.realFolder + "/" + BaseName(info_.path);
    files.push_back(base + ".args");
    if (info_.realFolder.substr(info_.realFolder.rfind('/') + 1) == BaseName(info_.path))
        files.push_back(info_.realFolder + "/args");
    files.erase(std::remove(files.begin(), files.end(), std::string()), files.end());
    return files;
}

std::string StudioSession::OnRestartMessage(PageMessage& message) {
    message.Done();
    if (!restart_) throw std::invalid_argument(message.type() + " is not offered here");
    StudioRestart restart;
    restart.reload = message.type() == "reload" || !info_.loadError.empty();
    restart.breakpoints = breakpoints_;
    restart.fast = fast_;
    channel_.Broadcast(json{{"type", "restarting"}, {"reload", restart.reload}}.dump());
    restart_(restart);
    return {};
}

// The run so far as a test beside the script: where it stands (before a
// step, or at its end) the expectations of what it did, and the input that
// brought it there.
std::string StudioSession::OnSaveTest(PageMessage& message) {
    message.Done();
    if (!info_.loadError.empty())
        throw std::invalid_argument("the script did not load: Reload it once it is mended");
    if (!VirtualClock())
        throw std::invalid_argument(
            "Save as test needs the virtual clock: a run on the real clock cannot be replayed");
    SessionTest test;
    test.lines = info_.lines;
    if (run_ == RunState::Ended) {
        const Outcome::Status status = done_->outcome.status;
        if (status != Outcome::Status::Passed)
            throw std::invalid_argument(std::string("the run ended ") + StatusName(status) +
                                        ": a test made of it would not pass");
        test.insertAt = stopLine_ > 0 ? stopLine_ : int(test.lines.size()) + 1;
    } else if (run_ == RunState::Paused && !recordRunning_) {
        test.insertAt = line_;
        test.stop = true;
    } else {
        throw std::invalid_argument(
            "Save as test takes the run paused before a step or ended; line " +
            std::to_string(line_) + " is running: pause it before its next step");
    }
    RunSoFar so;
    for (const termsim::Step& step : script_.steps)
        if ((step.kind == termsim::Step::Kind::Record || step.kind == termsim::Step::Kind::Event) &&
            step.line < test.insertAt)
            so.hasResult = true;
    so.lastResult = runner_->LastResult();
    so.changedVariables = runner_->ChangedVariables();
    for (int row = 0; row < 2; ++row)
        so.rows[row] = terminal_.displayRow(row);
    for (int port = 1; port <= 2; ++port)
        if (terminal_.config().serial[port - 1].kind != sim::SerialKind::None)
            so.unsentChecks[port - 1] = &runner_->UncheckedSerial(port);
    if (terminal_.config().printer.kind != sim::PrinterKind::None)
        so.unprinted = &runner_->UncheckedPrinted();
    test.expectations = ExpectationsOf(so);
    const std::string script = info_.path.substr(info_.path.rfind('/') + 1);
    test.heading = "What the session in termsim studio did, saved as a test of " + script + ":";
    const std::string base = FreeTestBase(info_.realFolder + "/" + script);
    const std::string name = base.substr(base.rfind('/') + 1);
    std::vector<std::string> files = {name + ".tsim"};
    try {
        test.events = RecordedEventsText(
            events_ ? *events_ : EventList{}, recording_.inputs(),
            "The input of a session of " + script + " in termsim studio, as it came.");
        if (!test.events.empty()) files.push_back(name + ".events");
        files.push_back(name + ".args");
        test.args = TestArgs(options_, info_.realFolder,
                             test.events.empty() ? "" : name + ".events", options_.clockStart);
        WriteSessionTest(base, test);
    } catch (const sim::ConfigError& error) {
        throw std::invalid_argument(error.what());
    }
    return json{{"type", "testSaved"}, {"name", name + ".tsim"}, {"files", files}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

void StudioSession::Keep(const std::set<int>& breakpoints, bool fast) {
    for (int line : breakpoints)
        if (stepLines_.count(line)) breakpoints_.insert(line);
    if (VirtualClock()) fast_ = fast;
}

void StudioSession::NotLoaded() {
    run_ = RunState::Ended;
    why_ = "the script does not load";
    line_ = 0;
}

std::string StudioSession::OnTranscript(PageMessage& message) {
    std::string format = message.Word("format", {"text", "json"});
    message.Done();
    std::string name = BaseName(info_.path) + (format == "text" ? ".txt" : ".json");
    std::string download = json{{"type", "transcript"},
                                {"format", format},
                                {"name", name},
                                {"content", Latin1ToUtf8(TranscriptText(format))}}
                               .dump(-1, ' ', false, json::error_handler_t::replace);
    if (download.size() > kDownloadBytes)
        throw std::invalid_argument(
            "the transcript is too long for a download (" + std::to_string(download.size()) +
            " bytes, at most " + std::to_string(kDownloadBytes) +
            "): a batch run of the script writes it whole, as text or with --json");
    return download;
}

}  // namespace termsim
