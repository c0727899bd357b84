/*
 * Runs a script with the terminal's display, keys and status lines on the PC's screen.
 * RunInteractive builds the terminal, the Session and the Runner; the script's steps and the
 * terminal's callbacks reach the Session, which gathers them in one ScreenState and redraws. Input
 * goes the other way: the terminal calls Pump through its input source, and Pump posts keys and
 * scans back to it. Quitting by key, signal or hang-up goes through Quit, which restores the
 * screen, prints the report, writes a recording if one is wanted and ends the process.
 */
#include "interactive/interactive.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "base/lines.h"
#include "base/signals.h"
#include "interactive/curses_screen.h"
#include "interactive/interactive_keys.h"
#include "interactive/screen_view.h"
#include "lang/script.h"
#include "run/run_setup.h"
#include "run/runner.h"
#include "run/serial_log.h"
#include "run/session_test_writer.h"
#include "termcmd/host_protocol.h"
#include "transcript/port_texts.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

constexpr size_t kSentBytesShown = 24;
constexpr size_t kPrintedLinesShown = 2;
constexpr long kToneFlashMs = 400;
// The scan prompt takes as many characters as the module's packet buffer
// has bytes; the terminal hands over as much data as fits behind the head.
constexpr size_t kScanCapacity = HOST_SCANNER_PACKET_MAX;
std::string SetupValue(const std::vector<std::pair<std::string, std::string>>& setup,
                       const std::string& name) {
    for (const auto& [key, value] : setup)
        if (key == name) return value;
    return {};
}

// Holds options_ and terminal_ by reference, so both must outlive it. It registers itself with the
// terminal as observer and input source, which is why it can't be copied.
class Session : public sim::TerminalObserver, public TranscriptSink {
  public:
    // recordTo: where the session is written as a test when it quits
    // after the script's end (NAME.tsim, .events, .args); empty: nowhere.
    Session(const Options& options, sim::Terminal& terminal, const Transcript& header,
            std::string recordTo);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The script has ended: shows how, then waits for the quit key.
    [[noreturn]] void WaitForQuit(const Transcript& done);
    // Without this call runner_ stays null and WriteRecording writes nothing.
    void Record(Runner* runner) { runner_ = runner; }
    // What is done as the session quits, before the process ends.
    void BeforeQuit(std::function<void()> last) { beforeQuit_ = std::move(last); }

  private:
    void Begin(const Transcript&) override {}
    void Entering(const TranscriptStep& step) override;
    void Step(const TranscriptStep& step) override;

    void onDisplayChanged(const sim::Terminal&, const sim::DisplayChange&) override { Redraw(); }
    void onSerialSent(const sim::Terminal&, int port, const std::string& bytes) override;
    void onPrinted(const sim::Terminal&, const std::string& text) override;
    void onTone(const sim::Terminal&, const sim::ToneCall& tone) override;
    void onPortSettings(const sim::Terminal&, int port, const sim::PortCodes& codes) override;

    void StartInput();
    // Takes whatever the keyboard, the signals and the flash timer have.
    void Pump();
    void Key(int code);
    void PromptKey(int code, const std::optional<KeyPress>& press);
    void Signal(int signal);
    void Redraw();
    // Gives the terminal back, reports the run and ends the process.
    [[noreturn]] void Quit(const Transcript& report, int status);
    [[noreturn]] void Stop(const std::string& why, int status,
                           Outcome::Status outcome = Outcome::Status::Stopped);
    // The input typed, to be recorded with its time.
    void Post(const sim::Event& event);
    // The session as a test, once the script ended as it should; else says
    // why nothing is written. The exit status, 2 when writing failed.
    int WriteRecording(const Transcript& report, int status);

    // Declared first because wallLimit_ below is initialized from it; members are built in the
    // order they are declared.
    const Options& options_;
    sim::Terminal& terminal_;
    // SIGALRM: the run's --timeout passed.
    SignalCatcher signals_{SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM};
    // Comes after signals_, so that SIGALRM is already being caught when the limit is set up and
    // still is when the limit is destroyed.
    WallClockLimit wallLimit_{options_.timeoutSeconds};
    CursesScreen screen_;
    ScreenState state_;
    LineTail printed_{kPrintedLinesShown};
    std::string sent_[2];
    Transcript seen_;  // the header and the expectations so far
    // Null while the script runs. Once set, keys other than the quit keys are ignored, and
    // quitting reports this transcript instead of one pieced together from seen_.
    const Transcript* done_ = nullptr;
    int currentLine_ = 0;
    int epoll_ = -1;
    int timer_ = -1;
    std::string recordTo_;
    Runner* runner_ = nullptr;
    InputRecording recording_;
    int stopLine_ = 0;  // the @stop the script ended at
    CivilTime start_;   // the clock when the session began
    std::function<void()> beforeQuit_;
};

// The state is filled in before the observer and the input source are registered, because their
// callbacks draw from it. start_ is read here, ahead of the run, as the test's arguments need the
// clock the session began with.
Session::Session(const Options& options, sim::Terminal& terminal, const Transcript& header,
                 std::string recordTo)
    : options_(options), terminal_(terminal), recordTo_(std::move(recordTo)) {
    start_ = terminal.clockTime();
    seen_.script = header.script;
    seen_.setup = header.setup;
    state_.title = options.script;
    state_.help = KeyHelp();
    for (int port = 1; port <= 2; ++port) {
        PortView& view = state_.ports[size_t(port - 1)];
        view.backend = SetupValue(header.setup, "serial " + std::to_string(port));
        view.settings = DescribePortCodes(terminal.portSettings(port));
    }
    terminal_.addObserver(this);
    StartInput();
    Redraw();
}

// Runs when building a later object in RunInteractive throws. The terminal must let go of the
// input source and the observer before the descriptors close, or it would wait on a dead epoll_
// and call a destroyed object. The screen is given back afterwards by screen_'s own destructor.
Session::~Session() {
    terminal_.setInputSource(-1, nullptr);
    terminal_.removeObserver(this);
    for (int fd : {epoll_, timer_})
        if (fd >= 0) close(fd);
}

// One fd for the terminal to wait on: epoll over the keyboard, the signal
// pipe and the flash timer, so that a waiting module sleeps in poll().
void Session::StartInput() {
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {STDIN_FILENO, signals_.fd(), timer_}) {
        if (fd < 0 || epoll_ < 0) continue;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    terminal_.setInputSource(epoll_, [this] { Pump(); });
}

// Never blocks: the timeout is 0, so with nothing ready it returns at once. Four slots are enough,
// as StartInput registers at most three descriptors.
void Session::Pump() {
    epoll_event events[4];
    int ready = epoll_wait(epoll_, events, int(std::size(events)), 0);
    for (int i = 0; i < ready; ++i) {
        int fd = events[i].data.fd;
        if (fd == STDIN_FILENO) {
            // Checked before reading, since a terminal that has hung up gives no more keys and
            // would stay ready for good. The status is 128 + 1 = 129.
            if (events[i].events & (EPOLLHUP | EPOLLERR))
                Stop("the terminal went away", 128 + SIGHUP);
            // Drains the keyboard completely: curses may take several bytes from the descriptor at
            // once and keep them in its own buffer, where epoll no longer sees them.
            for (int code = screen_.ReadKey(); code != CursesScreen::kNoKey;
                 code = screen_.ReadKey())
                Key(code);
        } else if (fd == signals_.fd()) {
            for (int signal = signals_.Next(); signal != 0; signal = signals_.Next())
                Signal(signal);
        } else if (fd == timer_) {
            uint64_t expirations = 0;
            // The read also clears the timer's readiness; without it epoll would report the timer
            // again on each call and the wait would spin.
            if (read(timer_, &expirations, sizeof expirations) > 0) {
                state_.toneFlash = false;
                Redraw();
            }
        }
    }
}

// Quit keys are tested first, so they work with the prompt open and after the script's end. After
// that an open prompt takes each key, and only with the prompt closed does a key reach the
// terminal or open the prompt.
void Session::Key(int code) {
    // Resizing queues this key too; the size is already taken.
    if (code == CursesScreen::kResized) {
        Redraw();
        return;
    }
    std::optional<KeyPress> press = TranslateKey(code);
    if (press && press->action == KeyAction::Quit) {
        if (done_) Quit(*done_, done_->ExitStatus());
        Stop("quit by the user", 1);
    }
    if (done_) return;
    if (state_.promptOpen) {
        PromptKey(code, press);
    } else if (press && press->action == KeyAction::ScanPrompt) {
        state_.promptOpen = true;
        state_.prompt.clear();
    } else if (press) {
        Post(sim::KeyEvent{press->keyWord});
    }
    Redraw();
}

// The prompt takes printable text; Enter sends it as one scanner packet,
// Esc closes the prompt without sending.
void Session::PromptKey(int code, const std::optional<KeyPress>& press) {
    // Keys without a key word, such as F5 while the prompt is already open, give 0 and match none
    // of the branches below. The blank has a key word but matches none of the three compared, so
    // it is added as text.
    uint16_t word = press ? press->keyWord : 0;
    if (word == HOST_KEY_ENTER) {
        Post(sim::ScanEvent{0, 0, state_.prompt});
        state_.promptOpen = false;
    } else if (word == HOST_KEY_CANCEL) {
        state_.promptOpen = false;
    } else if (word == HOST_KEY_BACKSPACE) {
        if (!state_.prompt.empty()) state_.prompt.pop_back();
    } else if (code >= ' ' && code < 0x7F && state_.prompt.size() < kScanCapacity) {
        state_.prompt += char(code);
    }
}

// Only a change of size returns to the caller; the other signals end the process. Since raw mode
// turns Ctrl-C into a key, a SIGINT handled here was sent by other means.
void Session::Signal(int signal) {
    if (signal == SIGWINCH) {
        screen_.Resize();
        Redraw();
        return;
    }
    if (signal == SIGALRM) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g s", options_.timeoutSeconds);
        Stop(std::string("the run's --timeout of ") + limit + " of wall time passed",
             kTimedOutStatus, Outcome::Status::TimedOut);
    }
    std::string name = signal == SIGINT    ? "SIGINT"
                       : signal == SIGTERM ? "SIGTERM"
                       : signal == SIGHUP  ? "SIGHUP"
                                           : "signal " + std::to_string(signal);
    // Follows the shell's convention for death by a signal: SIGTERM, 15, gives 143.
    Stop(name, 128 + signal);
}

// The line is kept so that Stop can say where the script stood when it was cut short.
void Session::Entering(const TranscriptStep& step) {
    currentLine_ = step.line;
    state_.step = "line " + std::to_string(step.line) + ": " + step.text;
    state_.stepRunning = true;
    Redraw();
}

void Session::Step(const TranscriptStep& step) {
    // rfind with position 0 tests only for a prefix. The line found decides where WriteRecording
    // puts the expectations.
    if (step.kind == TranscriptStep::Kind::Directive && step.text.rfind("@stop", 0) == 0)
        stopLine_ = step.line;
    switch (step.kind) {
        case TranscriptStep::Kind::Record:
        case TranscriptStep::Kind::Event:
            state_.stepRunning = false;
            state_.result =
                std::to_string(step.result) + " (line " + std::to_string(step.line) + ")";
            break;
        case TranscriptStep::Kind::Expectation:
            // Keeps seen_ up to date during the run, so that Stop has the expectations so far even
            // though the Runner has not returned a transcript.
            seen_.Count(step);
            state_.held = seen_.Held();
            state_.failed = seen_.Failed();
            if (!step.held) {
                state_.message = "line " + std::to_string(step.line) + ": " + step.text +
                                 " FAILED, actual \"" + step.actual + "\"";
                state_.messageAlert = true;
            }
            break;
        case TranscriptStep::Kind::Directive:
            break;
    }
    Redraw();
}

void Session::onSerialSent(const sim::Terminal&, int port, const std::string& bytes) {
    std::string& sent = sent_[port - 1];
    sent += bytes;
    // Keeps only the tail: with 20 bytes held and 10 new ones, 30 - 24 = 6 are dropped from the
    // front.
    if (sent.size() > kSentBytesShown) sent = sent.substr(sent.size() - kSentBytesShown);
    state_.ports[size_t(port - 1)].sent = sent;
    Redraw();
}

void Session::onPrinted(const sim::Terminal&, const std::string& text) {
    printed_.Add(text);
    state_.printed = printed_.Lines();
    Redraw();
}

// Each tone lights the tone line for a moment; tones close together share
// one flash.
void Session::onTone(const sim::Terminal&, const sim::ToneCall& tone) {
    // A tone during a flash is appended to the line; the first one after the flash has ended
    // starts a new line.
    if (!state_.toneFlash) state_.tones.clear();
    state_.tones += (state_.tones.empty() ? "" : " ") + std::to_string(tone.tone);
    state_.toneFlash = true;
    itimerspec flash{};
    flash.it_value.tv_sec = kToneFlashMs / 1000;
    flash.it_value.tv_nsec = (kToneFlashMs % 1000) * 1000000;
    // Setting the timer again replaces the time still left, so the flash ends 400 ms after the
    // last tone: 0 s and 400,000,000 ns. With it_interval zero it fires once.
    if (timer_ >= 0) timerfd_settime(timer_, 0, &flash, nullptr);
    Redraw();
}

void Session::onPortSettings(const sim::Terminal&, int port, const sim::PortCodes& codes) {
    state_.ports[size_t(port - 1)].settings = DescribePortCodes(codes);
    Redraw();
}

// Reads the display and the cursor from the terminal anew each time, so callers update only their
// own part of state_ before calling it.
void Session::Redraw() {
    for (int row = 0; row < 2; ++row) {
        state_.rows[size_t(row)] = terminal_.displayRow(row);
        state_.modes[size_t(row)] = terminal_.displayModes(row);
    }
    sim::CursorState cursor = terminal_.cursor();
    state_.cursorVisible = cursor.visible;
    state_.cursorRow = cursor.row;
    state_.cursorColumn = cursor.column;
    screen_.Draw(LayoutScreen(state_, screen_.width(), screen_.height()));
}

// Keeps a pointer to done, which stays valid because this never returns and the caller's full
// expression therefore never ends.
void Session::WaitForQuit(const Transcript& done) {
    done_ = &done;
    state_.stepRunning = false;
    state_.promptOpen = false;
    state_.message = std::string("script ") + StatusName(done.outcome.status) + " at " +
                     FormatMs(done.outcome.endMs) + " - F10 quits";
    state_.messageAlert = done.ExitStatus() != 0;
    Redraw();
    for (;;) {
        // An epoll descriptor is itself readable when one of its members is ready, so the process
        // sleeps here until a key, a signal or the timer arrives.
        pollfd wait{epoll_, POLLIN, 0};
        poll(&wait, 1, -1);
        Pump();
    }
}

void Session::Stop(const std::string& why, int status, Outcome::Status outcome) {
    if (done_) Quit(*done_, status);
    Transcript report = seen_;
    for (uint16_t number : terminal_.changedVariables())
        report.changedVariables.emplace_back(number, terminal_.variable(number));
    report.outcome.status = outcome;
    report.outcome.endMs = terminal_.nowMs();
    report.outcome.message = why;
    if (currentLine_ > 0)
        report.outcome.message += (state_.stepRunning ? " while line " : " after line ") +
                                  std::to_string(currentLine_) + " ran";
    Quit(report, status);
}

void Session::Post(const sim::Event& event) {
    // The time is taken before the terminal gets the event, so that it is the time of the input
    // and not of what the input sets off.
    if (!recordTo_.empty()) recording_.Add(terminal_.nowMs(), event);
    terminal_.post(event);
}

// Writes only when the script has ended and passed. The status comes back unchanged when nothing
// is to be written or the writing succeeds.
int Session::WriteRecording(const Transcript& report, int status) {
    if (recordTo_.empty() || runner_ == nullptr) return status;
    if (done_ == nullptr || report.outcome.status != Outcome::Status::Passed) {
        std::cerr << "termsim record: nothing written to " << recordTo_ << ": the script "
                  << (done_ ? std::string("ended ") + StatusName(report.outcome.status)
                            : std::string("had not ended"))
                  << ", and a test made of this session would not pass\n";
        return status;
    }
    try {
        SessionTest test;
        std::istringstream text(ReadWholeFile(options_.script));
        for (std::string line; std::getline(text, line);) {
            // getline leaves the carriage return of a CR LF line end in place; it is dropped here
            // so that the lines compare and print alike.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            test.lines.push_back(line);
        }
        test.insertAt = stopLine_ > 0 ? stopLine_ : int(test.lines.size()) + 1;
        RunSoFar so;
        so.hasResult = true;
        so.lastResult = runner_->LastResult();
        so.changedVariables = runner_->ChangedVariables();
        for (int row = 0; row < 2; ++row)
            so.rows[row] = terminal_.displayRow(row);
        // Ports without a serial backend keep their default entry, so no expectation is drawn from
        // them. The pointers refer to the Runner's own data, which must live until ExpectationsOf
        // has run.
        for (int port = 1; port <= 2; ++port)
            if (terminal_.config().serial[port - 1].kind != sim::SerialKind::None)
                so.unsentChecks[port - 1] = &runner_->UncheckedSerial(port);
        if (terminal_.config().printer.kind != sim::PrinterKind::None)
            so.unprinted = &runner_->UncheckedPrinted();
        test.expectations = ExpectationsOf(so);
        test.heading = "What the session at the interactive terminal did, recorded as a test:";
        const std::string name = recordTo_.substr(recordTo_.rfind('/') + 1);
        test.events = RecordedEventsText(EventList{}, recording_.inputs(),
                                         "The keys and scans of a session at the interactive "
                                         "terminal, as they came (on the PC's clock).");
        char real[PATH_MAX];
        const std::string folder = recordTo_.find('/') == std::string::npos
                                       ? "."
                                       : recordTo_.substr(0, recordTo_.rfind('/'));
        // For "tests/a" the folder is "tests" and the name "a". realpath makes the folder
        // absolute; if it fails, the folder is used as typed. With no input recorded, the events
        // name is left empty and the arguments mention no such file.
        test.args = TestArgs(options_, realpath(folder.c_str(), real) ? real : folder,
                             test.events.empty() ? "" : name + ".events", start_);
        WriteSessionTest(recordTo_, test);
        std::cerr << "termsim record: the session is in " << recordTo_ << ".tsim, .args"
                  << (test.events.empty() ? "" : " and .events") << "; termsim test " << recordTo_
                  << ".tsim replays it\n";
    } catch (const std::exception& error) {
        std::cerr << "termsim record: " << error.what() << "\n";
        return 2;
    }
    return status;
}

// The order matters: the screen is restored first, so that the report lands on the normal screen,
// and the input source is detached so that no key is handled during the rest. The logs are
// committed before the recording is written.
void Session::Quit(const Transcript& report, int status) {
    screen_.Restore();
    terminal_.setInputSource(-1, nullptr);
    for (const TranscriptStep& step : report.failures)
        WriteTextStep(step, std::cout);
    WriteTextFooter(report, std::cout);
    if (beforeQuit_) beforeQuit_();
    status = WriteRecording(report, status);
    // The module may be inside a wait that cannot be unwound.
    EndProcess(terminal_, options_.saveVars, status);
}

}  // namespace

bool WantsInteractive(const Options& options) {
    return options.input.empty() && !options.json && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// Reports the first obstacle only. The clock is objected to only when it was chosen explicitly,
// and --trace only while standard error is a terminal.
std::string InteractiveProblem(const Options& options) {
    if (options.clockChosen && !options.realClock)
        return "the interactive terminal runs on the real clock; --clock virtual needs --input";
    if (options.printer == "-")
        return "--printer - would write over the interactive screen; give a file, or leave "
               "it out to see the printed lines on the screen";
    if (options.trace && isatty(STDERR_FILENO))
        return "--trace would write over the interactive screen; send standard error to a "
               "file (2>trace.log)";
    return {};
}

void RunInteractive(const Options& given, const std::string& recordTo) {
    // A copy, because the clock is forced to real time here and the Session and the setup work
    // from the changed options.
    Options options = given;
    options.realClock = true;
    SerialLogSink::CheckFiles(options);
    Script script = LoadScript(options.script);
    RunSetup setup(options);
    sim::Terminal& terminal = setup.terminal();
    // Before the screen is taken over, so that the line stands on the
    // normal screen after the run too.
    ShowPtyPaths(options, terminal);

    Transcript header;
    header.script = options.script;
    header.setup = DescribeSetup(options, terminal);
    Session session(options, terminal, header, recordTo);
    SerialLogSink logged(session, options, terminal);
    // Quitting ends the process without unwinding this function, so the destructor of logged can't
    // be relied on; the commit is handed to Quit instead.
    session.BeforeQuit([&logged] { logged.Commit(); });
    // header may be moved from here, as the Session has already copied the script name and the
    // setup it needs.
    Runner runner(script, terminal, setup.module(), options.maxRecords, std::move(header), logged,
                  [] {});
    if (!recordTo.empty()) {
        // Must come before Run, so that the unchecked output is kept from the first step on for
        // the recording.
        runner.KeepUnchecked();
        session.Record(&runner);
    }
    session.WaitForQuit(runner.Run());
}

}  // namespace termsim
