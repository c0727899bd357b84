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
class SignalCatcher {
  public:
    explicit SignalCatcher(std::initializer_list<int> signals);
    ~SignalCatcher();
    SignalCatcher(const SignalCatcher&) = delete;
    SignalCatcher& operator=(const SignalCatcher&) = delete;

    // The number of the latest signal caught, 0 before the first.
    static const volatile std::sig_atomic_t& caught();
    // The pipe's end to wait on; -1 when no pipe could be made.
    int fd() const;
    // The next signal's number from the pipe, or 0 when the pipe is empty.
    int Next();

  private:
    struct Previous {
        int signal;
        struct sigaction action;
    };
    std::vector<Previous> previous_;
};

}  // namespace termsim
