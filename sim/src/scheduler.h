// Terminal time at work: the events scheduled for later instants, the
// starvation watch over stretches without input, the program's own input
// source, and HostDelay, which in real time waits in poll() and in virtual
// time lets the clock jump over a waiting module's passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "clock.h"
#include "input_queues.h"
#include "serial_line.h"
#include "termcmd/sim/events.h"

namespace termcmd::sim {

class Scheduler {
  public:
    using Apply = std::function<void(const Event&)>;

    // `apply` makes an event take effect; it is called for each event as
    // it falls due.
    Scheduler(Clock& clock, SerialLines& lines, const InputQueues& queues, unsigned delayUnitMs,
              uint64_t starvationMs, Apply apply);

    // An event due now or earlier takes effect at once; later ones wait,
    // and equal instants keep the order they were scheduled in.
    void schedule(uint64_t dueMs, Event event);
    void releaseDue();
    size_t size() const { return events_.size(); }
    // An instant the program wants to look at the terminal (see
    // Terminal::wakeAt); passed ones are dropped as the clock reaches them.
    void wakeAt(uint64_t ms) {
        if (ms > clock_.nowMs()) wakes_.insert(ms);
    }

    // Input came: a key, packet or serial byte queued, a variable or counter
    // changed. It wakes a real-time wait; it starts no new stretch.
    void inputArrived() { ++inputChanges_; }
    // The module took input: the stretch without input starts anew.
    void inputTaken() {
        lastInputMs_ = clock_.nowMs();
        ++inputChanges_;
    }
    // A variable or counter that input changed waits for the module to read
    // it; reading it is taking input. The module's own write makes it its own.
    void variableCame(uint16_t number) { freshVariables_.insert(number); }
    void variableRead(uint16_t number);
    void variableWritten(uint16_t number) { freshVariables_.erase(number); }
    void counterCame(int counter) { freshCounters_.insert(counter); }
    void counterRead(int counter);
    void counterWritten(int counter) { freshCounters_.erase(counter); }

    // A key, scanner or serial poll of the module: `found` says whether it
    // had input to give. Polls that all found nothing before a HostDelay(0)
    // mean the module is waiting for input.
    void inputPolled(bool found);
    // A service call or memory access of the module other than HostDelay:
    // `looksOnly` when it only looked and changed nothing (a poll that found
    // nothing, a clock, variable or counter read), `readsClock` for a clock
    // read, `digest` what was asked and answered.
    void noteCall(bool looksOnly, bool readsClock, uint64_t digest);
    // Whether the present pass's digest will be compared: it has only
    // looked so far, on the virtual clock, where a repeated pass is jumped.
    bool wantsDigest() const { return pass_.looksOnly && clock_.isVirtual(); }
    // The program is about to call the module's entry.
    void markEntry();
    // A delay begins: true when the module is starved (see terminal.h),
    // and the next stretch starts.
    bool starvedAtDelay();
    // The pass that the delay about to begin ends is one of a waiting
    // module: its polls all found nothing, its other calls only looked, and
    // no input came since it began.
    bool passWaits() const {
        return polls_ == Polls::AllEmpty && pass_.looksOnly && inputChanges_ == changesAtPassStart_;
    }

    // The program's own input: `onReadable` is called whenever `fd` is
    // readable; fd -1 removes the source.
    void setInputSource(int fd, std::function<void()> onReadable, bool bringsInput = true);
    void pumpInput();

    // HostDelay(units). Virtual time moves on at once, by more than the
    // delay when the module is waiting (see terminal.h); in real time the
    // delay sleeps. A HostDelay(0) of a waiting module returns when new input
    // arrives or the clock's texts change; any other returns as soon as
    // input is pending or one unit has passed.
    void delay(uint16_t units);

    // Takes the bytes waiting on every live line (pty, device) into its
    // port's receive buffer, and tries again to open a device that hung up:
    // at every service call and all through every real wait, so that a
    // sender faster than the module reads loses nothing in the kernel. A
    // terminal without a live line pays one test for it.
    void drainLines() {
        if (liveLines_) drainLiveLines();
    }

  private:
    using SteadyClock = std::chrono::steady_clock;
    // What ends a real wait before its span has passed.
    enum class Wake { Never, OnPendingInput, OnNewInput };
    // The key, scanner and serial polls since the last delay or entry.
    enum class Polls { None, AllEmpty, SomeFound };

    // The calls between two delays; `waiting` when they were polls that
    // found nothing and other calls that only looked.
    struct Pass {
        uint64_t digest = 0;
        bool looksOnly = true;
        bool readsClock = false;
        bool waiting = false;
        uint16_t units = 0;  // of the delay that ended it
    };

    void realWait(SteadyClock::duration span, Wake wake);
    bool liveLine() const;
    uint64_t virtualSpan(uint16_t units, bool waiting);
    bool inputWaitingNow() const;
    void flushLines();
    void drainLiveLines();
    // How long a real wait may sleep before a hung-up device is tried again.
    SteadyClock::duration untilRetry(SteadyClock::duration wait) const;
    bool hasInputSource() const { return inputFd_ >= 0 && onReadable_ != nullptr; }

    Clock& clock_;
    SerialLines& lines_;
    bool liveLines_ = lines_[0]->live() || lines_[1]->live();
    const InputQueues& queues_;
    unsigned delayUnitMs_;
    uint64_t starvationMs_;
    Apply apply_;
    std::multimap<uint64_t, Event> events_;
    std::set<uint64_t> wakes_;
    uint64_t lastInputMs_ = 0;   // the start of the present stretch without input
    uint64_t inputChanges_ = 0;  // inputs taken or posted so far
    Polls polls_ = Polls::None;
    uint64_t changesAtEmptyPoll_ = 0;  // inputChanges_ when the first poll found nothing
    std::set<uint16_t> freshVariables_;
    std::set<int> freshCounters_;
    Pass pass_, lastPass_;
    uint64_t changesAtPassStart_ = 0;  // inputChanges_ when the present pass began
    int inputFd_ = -1;
    std::function<void()> onReadable_;
    bool sourceBringsInput_ = true;
};

}  // namespace termcmd::sim
