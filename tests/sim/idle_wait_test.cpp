// A module waiting for input. On the real clock the HostDelay(0) after polls
// that found nothing sleeps until new input comes or the clock texts change,
// so a key wait wakes about once a second and uses next to no CPU time, and
// with nothing that could bring input the wait is reported starved. On the
// virtual clock the waiting module's repeated passes are jumped over, and it
// sees what it would see step by step.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim_support.h"

namespace termcmd::sim::test {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

TerminalConfig RealTime(unsigned unitMs = 10) {
    TerminalConfig config;
    config.clock.kind = ClockKind::Real;
    config.delayUnitMs = unitMs;
    return config;
}

uint16_t ReadScanner(Terminal& terminal) {
    uint8_t packet[HOST_SCANNER_PACKET_MAX + 3] = {};
    Registers r = In(HOST_READ_SCANNER);
    r.es_bx = packet;
    r.cx = sizeof packet;
    return Serve(terminal, HOST_READ_SCANNER, r).ax;
}

Registers SerialTransfer(Terminal& terminal, HostService service, int port, char* data,
                         uint16_t count) {
    Registers r = In(service, uint8_t(port));
    r.bx = count;
    r.dx_cx = data;
    return Serve(terminal, service, r);
}

std::string TimeText(Terminal& terminal) {
    char text[16] = {};
    Registers r = In(HOST_GET_TIME, HOST_TIME_24_HOUR);
    r.es_bx = text;
    Serve(terminal, HOST_GET_TIME, r);
    return text;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// The module's key wait: polls, then HostDelay(0), until `span` has passed.
// The polls of each pass come from `poll`; gives the passes made.
template <typename Poll>
int WaitPasses(Terminal& terminal, Steady::duration span, Poll poll) {
    const auto end = Steady::now() + span;
    int passes = 0;
    while (Steady::now() < end) {
        poll();
        Delay(terminal, 0);
        ++passes;
    }
    return passes;
}

TEST(SimIdleWait, AKeyWaitWakesOnlyWhenTheClockTextChanges) {
    Terminal terminal(RealTime());
    std::vector<std::string> seen;
    const double cpuBefore = ThreadCpuMs();
    int passes = WaitPasses(terminal, milliseconds(2500), [&] {
        EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
        EXPECT_EQ(ReadScanner(terminal), HOST_STATUS_NOT_READY);
        seen.push_back(TimeText(terminal));
    });
    const double cpuMs = ThreadCpuMs() - cpuBefore;
    // 2.5 s hold two or three whole seconds; a wait by units would make 250 passes.
    EXPECT_GE(passes, 2);
    EXPECT_LE(passes, 4);
    int stale = 0;  // wake-ups that found the clock text they had already seen
    for (size_t i = 2; i < seen.size(); ++i)
        stale += seen[i] == seen[i - 1];
    EXPECT_EQ(stale, 0);
    EXPECT_LT(cpuMs, 25.0);  // 1% of the 2.5 s
}

TEST(SimIdleWait, NewInputEndsTheWaitAtOnce) {
    Terminal terminal(RealTime());
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    terminal.setInputSource(pipeFds[0], [&] {
        char c;
        if (read(pipeFds[0], &c, 1) == 1) terminal.pushKey(uint16_t(c));
    });
    struct Case {
        const char* what;
        bool fromProgram;  // the program's input fd, else an event scheduled
    };
    for (const Case& c : {Case{"the program's input", true}, Case{"a scheduled key", false}}) {
        SCOPED_TRACE(c.what);
        terminal.markEntry();  // the last case's key was found with no delay since
        std::atomic<Steady::rep> sentAt{0};
        std::thread writer;
        if (c.fromProgram) {
            writer = std::thread([&] {
                std::this_thread::sleep_for(milliseconds(300));
                sentAt = Steady::now().time_since_epoch().count();
                EXPECT_EQ(write(pipeFds[1], "k", 1), 1);
            });
        } else {
            sentAt = (Steady::now() + milliseconds(300)).time_since_epoch().count();
            terminal.schedule(terminal.nowMs() + 300, KeyEvent{'k'});
        }
        EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
        int passes = 0;
        uint16_t key = 0;
        while (GetKey(terminal, &key) != HOST_STATUS_OK && passes < 10) {
            Delay(terminal, 0);
            ++passes;
        }
        auto late = Steady::now() - Steady::time_point(Steady::duration(sentAt.load()));
        if (writer.joinable()) writer.join();
        EXPECT_EQ(key, 'k');
        EXPECT_LE(passes, 2);  // the key's wake-up, and a whole second's that fell before it
        EXPECT_LT(std::chrono::duration_cast<milliseconds>(late).count(), 100);
    }
    terminal.setInputSource(-1, nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// Input that waits unread ends no wait: a packet where only keys are read,
// the echo of a loopback line, bytes a line's peer sent (taken in by the
// first wait, which they end as they are new).
TEST(SimIdleWait, InputNobodyReadsKeepsNoWaitAwake) {
    enum class Unread { Packet, LoopbackEcho, PeerBytes };
    for (Unread unread : {Unread::Packet, Unread::LoopbackEcho, Unread::PeerBytes}) {
        SCOPED_TRACE(int(unread));
        TerminalConfig config = RealTime();
        if (unread == Unread::LoopbackEcho) config.serial[0].kind = SerialKind::Loopback;
        if (unread == Unread::PeerBytes) config.serial[0].kind = SerialKind::Pty;
        Terminal terminal(config);
        int peer = -1;
        char echo[] = "E";
        if (unread == Unread::Packet) terminal.pushScan(0, 0, "1234");
        if (unread == Unread::LoopbackEcho) {
            EXPECT_EQ(SerialTransfer(terminal, HOST_SERIAL_WRITE, 1, echo, 1).ax, HOST_STATUS_OK);
        }
        if (unread == Unread::PeerBytes) {
            peer = open(terminal.ptyPath(1).c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(peer, 0);
            termios tio{};
            tcgetattr(peer, &tio);
            cfmakeraw(&tio);
            tcsetattr(peer, TCSANOW, &tio);
            ASSERT_EQ(write(peer, "E", 1), 1);
        }
        const double cpuBefore = ThreadCpuMs();
        int passes = WaitPasses(terminal, milliseconds(2000),
                                [&] { EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY); });
        EXPECT_LE(passes, unread == Unread::PeerBytes ? 4 : 3);
        EXPECT_LT(ThreadCpuMs() - cpuBefore, 20.0);  // 1% of the 2 s
        if (unread == Unread::Packet) {
            EXPECT_EQ(ReadScanner(terminal), HOST_STATUS_OK);
        } else {
            char byte = 0;
            EXPECT_EQ(SerialTransfer(terminal, HOST_SERIAL_READ, 1, &byte, 1).ax, HOST_STATUS_OK);
            EXPECT_EQ(byte, 'E');
        }
        if (peer >= 0) close(peer);
    }
}

// A HostDelay(0) that is no key wait (after a drained packet, or with no
// empty poll since the module's entry) waits one unit, or nothing while
// input is pending.
TEST(SimIdleWait, OtherZeroDelaysWaitOneUnitAtMost) {
    enum class Before { DrainedPacket, EntryAfterEmptyPoll, NoPoll };
    for (Before before : {Before::DrainedPacket, Before::EntryAfterEmptyPoll, Before::NoPoll}) {
        SCOPED_TRACE(int(before));
        Terminal terminal(RealTime(30));
        for (int i = 0; i < 3; ++i) {
            if (before == Before::DrainedPacket) {
                terminal.pushScan(0, 0, "9");
                EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
                EXPECT_EQ(ReadScanner(terminal), HOST_STATUS_OK);
            } else if (before == Before::EntryAfterEmptyPoll) {
                EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
                terminal.markEntry();
            }
            auto start = Steady::now();
            Delay(terminal, 0);
            auto waited = Steady::now() - start;
            EXPECT_GE(waited, milliseconds(30));
            EXPECT_LT(waited, milliseconds(300));
        }
        terminal.pushScan(0, 0, "9");
        EXPECT_EQ(ReadScanner(terminal), HOST_STATUS_OK);
        terminal.pushKey(13);
        auto start = Steady::now();
        Delay(terminal, 0);
        EXPECT_LT(Steady::now() - start, milliseconds(30));
    }
}

TEST(SimIdleWait, ARealTimeWaitWithNothingToComeIsStarved) {
    struct Watch : TerminalObserver {
        std::vector<uint64_t> at;
        void onStarved(Terminal& terminal) override { at.push_back(terminal.nowMs()); }
    };
    enum class Source { None, Event, WakeOnly, Input };
    for (Source source : {Source::None, Source::Event, Source::WakeOnly, Source::Input}) {
        SCOPED_TRACE(int(source));
        TerminalConfig config = RealTime();
        config.starvationMs = 1200;
        Terminal terminal(config);
        Watch watch;
        terminal.addObserver(&watch);
        if (source == Source::Event) terminal.schedule(60000, KeyEvent{13});
        // A pipe nobody writes to: the program's keyboard, or only the
        // wake-up of its signal handler.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        if (source == Source::WakeOnly || source == Source::Input)
            terminal.setInputSource(
                pipeFds[0], [] {}, source == Source::Input);
        const bool inputToCome = source == Source::Event || source == Source::Input;
        const double cpuBefore = ThreadCpuMs();
        WaitPasses(terminal, milliseconds(2600),
                   [&] { EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY); });
        EXPECT_LT(ThreadCpuMs() - cpuBefore, 26.0);  // 1% of the 2.6 s
        if (inputToCome) {
            EXPECT_TRUE(watch.at.empty());
        } else {
            ASSERT_EQ(watch.at.size(), 1u);
            EXPECT_GE(watch.at[0], 1200u);
            EXPECT_LT(watch.at[0], 2600u);
        }
        terminal.setInputSource(-1, nullptr);
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
}

/// The virtual clock ///

// A module's wait, pass by pass: polls the keyboard and the scanner, reads
// variable 1 when asked to, reads the clock when it has a time-out, then
// delays `units`. It ends on a key, on variable 1 no longer empty, or once
// the clock's seconds have moved on by more than the time-out.
struct WaitLoop {
    uint16_t units;
    bool readsVariable;
    int timeoutS;  // 0: none, and no clock reads
};

struct WaitSeen {
    uint64_t endMs = 0;
    uint16_t key = 0;
    std::string variable;
    std::vector<std::pair<uint64_t, std::string>> clockTexts;  // each new text and when
    uint64_t calls = 0;
};

int Seconds(const std::string& time) {  // "HH:MM:SS" or "HHMMSS"
    std::string digits;
    for (char c : time)
        if (c >= '0' && c <= '9') digits += c;
    return std::stoi(digits.substr(0, 2)) * 3600 + std::stoi(digits.substr(2, 2)) * 60 +
           std::stoi(digits.substr(4, 2));
}

WaitSeen RunWait(Terminal& terminal, const WaitLoop& loop) {
    WaitSeen seen;
    int start = loop.timeoutS ? Seconds(TimeText(terminal)) : 0;
    for (;;) {
        if (GetKey(terminal, &seen.key) == HOST_STATUS_OK) break;
        EXPECT_EQ(ReadScanner(terminal), HOST_STATUS_NOT_READY);
        if (loop.readsVariable) {
            char text[HOST_VARIABLE_TEXT_MAX + 1] = {};
            Registers r = In(HOST_GET_VARIABLE, 1);
            r.es_bx = text;
            Serve(terminal, HOST_GET_VARIABLE, r);
            seen.variable = text;
            if (!seen.variable.empty()) break;
        }
        if (loop.timeoutS) {
            std::string time = TimeText(terminal);
            if (seen.clockTexts.empty() || seen.clockTexts.back().second != time)
                seen.clockTexts.emplace_back(terminal.nowMs(), time);
            if (Seconds(time) - start > loop.timeoutS) break;
        }
        Delay(terminal, loop.units);
    }
    seen.endMs = terminal.nowMs();
    seen.calls = terminal.serviceCalls();
    return seen;
}

// A program's input source stops the clock from jumping (input could come
// at any moment), so a terminal with one never written steps unit by unit.
TEST(SimVirtualWait, TheClockJumpsOverAWaitAndTheModuleSeesWhatSteppingShowsIt) {
    struct Case {
        const char* what;
        WaitLoop loop;
        uint64_t dueMs;  // of the event; 0: none
        Event event;
    } cases[] = {
        {"a key wait that times out", {0, false, 5}, 0, KeyEvent{0}},
        {"a variable wait ended by an event", {5, true, 200}, 125007, VariableSetEvent{1, "go"}},
        {"an error box ended by a key", {0, false, 0}, 600003, KeyEvent{13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalConfig config;
        config.starvationMs = 0;
        Terminal jumping(config), stepping(config);
        int never[2];
        ASSERT_EQ(pipe(never), 0);
        stepping.setInputSource(never[0], [] {});
        for (Terminal* t : {&jumping, &stepping})
            if (c.dueMs) t->schedule(c.dueMs, c.event);
        WaitSeen jumped = RunWait(jumping, c.loop), stepped = RunWait(stepping, c.loop);
        stepping.setInputSource(-1, nullptr);
        close(never[0]);
        close(never[1]);
        EXPECT_EQ(jumped.endMs, stepped.endMs);
        EXPECT_GE(jumped.endMs, c.dueMs);
        EXPECT_EQ(jumped.key, stepped.key);
        EXPECT_EQ(jumped.variable, stepped.variable);
        EXPECT_EQ(jumped.clockTexts, stepped.clockTexts);
        EXPECT_LT(jumped.calls * 5, stepped.calls);
    }
}

// The wait reads variable 1 and counter 3 in every pass: finding there what
// input changed is input taken, and starts a new stretch; what the program
// set itself (a script's @set) is not, nor what the module wrote over it.
TEST(SimVirtualWait, ReadingWhatInputChangedIsInputTaken) {
    struct Watch : TerminalObserver {
        std::vector<uint64_t> at;
        void onStarved(Terminal& terminal) override { at.push_back(terminal.nowMs()); }
    };
    struct Case {
        const char* what;
        void (*change)(Terminal&);
        uint64_t starvedAt;
    } cases[] = {
        {"a variable posted",
         [](Terminal& t) {
             t.post(VariableSetEvent{1, "x"});
         },
         1500},
        {"a counter stepped", [](Terminal& t) { t.stepCounter(3); }, 1500},
        {"the program's own setting", [](Terminal& t) { t.setVariable(1, "x"); }, 1000},
        {"the program's own reset", [](Terminal& t) { t.resetVariable(1); }, 1000},
        {"a variable posted and then written by the module",
         [](Terminal& t) {
             t.post(VariableSetEvent{1, "x"});
             char text[] = "mine";
             Registers r = In(HOST_PUT_VARIABLE, 1);
             r.es_bx = text;
             EXPECT_EQ(Serve(t, HOST_PUT_VARIABLE, r).ax, HOST_STATUS_OK);
         },
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalConfig config;
        config.starvationMs = 1000;
        Terminal terminal(config);
        Watch watch;
        terminal.addObserver(&watch);
        Delay(terminal, 50);
        c.change(terminal);
        while (terminal.nowMs() < 1800) {
            EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
            char text[HOST_VARIABLE_TEXT_MAX + 1] = {};
            Registers r = In(HOST_GET_VARIABLE, 1);
            r.es_bx = text;
            Serve(terminal, HOST_GET_VARIABLE, r);
            Serve(terminal, HOST_READ_COUNTER, In(HOST_READ_COUNTER, 3));
            Delay(terminal, 0);
        }
        EXPECT_EQ(watch.at, (std::vector<uint64_t>{c.starvedAt}));
    }
}

}  // namespace
}  // namespace termcmd::sim::test
