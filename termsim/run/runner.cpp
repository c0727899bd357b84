/*
 * Runs the steps of a script against the module and builds the transcript from what the terminal
 * reports meanwhile. Enter calls the module; during that call the observer callbacks add
 * happenings to current_, and entered_ tells whether a step is open to take them. Settle turns a
 * changed display into a happening before a callback adds its own, which keeps the order true.
 * Directives and expectations run between those calls and use other_, so current_ keeps the last
 * record. Finish settles the outcome, whether Run then returns or the process is left from inside
 * a callback.
 */
#include "run/runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

#include "base/signals.h"
#include "run/coverage.h"
#include "run/options.h"
#include "run/run_setup.h"

namespace termsim {
namespace {

// The entry event whose record the module reads.
constexpr int16_t kRecordEvent = 3;

std::string TakeAll(std::string& text) {
    std::string taken = std::move(text);
    // A moved-from string has no specified content, so it is emptied explicitly; otherwise old
    // bytes could turn up in the next expectation.
    text.clear();
    return taken;
}

std::string Count(size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

Runner::Runner(const Script& script, sim::Terminal& terminal, const ModuleApi& module,
               uint64_t maxRecords, Transcript header, TranscriptSink& sink,
               std::function<void()> onStarved)
    : script_(script),
      terminal_(terminal),
      module_(module),
      maxRecords_(maxRecords),
      sink_(sink),
      starved_(std::move(onStarved)),
      transcript_(std::move(header)),
      watch_(script) {
    // Sent and printed bytes are gathered only where the script has an expectation that will take
    // them; elsewhere they would pile up for the whole run.
    for (const Step& step : script_.steps) {
        if (step.kind == Step::Kind::ExpectSerial) watchSerial_[step.number - 1] = true;
        if (step.kind == Step::Kind::ExpectPrinted) watchPrinted_ = true;
    }
    terminal_.addObserver(this);
    terminal_.install(module_.setInterruptHandler, module_.setRealModeMemory);
}

Runner::~Runner() {
    // The installed check captures this runner, so it must be gone before the runner is.
    if (interrupted_) terminal_.setInterruptCheck(nullptr, nullptr);
    terminal_.removeObserver(this);
}

void Runner::EndOnSignal(const volatile std::sig_atomic_t* signal, std::function<void()> onEnd,
                         double wallSeconds) {
    signal_ = signal;
    wallSeconds_ = wallSeconds;
    interrupted_ = std::move(onEnd);
    terminal_.setInterruptCheck(signal, [this] { CheckSignal(); });
}

void Runner::CheckSignal() {
    // Acts only while the module is inside a call, where the run cannot simply return. A signal
    // that comes between steps is left to Execute, which ends the run by returning.
    if (signal_ == nullptr || *signal_ == 0 || !entered_) return;
    // The open step has to be written before Interrupt, since that calls Finish, which closes the
    // sink.
    WriteUnfinishedStep();
    Interrupt(current_.line);
    interrupted_();
    std::_Exit(transcript_.ExitStatus());
}

// The record the module is still inside when the run ends there, written
// as it stands.
void Runner::WriteUnfinishedStep() {
    Settle();
    current_.finished = false;
    current_.endMs = terminal_.nowMs();
    sink_.Step(current_);
}

void Runner::CountSteps(StepCounts* counts) {
    counts_ = counts;
    // Both lists are indexed like script_.steps, and Execute writes to them without a bounds
    // check, so they are sized here before the run.
    counts_->ran.assign(script_.steps.size(), 0);
    counts_->taken.assign(script_.steps.size(), 0);
}

// Ends the run with the signal that came; later signals are not looked at.
void Runner::Interrupt(int line) {
    int signal = *signal_;
    signal_ = nullptr;
    // The alarm signal stands for the wall-time limit and is reported as a time-out; any other
    // signal is an interruption and its number is kept in the outcome. A limit of 2.5 reads "2.5
    // s" and one of 10 reads "10 s".
    if (signal == SIGALRM) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g s", wallSeconds_);
        Finish(Outcome::Status::TimedOut, "line " + std::to_string(line) +
                                              " was running when the run's --timeout of " + limit +
                                              " of wall time passed");
        return;
    }
    transcript_.outcome.signal = signal;
    Finish(Outcome::Status::Interrupted,
           "interrupted by signal " + std::to_string(signal) + " at line " + std::to_string(line));
}

// A delay is where the module lets the user see the display, so that is
// where a changed display is shown, and where a gate of the events file
// looks at the terminal.
void Runner::onDelay(sim::Terminal&, uint16_t) {
    Settle();
    if (!gates_ || !gates_->Pending()) return;
    std::string failure = gates_->Check();
    if (!failure.empty()) GateTimedOut(failure);
}

void Runner::HoldEvents(const EventList& events) {
    FeedEvents(events, terminal_);
    // Without gates the pointer stays null, and the places that use it take that to mean there is
    // nothing to watch or hold.
    if (!events.gates.empty()) gates_ = std::make_unique<EventGates>(events, terminal_);
}

// Ends the run inside the module's wait, as a starved one ends.
void Runner::GateTimedOut(const std::string& failure) {
    std::cerr << failure << "\n";
    WriteUnfinishedStep();
    Finish(Outcome::Status::TimedOut, failure);
    starved_();
    // The module is still on the stack below this call and may never return by itself, so the
    // process is left here, after starved_ has had its chance to finish the run.
    std::_Exit(kTimedOutStatus);
}

void Runner::CurrentFrame(DisplayFrame& frame) const {
    for (int row = 0; row < 2; ++row)
        terminal_.displayRowInto(row, frame.rows[row], frame.modes[row]);
}

const Transcript& Runner::Run() {
    // The display, variables and port settings as they stand now are the baseline. They are read
    // before the first step, so that only what the run itself changes is reported as a change.
    CurrentFrame(shown_);
    initialVariables_ = terminal_.variables();
    for (int port = 1; port <= 2; ++port)
        watch_.Settings(port, terminal_.portSettings(port));
    sink_.Begin(transcript_);
    size_t next = 0;
    while (next < script_.steps.size()) {
        // A false result means that Execute has already called Finish; calling it again would end
        // the transcript twice.
        if (!Execute(next)) return transcript_;
    }
    if (counts_) ++counts_->reachedEnd;
    Finish(transcript_.Failed() ? Outcome::Status::ExpectationFailed : Outcome::Status::Passed, {});
    return transcript_;
}

bool Runner::Execute(size_t& next) {
    const Step& step = script_.steps[next];
    // Comes before the look at the signal, so that a signal arriving during BeforeStep still keeps
    // this step from running.
    if (control_) control_->BeforeStep(step, next);
    if (signal_ != nullptr && *signal_ != 0) {
        Interrupt(step.line);
        return false;
    }
    bool isRecord = step.kind == Step::Kind::Record || step.kind == Step::Kind::Event;
    if (isRecord) {
        // Steps other than records and events are counted in between. In a script of 5 steps a
        // sixth one in a row must be a repeat, and as lastResult_ has not changed since, its jumps
        // would go the same way again.
        directivesInARow_ = 0;
        // With a limit of 100, the record that brings the count to 101 is refused before the
        // module sees it.
        if (++records_ > maxRecords_) {
            Finish(Outcome::Status::LoopGuard, "line " + std::to_string(step.line) +
                                                   " would run record " + std::to_string(records_) +
                                                   ", more than --max-records " +
                                                   std::to_string(maxRecords_));
            return false;
        }
    } else if (++directivesInARow_ > script_.steps.size()) {
        // Without a record the last result cannot change, so the same
        // directives would follow one another for ever.
        Finish(Outcome::Status::LoopGuard,
               "line " + std::to_string(step.line) + " loops through directives without a record");
        return false;
    }
    if (counts_) ++counts_->ran[next];
    // Moves on before the switch so that a jump can simply overwrite it. From here on the current
    // step's index is next - 1.
    ++next;
    switch (step.kind) {
        case Step::Kind::Record:
            Enter(step, kRecordEvent, step.text.data());
            break;
        case Step::Kind::Event:
            Enter(step, int16_t(step.number), "");
            break;
        case Step::Kind::Goto:
            next = step.target;
            Directive(step);
            break;
        case Step::Kind::OnGoto: {
            bool taken = lastResult_ == step.number;
            if (taken && counts_) ++counts_->taken[next - 1];
            if (taken) next = step.target;
            Directive(step, taken ? "  (taken)" : "  (not taken)");
            break;
        }
        case Step::Kind::Set:
            terminal_.setVariable(uint16_t(step.number), std::string(step.text));
            Directive(step);
            break;
        case Step::Kind::Reset:
            terminal_.resetVariable(uint16_t(step.number));
            Directive(step);
            break;
        case Step::Kind::FailVar:
        case Step::Kind::Copy:
            Fault(step);
            Directive(step);
            break;
        case Step::Kind::Stop:
            Directive(step);
            Finish(
                transcript_.Failed() ? Outcome::Status::ExpectationFailed : Outcome::Status::Passed,
                "stopped by @stop in line " + std::to_string(step.line));
            return false;
        default:
            // Whatever has no case above is taken for an expectation, and one that
            // RecordWatch::Check does not know either fails. A new kind of directive therefore
            // needs its own case here.
            Expect(step);
            break;
    }
    return true;
}

void Runner::Enter(const Step& step, int16_t event, const char* record) {
    current_.Restart(step.kind == Step::Kind::Record ? TranscriptStep::Kind::Record
                                                     : TranscriptStep::Kind::Event,
                     step.line);
    current_.text = step.kind == Step::Kind::Record ? step.text : step.source;
    current_.startMs = terminal_.nowMs();
    // Input that was released or discarded while no step was open is told at the head of this one,
    // with the time at which it happened.
    for (Happening& told : betweenSteps_)
        current_.happenings.push_back(std::move(told));
    betweenSteps_.clear();
    terminal_.markEntry();
    watch_.Begin(current_.startMs);
    // Set only after current_ and the watch have been reset, because from here on the callbacks
    // write into both.
    entered_ = true;
    sink_.Entering(current_);
    lastResult_ = module_.moduleEntry(event, record);
    // Has to run while entered_ is still true, or a display changed after the last delay would be
    // missed. It also gives the watch its one frame when the record never paused.
    Settle();
    entered_ = false;
    current_.result = lastResult_;
    current_.endMs = terminal_.nowMs();
    watch_.End(current_.endMs);
    sink_.Step(current_);
}

// The host's own doing to its variables, which the module finds later.
void Runner::Fault(const Step& step) {
    const auto number = uint16_t(step.number);
    if (step.kind == Step::Kind::Copy) {
        terminal_.setVariable(uint16_t(step.second), terminal_.variable(number));
        return;
    }
    // Two negative counts together clear the variable's failures. A single negative one leaves
    // that side alone: 2 and -1 set failures for reads only.
    if (step.second < 0 && step.third < 0) terminal_.clearVariableFailures(number);
    if (step.second >= 0) terminal_.failVariableReads(number, uint16_t(step.second));
    if (step.third >= 0) terminal_.failVariableWrites(number, uint16_t(step.third));
}

void Runner::Directive(const Step& step, const std::string& note) {
    TranscriptStep& done = other_;
    done.Restart(TranscriptStep::Kind::Directive, step.line);
    done.text.assign(step.source).append(note);
    done.startMs = done.endMs = terminal_.nowMs();
    sink_.Step(done);
}

void Runner::Expect(const Step& step) {
    TranscriptStep& check = other_;
    check.Restart(TranscriptStep::Kind::Expectation, step.line);
    check.text = step.source;
    check.expected = step.text;
    bool compared = true;  // held when the actual text is the expected one
    switch (step.kind) {
        case Step::Kind::ExpectResult:
            check.expected = std::to_string(step.number);
            check.actual = std::to_string(lastResult_);
            break;
        case Step::Kind::ExpectVar:
            check.actual = terminal_.variable(uint16_t(step.number));
            break;
        case Step::Kind::ExpectRow:
            check.expected = TrimmedRow(step.text);
            check.actual = TrimmedRow(terminal_.displayRow(int(step.number)));
            break;
        case Step::Kind::ExpectSerial:
            // Takes the bytes out, so each expectation sees only what was sent on its port since
            // the one before: after "AB" was checked, a later "C" is compared as "C".
            check.actual = TakeAll(uncheckedSerial_[step.number - 1]);
            break;
        case Step::Kind::ExpectPrinted:
            check.actual = TakeAll(uncheckedPrinted_);
            break;
        default:
            // The expectations of the last record and of the port settings.
            check.held = watch_.Check(step, check.expected, check.actual);
            compared = false;
            break;
    }
    if (compared) check.held = check.actual == check.expected;
    check.startMs = check.endMs = terminal_.nowMs();
    // An expectation that does not hold is counted and the script goes on; the end of the script
    // and @stop ask for failures later.
    transcript_.Count(check);
    sink_.Step(check);
}

void Runner::Settle() {
    // Reading the display is skipped unless it changed or the watch still needs its first frame of
    // this record.
    if (!entered_ || (!displayDirty_ && !watch_.WantsFrame())) return;
    const bool changed = displayDirty_;
    displayDirty_ = false;
    CurrentFrame(frame_);
    if (watch_.KeepsFrames()) watch_.Frame(frame_.rows, changed);
    // A display that was cleared and redrawn alike since the last look adds no happening. The
    // watch has been told of the drawing all the same, so an error box drawn again counts as this
    // record's own.
    if (!changed || frame_ == shown_) return;
    shown_ = frame_;
    Add(Happening::Kind::Display).display = frame_;
}

Happening& Runner::Add(Happening::Kind kind) {
    Happening& happening = current_.happenings.emplace_back();
    happening.kind = kind;
    happening.atMs = terminal_.nowMs();
    return happening;
}

void Runner::onDisplayChanged(const sim::Terminal&, const sim::DisplayChange&) {
    // Only marks the change; Settle reads the display later, so several changes between two looks
    // appear as one happening.
    displayDirty_ = true;
}

// What the display shows comes before what is sent, printed or sounded
// after it. Blocks sent one after the other on one port read as one
// happening.
void Runner::onSerialSent(const sim::Terminal&, int port, const std::string& bytes) {
    // Stands before the test of entered_, so bytes sent outside a step still reach the
    // expectations and the gates, though they make no happening.
    if (watchSerial_[port - 1]) uncheckedSerial_[port - 1] += bytes;
    if (gates_) gates_->Sent(port, bytes);
    if (!entered_) return;
    // May add a display happening, which then separates these bytes from the earlier ones: the
    // same port sending before and after a visible change gives two serial happenings.
    Settle();
    auto& list = current_.happenings;
    if (!list.empty() && list.back().kind == Happening::Kind::Serial && list.back().port == port) {
        list.back().bytes += bytes;
        return;
    }
    Happening& sent = Add(Happening::Kind::Serial);
    sent.port = port;
    sent.bytes = bytes;
}

void Runner::onPrinted(const sim::Terminal&, const std::string& text) {
    if (watchPrinted_) uncheckedPrinted_ += text;
    if (!entered_) return;
    Settle();
    auto& list = current_.happenings;
    if (!list.empty() && list.back().kind == Happening::Kind::Printed) {
        list.back().bytes += text;
        return;
    }
    Add(Happening::Kind::Printed).bytes = text;
}

// The blocks of one record's print, and its tries, are one print.
void Runner::onPrintFailed(const sim::Terminal&, const std::string& reason) {
    // The count goes up only when records_ differs from the last failure's, so three failed blocks
    // in one record count once. The reason is kept from the very first failure.
    if (records_ != lastFailedRecord_ && failedPrints_++ == 0)
        firstFailedPrint_ = "line " + std::to_string(current_.line) + ": " + reason;
    lastFailedRecord_ = records_;
    if (!entered_) return;
    Settle();
    Add(Happening::Kind::PrintFailed).bytes = reason;
}

void Runner::onTone(const sim::Terminal&, const sim::ToneCall& tone) {
    if (!entered_) return;
    watch_.Tone(tone.tone, tone.duration);
    Settle();
    Happening& sounded = Add(Happening::Kind::Tone);
    sounded.tone = tone.tone;
    sounded.duration = tone.duration;
}

void Runner::onPortSettings(const sim::Terminal&, int port, const sim::PortCodes& codes) {
    watch_.Settings(port, codes);
}

// Lost bytes told one drain after another read as one happening. A command
// that got failure from a line that hung up fails a run that would pass:
// the script went on reading or sending to nobody.
void Runner::onSerialLine(const sim::Terminal&, const sim::SerialLineNotice& notice) {
    using Kind = sim::SerialLineNotice::Kind;
    const int port = notice.port;
    // Remembered per port, because the refusal that may follow carries only its own time and the
    // message names both.
    if (notice.kind == Kind::HungUp) hungUpMs_[port - 1] = notice.atMs;
    if (notice.kind == Kind::Refused && lineFailure_.empty())
        lineFailure_ = "serial " + std::to_string(port) + " hung up at " +
                       FormatMs(hungUpMs_[port - 1]) + " and answered failure at " +
                       FormatMs(notice.atMs);
    Settle();
    auto& list = current_.happenings;
    if (notice.kind == Kind::Overflow && !list.empty() &&
        list.back().kind == Happening::Kind::Line && list.back().line.kind == Kind::Overflow &&
        list.back().line.port == port) {
        list.back().line.count += notice.count;
        return;
    }
    Add(Happening::Kind::Line).line = notice;
}

void Runner::onInputReleased(const sim::Terminal&, const sim::Event& event) {
    Told(Happening::Kind::Input, event);
}

void Runner::onInputDiscarded(const sim::Terminal&, const sim::Event& event) {
    Told(Happening::Kind::Discarded, event);
}

void Runner::Told(Happening::Kind kind, const sim::Event& event) {
    Happening happening;
    happening.kind = kind;
    happening.atMs = terminal_.nowMs();
    happening.input = event;
    // Between steps current_ is a step already written to the sink, so the happening waits for the
    // next Enter.
    if (!entered_) {
        betweenSteps_.push_back(std::move(happening));
        return;
    }
    Settle();
    current_.happenings.push_back(std::move(happening));
}

void Runner::onStarved(sim::Terminal&) {
    // A controller takes over the starved run completely; nothing is finished or written here in
    // that case.
    if (control_) return control_->Starved();
    WriteUnfinishedStep();
    sim::CivilTime clock = terminal_.clockTime();
    Finish(Outcome::Status::WaitingForInput,
           "line " + std::to_string(current_.line) +
               (terminal_.config().clock.kind == sim::ClockKind::Virtual
                    ? " waits for input that the events file never brings (clock "
                    : " waits for input that nothing brings (clock ") +
               FormatCivilTime(clock) + ")");
    // The module waits for input that cannot come and would never return, so the process ends here
    // with status 1 once starved_ has run.
    starved_();
    std::_Exit(1);
}

void Runner::KeepUnchecked() {
    // Makes the runner gather bytes that no step expects. It does not bring back what was sent or
    // printed before the call.
    watchSerial_[0] = watchSerial_[1] = watchPrinted_ = true;
}

// Joins the terminal's own list with two comparisons against the baseline: variables there now,
// and variables that were there at the start. One that is new but empty is not added by the
// comparison, while a new "X" is. The set drops duplicates and orders the numbers.
std::vector<std::pair<uint32_t, std::string>> Runner::ChangedVariables() const {
    std::set<uint16_t> changed = terminal_.changedVariables();
    for (const auto& [number, text] : terminal_.variables()) {
        auto initial = initialVariables_.find(number);
        if (initial == initialVariables_.end() ? !text.empty() : initial->second != text)
            changed.insert(number);
    }
    for (const auto& [number, text] : initialVariables_)
        if (terminal_.variable(number) != text) changed.insert(number);
    std::vector<std::pair<uint32_t, std::string>> texts;
    for (uint16_t number : changed)
        texts.emplace_back(number, terminal_.variable(number));
    return texts;
}

void Runner::Finish(Outcome::Status status, std::string message) {
    // A gate whose time-out passed during a pause too long to look in (one
    // long delay, say) still fails the run that reaches its end.
    if ((status == Outcome::Status::Passed || status == Outcome::Status::ExpectationFailed) &&
        gates_ && gates_->Pending()) {
        std::string failure = gates_->Check();
        if (!failure.empty()) {
            std::cerr << failure << "\n";
            status = Outcome::Status::TimedOut;
            message = std::move(failure);
        }
    }
    // Only a run that would pass is turned into a line failure; a failed expectation or a time-out
    // keeps its own status.
    if (status == Outcome::Status::Passed && !lineFailure_.empty()) {
        status = Outcome::Status::LineFailed;
        message = lineFailure_;
    }
    transcript_.changedVariables = ChangedVariables();

    const size_t held = gates_ ? gates_->HeldEvents() : 0;
    // Events held behind a gate are unknown to the terminal, so they are counted separately. A run
    // that ended waiting for input gets no such note.
    if (status != Outcome::Status::WaitingForInput && (terminal_.pendingInput() || held > 0)) {
        std::string unused;
        auto note = [&unused](size_t n, const char* what) {
            if (n == 0) return;
            unused += (unused.empty() ? "" : ", ") + Count(n, what);
        };
        note(terminal_.queuedKeys(), "key");
        note(terminal_.queuedPackets(), "scanner packet");
        note(terminal_.queuedSerial(1), "serial 1 byte");
        note(terminal_.queuedSerial(2), "serial 2 byte");
        note(terminal_.scheduledEvents(), "later event");
        note(held, "held event");
        message += (message.empty() ? "" : "; ") + std::string("input left unused: ") + unused;
    }
    // Comes last because it overrides whatever status was reached, even a failure; the earlier
    // status and message are kept in brackets at the end of the new message.
    if (failedPrints_ > 0) {
        // The module was told (a device error) and may have carried on, but
        // the printer file lacks what it printed.
        std::string ran = StatusName(status);
        if (!message.empty()) ran += ": " + message;
        message = "the printer file could not take " + Count(failedPrints_, "print") +
                  ", the first at " + firstFailedPrint_ + " (the run itself: " + ran + ")";
        status = Outcome::Status::PrintFailed;
    }
    transcript_.outcome.status = status;
    transcript_.outcome.message = std::move(message);
    transcript_.outcome.endMs = terminal_.nowMs();
    // The sink gets the transcript only when its variables and outcome are complete, so anything
    // new that belongs in it has to be set above.
    sink_.End(transcript_);
}

}  // namespace termsim
