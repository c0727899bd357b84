// Runs a script against the simulated terminal: each record through the
// module's entry, each directive on the terminal, each expectation checked,
// and everything the terminal did handed to the sink as each step ends.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lang/events.h"
#include "lang/script.h"
#include "run/event_gates.h"
#include "run/module_api.h"
#include "run/record_watch.h"
#include "termcmd/sim/terminal.h"
#include "transcript/transcript.h"

namespace termsim {

namespace sim = termcmd::sim;

struct StepCounts;

// A program that drives a run from outside (the studio): it may hold the
// run before each step, and a run whose module would be starved waits for
// it instead of ending.
class RunControl {
  public:
    virtual ~RunControl() = default;
    // Before the step at `index` of the script runs; may block.
    virtual void BeforeStep(const Step& step, size_t index) = 0;
    // The module waits for input that nothing brings: returns once input was
    // posted, or the program wants the wait to go on.
    virtual void Starved() = 0;
};

class Runner : private sim::TerminalObserver {
  public:
    // header: the transcript's script, events and setup. onStarved is called
    // after the sink has received the end of a run that waits for input
    // without end, or whose events file's "when" timed out; it must not
    // return (the module is still inside its wait).
    Runner(const Script& script, sim::Terminal& terminal, const ModuleApi& module,
           uint64_t maxRecords, Transcript header, TranscriptSink& sink,
           std::function<void()> onStarved);
    ~Runner() override;

    // The events file's events: those before its first "when" are handed
    // to the terminal at their release times (FeedEvents), so that the run
    // hears of each as it takes effect, those due at once too; the run
    // releases the ones the "when" lines hold back as each gate opens, and
    // ends, at the module's next pause after a gate's time-out, as "timed
    // out" with the gate's line. `events` must outlive the run.
    void HoldEvents(const EventList& events);

    // Runs the script to its end, a @stop or the loop guard.
    const Transcript& Run();

    // Ends the run at the next safe point once *signal is not 0 (a signal
    // handler stores the signal's number there): before the next step, or
    // at the module's next service call. The sink receives the end, the
    // outcome "interrupted by signal N at line L" with L the line of the
    // record running or of the step about to run; inside the module onEnd
    // is called then, which must not return (nothing unwinds through the
    // module). A signal that comes while the run ends changes nothing.
    // SIGALRM is the run's --timeout (WallClockLimit): the run ends as timed
    // out, the outcome naming the limit, `wallSeconds`.
    void EndOnSignal(const volatile std::sig_atomic_t* signal, std::function<void()> onEnd,
                     double wallSeconds = 0);
    // A safe point inside the module's wait, for a program whose own wait
    // woke (a poll on a signal pipe): ends the run there if a signal came.
    void CheckSignal();
    // Counts into *counts, sized for the script, the steps that begin and
    // the @on that jump, for coverage.
    void CountSteps(StepCounts* counts);
    // With a control, each step waits for BeforeStep and starvation calls
    // Starved in place of ending the run; null takes it away.
    void SetControl(RunControl* control) { control_ = control; }

    // For a run kept as a test: what the expectations of its end would
    // find. KeepUnchecked (before Run) keeps what each port sent and the
    // printer took since its last expectation, also for a script without one.
    void KeepUnchecked();
    const std::string& UncheckedSerial(int port) const { return uncheckedSerial_[port - 1]; }
    const std::string& UncheckedPrinted() const { return uncheckedPrinted_; }
    uint16_t LastResult() const { return lastResult_; }
    // The variables whose text is not what it was when the run began, or
    // that the module wrote, with their texts now.
    std::vector<std::pair<uint32_t, std::string>> ChangedVariables() const;

  private:
    void onDisplayChanged(const sim::Terminal&, const sim::DisplayChange&) override;
    void onSerialSent(const sim::Terminal&, int port, const std::string& bytes) override;
    void onPrinted(const sim::Terminal&, const std::string& text) override;
    void onPrintFailed(const sim::Terminal&, const std::string& reason) override;
    void onTone(const sim::Terminal&, const sim::ToneCall& tone) override;
    void onPortSettings(const sim::Terminal&, int port, const sim::PortCodes& codes) override;
    void onSerialLine(const sim::Terminal&, const sim::SerialLineNotice& notice) override;
    void onDelay(sim::Terminal&, uint16_t units) override;
    void onStarved(sim::Terminal&) override;
    void onInputReleased(const sim::Terminal&, const sim::Event& event) override;
    void onInputDiscarded(const sim::Terminal&, const sim::Event& event) override;
    void Told(Happening::Kind kind, const sim::Event& event);

    // Runs one step; false when the run ends there.
    bool Execute(size_t& next);
    void Enter(const Step& step, int16_t event, const char* record);
    void Directive(const Step& step, const std::string& note = {});
    void Expect(const Step& step);
    void Fault(const Step& step);
    void GateTimedOut(const std::string& failure);
    void CurrentFrame(DisplayFrame& frame) const;
    void Settle();
    void WriteUnfinishedStep();
    Happening& Add(Happening::Kind kind);
    void Finish(Outcome::Status status, std::string message);
    void Interrupt(int line);

    const Script& script_;
    sim::Terminal& terminal_;
    ModuleApi module_;
    uint64_t maxRecords_;
    TranscriptSink& sink_;
    std::function<void()> starved_;
    const volatile std::sig_atomic_t* signal_ = nullptr;
    std::function<void()> interrupted_;
    double wallSeconds_ = 0;
    Transcript transcript_;

    TranscriptStep current_;
    TranscriptStep other_;  // the directive or expectation being written, reused
    bool entered_ = false;  // current_ is a record or event the module is running
    bool displayDirty_ = false;
    DisplayFrame shown_;
    DisplayFrame frame_;  // the display as Settle reads it, reused
    uint16_t lastResult_ = 0;
    uint64_t records_ = 0;
    StepCounts* counts_ = nullptr;
    RunControl* control_ = nullptr;
    size_t directivesInARow_ = 0;
    // What was sent and printed since the last expectation of it, kept only
    // where the script has such an expectation.
    bool watchSerial_[2] = {false, false};
    bool watchPrinted_ = false;
    std::string uncheckedSerial_[2];
    std::string uncheckedPrinted_;
    // The prints the printer file could not take, and the first one's line
    // and reason, which decide the run's outcome.
    uint64_t failedPrints_ = 0;
    uint64_t lastFailedRecord_ = 0;  // the record whose print failed last, 0: none
    std::string firstFailedPrint_;
    std::map<uint16_t, std::string> initialVariables_;
    uint64_t hungUpMs_[2] = {0, 0};
    std::string lineFailure_;  // why an otherwise passing run fails: a line that hung up
    RecordWatch watch_;
    std::unique_ptr<EventGates> gates_;
    // Input that took effect while no record or event ran (before the run,
    // between steps): told with the next record or event.
    std::vector<Happening> betweenSteps_;
};

}  // namespace termsim
