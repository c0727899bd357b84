// How a run ended: the tally of its expectations, its exit status and the
// names its outcomes go by in both transcript forms.
#include "base/signals.h"
#include "transcript/transcript.h"

namespace termsim {

// Steps of other kinds leave the tally alone. A held expectation only raises a count, while a
// failed one goes whole into failures, so its expected and actual bytes stay at hand.
void Transcript::Count(const TranscriptStep& step) {
    if (step.kind != TranscriptStep::Kind::Expectation) return;
    if (step.held)
        ++held;
    else
        failures.push_back(step);
}

// Interrupted follows the shell's convention of 128 plus the signal, so SIGINT (2) gives 130. A
// status not named here, such as LoopGuard or LineFailed, falls through to 1.
int Transcript::ExitStatus() const {
    if (outcome.status == Outcome::Status::SaveFailed ||
        outcome.status == Outcome::Status::PrintFailed)
        return 2;
    if (outcome.status == Outcome::Status::Interrupted) return 128 + outcome.signal;
    if (outcome.status == Outcome::Status::TimedOut) return kTimedOutStatus;
    return outcome.status == Outcome::Status::Passed ? 0 : 1;
}

// These words go into both the text footer and the JSON status member, so a changed word changes
// both forms.
const char* StatusName(Outcome::Status status) {
    switch (status) {
        case Outcome::Status::Passed:
            return "passed";
        case Outcome::Status::ExpectationFailed:
            return "failed";
        case Outcome::Status::WaitingForInput:
            return "waiting for input";
        case Outcome::Status::LoopGuard:
            return "loop guard";
        case Outcome::Status::Stopped:
            return "stopped";
        case Outcome::Status::SaveFailed:
            return "failed to save";
        case Outcome::Status::LineFailed:
            return "serial line failed";
        case Outcome::Status::PrintFailed:
            return "failed to print";
        case Outcome::Status::Interrupted:
            return "interrupted";
        case Outcome::Status::TimedOut:
            return "timed out";
    }
    return "";
}

}  // namespace termsim
