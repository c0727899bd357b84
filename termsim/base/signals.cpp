/*
 * Turns signals into a flag and a byte in a pipe, and sets the timer whose SIGALRM limits a run's
 * time. The handler feeds both; callers check the flag, or wait on the pipe and take numbers from
 * it with Next. Flag and pipe are shared by the whole process, so catchers must not overlap.
 */
#include "base/signals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace termsim {
namespace {

volatile std::sig_atomic_t gCaught = 0;
int gPipe[2] = {-1, -1};

void OnSignal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    int saved = errno;
    gCaught = signal;
    unsigned char byte = static_cast<unsigned char>(signal);
    if (write(gPipe[1], &byte, 1) < 0) {
        // A full pipe already holds enough news.
    }
    errno = saved;
}

}  // namespace

SignalCatcher::SignalCatcher(std::initializer_list<int> signals) {
    gCaught = 0;
    // The pipe is made before a handler is installed; being non-blocking, it cannot hold the
    // handler up.
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : signals) {
        action.sa_flags = signal == SIGWINCH ? SA_RESTART : 0;
        Previous old{signal, {}};
        if (sigaction(signal, &action, &old.action) == 0) previous_.push_back(old);
    }
}

SignalCatcher::~SignalCatcher() {
    // The old handlers go back first, so that OnSignal does not write to a closed pipe.
    for (const Previous& old : previous_)
        sigaction(old.signal, &old.action, nullptr);
    for (int& fd : gPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

const volatile std::sig_atomic_t& SignalCatcher::caught() {
    return gCaught;
}

int SignalCatcher::pipeFd() {
    return gPipe[0];
}

int SignalCatcher::Next() {
    unsigned char signal = 0;
    if (gPipe[0] < 0 || read(gPipe[0], &signal, 1) != 1) return 0;
    return signal;
}

WallClockLimit::WallClockLimit(double seconds) {
    if (seconds <= 0) return;
    itimerval timer{};
    double whole = std::floor(seconds);
    timer.it_value.tv_sec = time_t(whole);
    timer.it_value.tv_usec = suseconds_t((seconds - whole) * 1e6);
    // A time of zero would disarm the timer: 1e-7 seconds truncates to 0 and 0, so it becomes one
    // microsecond.
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
    armed_ = setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

WallClockLimit::~WallClockLimit() {
    if (!armed_) return;
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
}

int StatusAfterSignal(int otherwise) {
    if (gCaught == SIGALRM) return kTimedOutStatus;
    return gCaught != 0 ? 128 + gCaught : otherwise;
}

}  // namespace termsim
