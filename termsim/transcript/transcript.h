// What a run did: every step of the script with what the terminal showed,
// sent, printed and sounded meanwhile, the expectations and how they came
// out, the variables that changed and how the run ended. Written as
// readable text or as one JSON document, each step as soon as it ends; only
// the tally of the expectations outlives its step.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "termcmd/sim/observer.h"
#include "transcript/json_writer.h"

namespace termsim {

// The display as the user saw it: each row's characters and, per cell, '1'
// where it is shown highlighted (display mode 1) and '0' elsewhere.
struct DisplayFrame {
    std::array<std::string, 2> rows;
    std::array<std::string, 2> modes;
    bool operator==(const DisplayFrame& other) const {
        return rows == other.rows && modes == other.modes;
    }
    bool operator!=(const DisplayFrame& other) const { return !(*this == other); }
};

struct Happening {
    // PrintFailed: the printer file could not take a print, `bytes` says
    // why (and which of its blocks). Input: an input event took effect (an
    // events file's, or the studio's page's); Discarded: the module took a
    // key or a scanner packet and threw it away unread.
    enum class Kind { Display, Serial, Printed, Tone, Line, PrintFailed, Input, Discarded };
    Kind kind = Kind::Display;
    uint64_t atMs = 0;
    DisplayFrame display;                 // Display
    int port = 0;                         // Serial
    std::string bytes;                    // Serial, Printed; PrintFailed: the reason
    int tone = 0;                         // Tone
    int duration = 0;                     // Tone
    termcmd::sim::SerialLineNotice line;  // Line: what happened to a live line
    termcmd::sim::Event input;            // Input, Discarded
};

struct TranscriptStep {
    enum class Kind { Record, Event, Directive, Expectation };
    Kind kind = Kind::Record;
    int line = 0;
    std::string text;  // the record, or the directive as the script wrote it
    uint16_t result = 0;
    bool finished = true;  // false: the run ended while the step was waiting
    uint64_t startMs = 0;
    uint64_t endMs = 0;
    std::vector<Happening> happenings;
    bool held = true;  // Expectation
    std::string expected;
    std::string actual;

    // Starts the step afresh as one of `kind` at `line`, every other member
    // as a new step has it, keeping the storage of its texts and list for a
    // runner that makes one step after another in the same object.
    void Restart(Kind stepKind, int stepLine) {
        kind = stepKind;
        line = stepLine;
        text.clear();
        result = 0;
        finished = true;
        startMs = endMs = 0;
        happenings.clear();
        held = true;
        expected.clear();
        actual.clear();
    }
};

struct Outcome {
    // SaveFailed: the run ended but its variables could not be saved;
    // PrintFailed: the printer file could not take a print. The message
    // gives the reason and how the run itself ended. Interrupted: a
    // signal ended the run, `signal` its number.
    enum class Status {
        Passed,
        ExpectationFailed,
        WaitingForInput,
        LoopGuard,
        Stopped,
        SaveFailed,
        LineFailed,  // a serial line hung up and a later command got failure from it
        PrintFailed,
        Interrupted,
        // A "when" of the events file saw its text not come in time, or the
        // run passed its --timeout of wall time.
        TimedOut,
    };
    Status status = Status::Passed;
    int signal = 0;
    std::string message;
    uint64_t endMs = 0;
};

struct Transcript {
    std::string script;
    std::string events;                                      // empty without an events file
    std::vector<std::pair<std::string, std::string>> setup;  // ("display", "standard"), ...
    // What the run's setup cannot give the script ("line 25: VERIFY- reads
    // the list ITEMS, but ..."), told in the header.
    std::vector<std::string> warnings;
    int held = 0;
    std::vector<TranscriptStep> failures;  // the expectations that failed, for the report
    std::vector<std::pair<uint32_t, std::string>> changedVariables;
    Outcome outcome;

    // Tallies a step's expectation, if it is one.
    void Count(const TranscriptStep& step);
    int Held() const { return held; }
    int Failed() const { return int(failures.size()); }
    // 0 when the run passed, 1 when it did not, 2 when its variables could
    // not be saved or a print could not be written to the printer file,
    // 124 (kTimedOutStatus) when it timed out, 128 plus the signal's number
    // when a signal ended it.
    int ExitStatus() const;
};

const char* StatusName(Outcome::Status status);
// A step's kind as the JSON transcript names it: "record", "event", ...
const char* KindName(TranscriptStep::Kind kind);

// "12.345s": virtual time from the start of the run.
std::string FormatMs(uint64_t ms);

// The parts of the text form.
void WriteTextHeader(const Transcript& transcript, std::ostream& out);
void WriteTextStep(const TranscriptStep& step, std::ostream& out);
void AppendTextStep(const TranscriptStep& step, std::string& out);
void WriteTextFooter(const Transcript& transcript, std::ostream& out);

// The JSON document of a run that an input error stopped before it began:
// the script and events as given and an outcome "input error" with the
// error's file and line (null when it names none) and exit status 2.
void WriteJsonInputError(const std::string& script, const std::string& events,
                         const std::string& file, int line, const std::string& message,
                         std::ostream& out);

// Receives the transcript as the run makes it.
class TranscriptSink {
  public:
    virtual ~TranscriptSink() = default;
    virtual void Begin(const Transcript&) {}
    // The module is about to run a record or an event.
    virtual void Entering(const TranscriptStep&) {}
    virtual void Step(const TranscriptStep&) {}
    virtual void End(const Transcript&) {}
};

// Writes a form of the transcript to a stream step by step. With
// flushEachStep (a person may be watching) each step is flushed when it
// ends; otherwise the stream's buffer fills and the end flushes.
class StreamSink : public TranscriptSink {
  public:
    StreamSink(std::ostream& out, bool flushEachStep) : out_(out), flushEachStep_(flushEachStep) {}

    // Steps gather in the sink's buffer and reach the stream some 64 KiB at
    // a time, and at the end: for a stream that nothing else writes into
    // while the run goes and nobody reads before it ends.
    void HoldSteps() { holdSteps_ = true; }

  protected:
    // Where the next piece is written: after what the sink holds.
    OutputBuffer& Buffer() { return buffer_; }
    // The buffer handed to the stream, unless steps are held and it is not
    // full yet; flushed when each step is.
    void StepWritten() {
        if (!holdSteps_ || buffer_.View().size() >= kHeld) WriteHeld();
        if (flushEachStep_) out_.flush();
    }
    // What the buffer holds, to the stream.
    void WriteHeld();
    std::ostream& out_;

  private:
    static constexpr size_t kHeld = size_t(64) << 10;
    OutputBuffer buffer_;  // reused for each step
    bool flushEachStep_;
    bool holdSteps_ = false;
};

class TextSink : public StreamSink {
  public:
    using StreamSink::StreamSink;
    void Begin(const Transcript& transcript) override { WriteTextHeader(transcript, out_); }
    void Step(const TranscriptStep& step) override;
    void End(const Transcript& transcript) override {
        WriteHeld();
        WriteTextFooter(transcript, out_);
        out_.flush();
    }
};

// One JSON document: its opening at the start, each step's object as the
// step ends, the summary and the closing at the end.
class JsonSink : public StreamSink {
  public:
    using StreamSink::StreamSink;
    void Begin(const Transcript& transcript) override;
    void Step(const TranscriptStep& step) override;
    void End(const Transcript& transcript) override;

  private:
    bool anyStep_ = false;
};

}  // namespace termsim
