// A module waiting for input on the real clock: the HostDelay(0) after polls
// that found nothing sleeps until new input comes or the clock texts change,
// so a key wait wakes about once a second and uses next to no CPU time.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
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

}  // namespace
}  // namespace termcmd::sim::test
