#include "studio/studio_session.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "lang/events.h"
#include "run/run_setup.h"
#include "studio/studio_messages.h"
#include "termcmd/sim/host_rules.h"

namespace termsim {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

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

constexpr PrinterFaultName kPrinterFaults[] = {
    {"out-of-paper", HOST_PRINTER_OUT_OF_PAPER},
    {"device-error", HOST_PRINTER_DEVICE_ERROR},
    {"not-printer", HOST_PRINTER_NOT_PRINTER},
    {"buffer-full", 0},
};

std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

void History::Add(json entry, size_t bytes) {
    entries_.emplace_back(std::move(entry), bytes);
    bytes_ += bytes;
    ++unsent_;
    while (bytes_ > kHistoryBytes && entries_.size() > 1) {
        bytes_ -= entries_.front().second;
        entries_.pop_front();
    }
    unsent_ = std::min(unsent_, entries_.size());
}

void History::AppendTo(json& list) const {
    for (size_t i = 0; i + unsent_ < entries_.size(); ++i)
        list.push_back(entries_[i].first);
}

StudioSession::StudioSession(StudioChannel& channel, sim::Terminal& terminal, const Script& script,
                             const Options& options, StudioScriptInfo info)
    : channel_(channel),
      terminal_(terminal),
      script_(script),
      options_(options),
      info_(std::move(info)) {
    for (const termsim::Step& step : script_.steps)
        stepLines_.insert(step.line);
    if (!script_.steps.empty()) line_ = script_.steps.front().line;
    terminal_.addObserver(this);
}

StudioSession::~StudioSession() {
    if (epoll_ >= 0) {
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

int StudioSession::ServeUntilSignal() {
    if (signalFd_ < 0) return 0;
    while (caught_ == 0)
        Sleep(-1);
    return caught_;
}

/// The run ///

void StudioSession::Begin(const Transcript& header) {
    header_ = header;
    seen_ = header;
}

void StudioSession::Entering(const TranscriptStep& step) {
    line_ = step.line;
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
    run_ = RunState::Ended;
    why_ = StatusName(transcript.outcome.status);
    recordRunning_ = false;
    Publish(true);
}

void StudioSession::BeforeStep(const termsim::Step& step, size_t index) {
    line_ = step.line;
    recordRunning_ = false;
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

void StudioSession::Starved() {
    inputPosted_ = false;
    Hold(RunState::Waiting,
         "line " + std::to_string(line_) + " waits for input that nothing brings", line_, true);
}

// The module's delay: a pause inside the record, the 1x pace, the page's
// input on the virtual clock (nothing else wakes for it there).
void StudioSession::onDelay(sim::Terminal&, uint16_t units) {
    if (channel_.HasIncoming()) HandleIncoming();
    // A time to run until that falls inside this delay: the run pauses as
    // at that time, and the page's input is due then, as a batch run's
    // events are, so that the module meets it where the delay ends.
    const uint64_t span = sim::VirtualDelayMs(units, terminal_.config().delayUnitMs);
    while (!pauseWanted_ && until_ && *until_ > terminal_.nowMs() &&
           *until_ <= terminal_.nowMs() + span) {
        inputDue_ = *until_;
        Hold(RunState::Paused, "reached " + FormatMs(*until_), line_, true);
        inputDue_.reset();
    }
    if (pauseWanted_) {
        Hold(RunState::Paused, pauseWhy_, line_, true);
    } else if (until_ && terminal_.nowMs() >= *until_) {
        Hold(RunState::Paused, "reached " + FormatMs(*until_), line_, true);
    }
    if (!fast_ && terminal_.config().clock.kind == sim::ClockKind::Virtual) Pace(span);
    Publish(false);
}

// Scheduled, also when due now: input released at once starts the stretch
// without input afresh, as an events file's does, so the delay the page's
// input came in is not taken for starvation.
void StudioSession::Input(sim::Event event) {
    terminal_.schedule(inputDue_.value_or(terminal_.nowMs()), std::move(event));
}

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
    while (!resume_ && caught_ == 0 && !(state == RunState::Waiting && inputPosted_))
        Sleep(-1);
    run_ = RunState::Running;
    why_.clear();
    paceSet_ = false;
    Publish(true);
}

void StudioSession::Pace(uint64_t spanMs) {
    if (!paceSet_) {
        paceWall_ = Clock::now();
        paceMs_ = terminal_.nowMs();
        paceSet_ = true;
    }
    const auto due = paceWall_ + std::chrono::milliseconds(terminal_.nowMs() + spanMs - paceMs_);
    for (auto now = Clock::now(); now < due && !pauseWanted_ && caught_ == 0 && !fast_;
         now = Clock::now()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        Sleep(int(std::max<int64_t>(1, left)));
    }
    terminal_.wakeAt(terminal_.nowMs() + kPaceWakeMs);
    // The clock moved with the wall clock: the page shows it move.
    Changed();
}

void StudioSession::Sleep(int timeoutMs) {
    if (statePending_) {
        // Rounded up: a wait of less than a millisecond would poll without
        // sleeping until the interval is out.
        auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(lastState_ + kStateInterval - Clock::now())
                .count();
        int throttle = int(std::max<int64_t>(0, wait));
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
    while (read(signalFd_, drained, sizeof drained) > 0) {
    }
    if (signal_ == nullptr || *signal_ == 0) return;
    caught_ = *signal_;
    if (recordRunning_ && run_ != RunState::Ended && runner_) runner_->CheckSignal();
}

/// Messages ///

void StudioSession::HandleIncoming() {
    for (StudioIncoming& incoming : channel_.Take()) {
        switch (incoming.kind) {
            case StudioIncoming::Kind::Opened: {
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
                if (channel_.connections() == 0 && run_ != RunState::Ended) {
                    pauseWanted_ = true;
                    pauseWhy_ = "no page open";
                }
                break;
        }
    }
}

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
    };
    PageMessage message(text);
    for (const Handler& handler : kHandlers) {
        if (message.type() != handler.type) continue;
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

std::string StudioSession::OnVariablesFile(PageMessage& message) {
    std::string name = message.Text("name");
    message.Done();
    bool save = message.type() == "saveVars";
    std::string path = FileInFolder(info_.realFolder, name, !save);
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
