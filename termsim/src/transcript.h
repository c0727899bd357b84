// What a run did, kept for the report at its end: every step of the script
// with what the terminal showed, sent, printed and sounded meanwhile, the
// expectations and how they came out, the variables that changed and how
// the run ended. Written as readable text or as one JSON document.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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
    enum class Kind { Display, Serial, Printed, Tone };
    Kind kind = Kind::Display;
    uint64_t atMs = 0;
    DisplayFrame display;  // Display
    int port = 0;          // Serial
    std::string bytes;     // Serial, Printed
    int tone = 0;          // Tone
    int duration = 0;      // Tone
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
};

struct Outcome {
    enum class Status { Passed, ExpectationFailed, WaitingForInput, LoopGuard, Stopped };
    Status status = Status::Passed;
    std::string message;
    uint64_t endMs = 0;
};

struct Transcript {
    std::string script;
    std::string events;                                      // empty without an events file
    std::vector<std::pair<std::string, std::string>> setup;  // ("display", "standard"), ...
    std::vector<TranscriptStep> steps;
    std::vector<std::pair<uint32_t, std::string>> changedVariables;
    Outcome outcome;

    int Held() const;
    int Failed() const;
    // 0 when the run passed, 1 when it did not.
    int ExitStatus() const;
};

const char* StatusName(Outcome::Status status);

// "12.345s": virtual time from the start of the run.
std::string FormatMs(uint64_t ms);

void WriteText(const Transcript& transcript, std::ostream& out);
void WriteJson(const Transcript& transcript, std::ostream& out);

// The parts of the text form, for writing it while the run goes on.
void WriteTextHeader(const Transcript& transcript, std::ostream& out);
void WriteTextStep(const TranscriptStep& step, std::ostream& out);
void WriteTextFooter(const Transcript& transcript, std::ostream& out);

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

// Writes the text form step by step.
class TextSink : public TranscriptSink {
  public:
    explicit TextSink(std::ostream& out) : out_(out) {}
    void Begin(const Transcript& transcript) override { WriteTextHeader(transcript, out_); }
    void Step(const TranscriptStep& step) override {
        WriteTextStep(step, out_);
        out_.flush();
    }
    void End(const Transcript& transcript) override { WriteTextFooter(transcript, out_); }

  private:
    std::ostream& out_;
};

// Writes the JSON document at the end.
class JsonSink : public TranscriptSink {
  public:
    explicit JsonSink(std::ostream& out) : out_(out) {}
    void End(const Transcript& transcript) override { WriteJson(transcript, out_); }

  private:
    std::ostream& out_;
};

}  // namespace termsim
