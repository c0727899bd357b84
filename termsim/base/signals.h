// Signals caught for a run, so that it can end at a point of its own
// choosing: the devices' settings given back, the variables saved and the
// transcript completed, which a signal's default action would cut short.
#pragma once

#include <csignal>
#include <initializer_list>
#include <vector>

namespace termsim {

// While it lives, each signal of the list is caught: its number is stored
// in a flag that costs one load to check, and written as one byte to a
// pipe that a wait in poll() wakes on. One catcher at a time; the signals'
// earlier handlers come back when it goes.
//
// A signal that ends a run interrupts the call it comes in (a write to a
// full pipe, the open of a named pipe that no one writes, a read): the call
// fails with EINTR rather than going on, so that the run hears it. Only
// SIGWINCH, which ends nothing, lets the call go on. SIGPIPE among the
// signals makes a reader that leaves end the run as a signal does, the
// write failing with EPIPE.
class SignalCatcher {
  public:
    explicit SignalCatcher(std::initializer_list<int> signals);
    ~SignalCatcher();
    SignalCatcher(const SignalCatcher&) = delete;
    SignalCatcher& operator=(const SignalCatcher&) = delete;

    // The number of the latest signal caught, 0 before the first (and
    // still the last one's after the catcher has gone).
    static const volatile std::sig_atomic_t& caught();
    // The pipe's end to wait on; -1 when no pipe could be made or no
    // catcher lives.
    static int pipeFd();
    int fd() const { return pipeFd(); }
    // The next signal's number from the pipe, or 0 when the pipe is empty.
    int Next();

  private:
    struct Previous {
        int signal;
        struct sigaction action;
    };
    std::vector<Previous> previous_;
};

// The exit status of a run that timed out: its --timeout passed, or a
// "when" of its events file waited in vain.
inline constexpr int kTimedOutStatus = 124;

// The wall time a run may take (--timeout): once it has passed, SIGALRM
// comes, which a SignalCatcher that catches it hears as any signal, and
// the run ends as timed out. 0 seconds: no limit. The timer stops when the
// limit goes.
class WallClockLimit {
  public:
    explicit WallClockLimit(double seconds);
    ~WallClockLimit();
    WallClockLimit(const WallClockLimit&) = delete;
    WallClockLimit& operator=(const WallClockLimit&) = delete;

  private:
    bool armed_ = false;
};

// The exit status of a program that a caught signal stopped before its
// run began (an input that a signal cut short): 128 plus its number
// (kTimedOutStatus for the SIGALRM of a WallClockLimit), or `otherwise`
// when no signal came.
int StatusAfterSignal(int otherwise);

}  // namespace termsim
