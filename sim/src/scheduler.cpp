#include "scheduler.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "termcmd/sim/host_rules.h"

namespace termcmd::sim {
namespace {

// The real clock's texts change at each whole second of the PC's clock:
// the span until just after the next one.
std::chrono::steady_clock::duration UntilClockTextChanges() {
    using namespace std::chrono;
    const auto intoSecond = system_clock::now().time_since_epoch() % seconds(1);
    return duration_cast<steady_clock::duration>(seconds(1) - intoSecond + milliseconds(1));
}

}  // namespace

Scheduler::Scheduler(Clock& clock, SerialLines& lines, const InputQueues& queues,
                     unsigned delayUnitMs, uint64_t starvationMs, Apply apply)
    : clock_(clock),
      lines_(lines),
      queues_(queues),
      delayUnitMs_(delayUnitMs),
      starvationMs_(starvationMs),
      apply_(std::move(apply)) {}

void Scheduler::schedule(uint64_t dueMs, Event event) {
    if (dueMs <= clock_.nowMs()) {
        apply_(event);
        lastInputMs_ = clock_.nowMs();
    } else {
        events_.emplace(dueMs, std::move(event));
    }
}

// An event released, at once or when due, starts the stretch without input:
// until the last one, events still to come hold the watch off.
void Scheduler::releaseDue() {
    while (!events_.empty() && events_.begin()->first <= clock_.nowMs()) {
        Event event = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        apply_(event);
        lastInputMs_ = clock_.nowMs();
    }
    // A wake that passes starts the stretch as a released event does.
    while (!wakes_.empty() && *wakes_.begin() <= clock_.nowMs()) {
        wakes_.erase(wakes_.begin());
        lastInputMs_ = clock_.nowMs();
    }
}

void Scheduler::variableRead(uint16_t number) {
    if (freshVariables_.erase(number) > 0) inputTaken();
}

void Scheduler::counterRead(int counter) {
    if (freshCounters_.erase(counter) > 0) inputTaken();
}

void Scheduler::inputPolled(bool found) {
    if (found) {
        polls_ = Polls::SomeFound;
    } else if (polls_ == Polls::None) {
        polls_ = Polls::AllEmpty;
        changesAtEmptyPoll_ = inputChanges_;
    }
}

void Scheduler::noteCall(bool looksOnly, bool readsClock, uint64_t digest) {
    pass_.looksOnly = pass_.looksOnly && looksOnly;
    pass_.readsClock = pass_.readsClock || readsClock;
    pass_.digest = (pass_.digest ^ digest) * 0x100000001B3u;
}

// An entry is no input: the stretch goes on, but the passes start afresh.
void Scheduler::markEntry() {
    polls_ = Polls::None;
    pass_ = Pass{};
    lastPass_ = Pass{};
    changesAtPassStart_ = inputChanges_;
}

// A pty or device line whose peer may send at any moment.
bool Scheduler::liveLine() const {
    for (const auto& l : lines_)
        if (l->hasLine() && !l->gone()) return true;
    return false;
}

// A module that keeps waiting for input with nothing left to come would
// wait for ever. Events still scheduled count as input to come; in real
// time so do the program's input source and a live line. So does an instant
// the program waits for: it may bring input then.
bool Scheduler::starvedAtDelay() {
    if (starvationMs_ == 0) return false;
    const uint64_t now = clock_.nowMs();
    if (!events_.empty() || !wakes_.empty() ||
        (!clock_.isVirtual() && ((hasInputSource() && sourceBringsInput_) || liveLine())))
        lastInputMs_ = now;
    if (now - lastInputMs_ < starvationMs_) return false;
    lastInputMs_ = now;
    return true;
}

void Scheduler::setInputSource(int fd, std::function<void()> onReadable, bool bringsInput) {
    inputFd_ = fd;
    onReadable_ = fd >= 0 ? std::move(onReadable) : nullptr;
    sourceBringsInput_ = bringsInput;
}

void Scheduler::pumpInput() {
    if (!hasInputSource()) return;
    pollfd p{inputFd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) onReadable_();
}

void Scheduler::flushLines() {
    for (auto& l : lines_)
        l->flush();
}

// Bytes stored from a line count as new input, as posted input does, so a
// wait for new input ends for them; they reset no stretch without input.
void Scheduler::drainLiveLines() {
    pollfd fds[2];
    SerialLine* polled[2];
    nfds_t count = 0;
    for (const auto& l : lines_) {
        l->retry();
        if (l->watchFd() >= 0) {
            fds[count] = {l->watchFd(), POLLIN, 0};
            polled[count++] = l.get();
        }
    }
    if (count == 0 || poll(fds, count, 0) <= 0) return;
    for (nfds_t i = 0; i < count; ++i)
        if (fds[i].revents != 0 && polled[i]->take(fds[i].revents)) ++inputChanges_;
}

Scheduler::SteadyClock::duration Scheduler::untilRetry(SteadyClock::duration wait) const {
    for (const auto& l : lines_)
        if (l->awaitsReturn())
            wait = std::min(
                wait, std::max(SteadyClock::duration::zero(), l->nextRetry() - SteadyClock::now()));
    return wait;
}

// Input that a poll would find at once (scheduled events not counted).
bool Scheduler::inputWaitingNow() const {
    if (!queues_.empty()) return true;
    for (const auto& l : lines_)
        if (l->queued() > 0) return true;
    return false;
}

void Scheduler::delay(uint16_t units) {
    const bool waitingForInput = polls_ == Polls::AllEmpty;
    polls_ = Polls::None;
    if (clock_.isVirtual()) {
        clock_.advance(virtualSpan(units, waitingForInput));
        releaseDue();
        flushLines();
        pumpInput();
        changesAtPassStart_ = inputChanges_;
        return;
    }
    auto unit = std::chrono::milliseconds(delayUnitMs_);
    if (units == 0 && waitingForInput) {
        realWait(UntilClockTextChanges(), Wake::OnNewInput);
    } else if (units == 0) {
        releaseDue();
        if (!queues_.empty()) return;
        realWait(unit, Wake::OnPendingInput);
    } else {
        realWait(unit * units, Wake::Never);
    }
}

// A waiting module repeats one pass: the same calls, the same answers, the
// same delay. While nothing it could see changes, each further pass would
// see and do the same, so the clock jumps over them to the first instant of
// the delay's own steps at or after the next change: the next event due,
// the next whole second when the pass reads the clock (its texts change
// there; the hundredths a time read also gives are not waited for), the
// moment the module would be starved. The module's time-outs count clock
// seconds, not delays, so it ends them at the same instants as it would
// step by step. Input that could come at any moment (the program's source,
// a live line, output still to go out on a line) allows no jump.
uint64_t Scheduler::virtualSpan(uint16_t units, bool waiting) {
    const uint64_t step = VirtualDelayMs(units, delayUnitMs_);
    Pass done = pass_;
    done.units = units;
    done.waiting = waiting && done.looksOnly && inputChanges_ == changesAtPassStart_;
    const bool repeats = done.waiting && lastPass_.waiting && done.units == lastPass_.units &&
                         done.digest == lastPass_.digest && done.readsClock == lastPass_.readsClock;
    lastPass_ = done;
    pass_ = Pass{};
    if (!repeats || hasInputSource() || liveLine()) return step;
    for (const auto& l : lines_)
        if (l->outputPending()) return step;
    const uint64_t now = clock_.nowMs();
    uint64_t next = UINT64_MAX;
    if (!events_.empty()) next = events_.begin()->first;
    if (!wakes_.empty()) next = std::min(next, *wakes_.begin());
    if (done.readsClock) next = std::min(next, (now / 1000 + 1) * 1000);
    if (starvationMs_ != 0 && events_.empty() && wakes_.empty())
        next = std::min(next, lastInputMs_ + starvationMs_);
    if (next == UINT64_MAX || next <= now + step) return step;
    return (next - now + step - 1) / step * step;
}

// Sleeps in poll() on the program's input fd and the serial lines until the
// span has passed, or until input is pending (OnPendingInput), or until input
// came that was not there when the module's polls found nothing
// (OnNewInput: input waiting unread since then does not count). Bytes that
// reach a live line are taken in whatever ends the wait, so that the kernel
// never holds them and a line with unread input keeps no poll awake.
void Scheduler::realWait(SteadyClock::duration span, Wake wake) {
    const auto deadline = SteadyClock::now() + span;
    for (;;) {
        releaseDue();
        flushLines();
        drainLines();
        if (wake == Wake::OnPendingInput && inputWaitingNow()) return;
        if (wake == Wake::OnNewInput && inputChanges_ != changesAtEmptyPoll_) return;
        auto left = deadline - SteadyClock::now();
        if (left <= SteadyClock::duration::zero()) return;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(untilRetry(left));
        uint64_t due = events_.empty() ? UINT64_MAX : events_.begin()->first;
        if (!wakes_.empty()) due = std::min(due, *wakes_.begin());
        if (due != UINT64_MAX) {
            uint64_t at = clock_.nowMs();
            wait = std::min(wait, std::chrono::milliseconds(due > at ? due - at : 0));
        }
        std::vector<pollfd> fds;
        if (hasInputSource()) fds.push_back({inputFd_, POLLIN, 0});
        for (const auto& l : lines_) {
            short events = short((l->watchFd() >= 0 ? POLLIN : 0) |
                                 (l->hasLine() && !l->gone() && l->outputPending() ? POLLOUT : 0));
            if (events != 0) fds.push_back({l->fd(), events, 0});
        }
        // The lines are read by the drain at the top of the loop.
        int ready = poll(fds.data(), fds.size(), int(wait.count()));
        if (ready > 0 && hasInputSource() && (fds[0].revents & (POLLIN | POLLHUP))) onReadable_();
    }
}

}  // namespace termcmd::sim
