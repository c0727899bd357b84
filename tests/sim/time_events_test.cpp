// Scheduled input released by virtual time, starvation and real-time
// delays.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "sim_support.h"

namespace termcmd::sim::test {
namespace {

/// Virtual time ///

TEST(SimEvents, ScheduledInputIsReleasedWhenVirtualTimeReachesIt) {
    Terminal terminal({});
    terminal.schedule(500, KeyEvent{13});
    terminal.schedule(200, VariableSetEvent{9, "filled"});
    terminal.schedule(200, CounterStepEvent{100, 1});
    EXPECT_TRUE(terminal.pendingInput());
    EXPECT_EQ(terminal.scheduledEvents(), 3u);
    // A unit is 10 ms here, so 19 units end at 190 ms, just short of the two events due at 200.
    Delay(terminal, 19);
    EXPECT_EQ(terminal.variable(9), "");
    Delay(terminal, 1);  // 200 ms
    EXPECT_EQ(terminal.variable(9), "filled");
    EXPECT_EQ(terminal.counter(100), 1u);
    // The key is due at 500 ms and the clock stands at 200, so the poll still answers 5, the
    // no-key status.
    EXPECT_EQ(GetKey(terminal), 5);
    // 200 ms plus 30 units of 10 ms is exactly 500: an event is released at its instant, not only
    // after it.
    Delay(terminal, 30);
    uint16_t key = 0;
    EXPECT_EQ(GetKey(terminal, &key), 0);
    EXPECT_EQ(key, 13);
    EXPECT_FALSE(terminal.pendingInput());
}

TEST(SimEvents, EventsDueAtOneInstantComeInTheOrderTheyWereScheduled) {
    Terminal terminal({});
    for (uint16_t k = 1; k <= 5; ++k)
        terminal.schedule(100, KeyEvent{k});
    // Scheduled last but due first, so it must come out ahead of the five keys due at 100 ms: due
    // time decides first, then the order of scheduling.
    terminal.schedule(50, KeyEvent{99});
    Delay(terminal, 10);
    std::vector<uint16_t> keys;
    uint16_t key = 0;
    while (GetKey(terminal, &key) == 0)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<uint16_t>{99, 1, 2, 3, 4, 5}));
}

TEST(SimEvents, AnEventScheduledAtOrBeforeNowTakesEffectAtOnce) {
    Terminal terminal({});
    Delay(terminal, 10);
    // The clock is at 100 ms, so 50 has passed; the four bytes are queued by the call itself,
    // without another delay.
    terminal.schedule(50, SerialEvent{2, "late"});
    EXPECT_EQ(terminal.queuedSerial(2), 4u);
    // Counter 50 does not exist. The refusal comes from schedule, not at 900 ms when the event
    // would fall due.
    EXPECT_THROW(terminal.schedule(900, CounterSetEvent{50, 1}), std::invalid_argument);
}

/// Starvation ///

struct StarvationWatch : TerminalObserver {
    std::vector<uint64_t> at;
    bool answerWithCancel = false;
    void onStarved(Terminal& terminal) override {
        at.push_back(terminal.nowMs());
        // The key is queued from inside the callback, so the module's next poll finds it and its
        // wait ends.
        if (answerWithCancel) terminal.pushKey(4);
    }
};

// Polls the keyboard as the error box does, HostGetKey and HostDelay(0),
// for `spanMs` of terminal time at most (the clock may jump over passes).
uint16_t WaitForKey(Terminal& terminal, uint64_t spanMs) {
    const uint64_t end = terminal.nowMs() + spanMs;
    uint16_t key = 0;
    while (terminal.nowMs() < end) {
        if (GetKey(terminal, &key) == 0) return key;
        Delay(terminal, 0);
    }
    // 0 means that no key came within the span, so a test must use key words other than 0.
    return 0;
}

// A virtual-time terminal with a starvation stretch of `stretchMs`, watched.
class SimStarvation : public ::testing::Test {
  protected:
    // Call it once in a test: a second call would destroy the terminal that the first returned
    // reference points to.
    Terminal& Make(uint64_t stretchMs) {
        TerminalConfig config;
        config.starvationMs = stretchMs;
        terminal = std::make_unique<Terminal>(config);
        terminal->addObserver(&watch);
        return *terminal;
    }
    // Declared before the terminal so that it is destroyed after it; the terminal was given its
    // address as an observer.
    StarvationWatch watch;
    std::unique_ptr<Terminal> terminal;
};

TEST_F(SimStarvation, AModulePollingWithNothingLeftIsReportedAfterTheStretch) {
    Terminal& t = Make(1000);
    watch.answerWithCancel = true;
    // The report comes at 1000 ms, the watch answers with key 4, and the wait ends well before its
    // 5000 ms are over.
    EXPECT_EQ(WaitForKey(t, 5000), 4);
    ASSERT_EQ(watch.at.size(), 1u);
    EXPECT_EQ(watch.at[0], 1000u);
}

TEST_F(SimStarvation, RepeatsForEveryFurtherStretchWhileNothingComes) {
    Terminal& t = Make(100);
    WaitForKey(t, 350);
    // A wait of 350 ms has room for three full stretches of 100; the fourth report would come at
    // 400.
    EXPECT_EQ(watch.at, (std::vector<uint64_t>{100, 200, 300}));
}

TEST_F(SimStarvation, ScheduledInputIsNoStarvation) {
    Terminal& t = Make(1000);
    t.schedule(5000, KeyEvent{13});
    // The key lies five stretches ahead, yet nothing is reported, because input that is still
    // scheduled will end the wait.
    EXPECT_EQ(WaitForKey(t, 10000), 13);
    EXPECT_TRUE(watch.at.empty());
    // After the key, a new stretch begins at the next empty poll.
    WaitForKey(t, 1100);
    ASSERT_EQ(watch.at.size(), 1u);
    // The key was taken at 5000 ms, so a new stretch of 1000 cannot run out before 6000. The bound
    // is open above because the stretch starts at the next empty poll, not at the key itself.
    EXPECT_GE(watch.at[0], 6000u);
}

TEST_F(SimStarvation, LongDelaysWithoutPollsAreNoStarvation) {
    Terminal& t = Make(1000);
    // 600,000 ms pass, 600 times the stretch, but the keyboard is polled just once, afterwards;
    // time alone does not make a module starved.
    Delay(t, 60000);
    GetKey(t);
    EXPECT_TRUE(watch.at.empty());
}

TEST_F(SimStarvation, UnreadInputDoesNotHideAWaitThatCanNeverEnd) {
    Terminal& t = Make(1000);
    // The module polls only for keys, so this scan stays queued and must not hold back the report
    // at 1000 ms.
    t.pushScan(0, 0, "never read");
    WaitForKey(t, 1500);
    EXPECT_EQ(watch.at, (std::vector<uint64_t>{1000}));
}

// Neither a new entry nor the program's own setting of a variable is input
// the module took: the stretch goes on.
TEST_F(SimStarvation, AnEntryOrTheProgramsOwnSettingStartsNoNewStretch) {
    Terminal& t = Make(1000);
    Delay(t, 90);  // 900 ms without input
    t.markEntry();
    t.setVariable(1, "set by the program");
    t.resetVariable(2);
    // The wait runs from 900 to 1500 ms. Had one of the three calls begun a new stretch, the
    // report would be due at 1900 and this wait would see none.
    WaitForKey(t, 600);
    EXPECT_EQ(watch.at, (std::vector<uint64_t>{1000}));
}

TEST_F(SimStarvation, ObserversSeeEveryDelayBeforeItPasses) {
    struct DelayWatch : TerminalObserver {
        std::vector<std::pair<uint16_t, uint64_t>> seen;
        void onDelay(Terminal& terminal, uint16_t units) override {
            seen.emplace_back(units, terminal.nowMs());
        }
    } delays;
    Terminal& t = Make(0);
    t.addObserver(&delays);
    Delay(t, 3);
    Delay(t, 0);
    // The first delay is seen at 0, before its 30 ms pass, and the second at 30. A zero delay is
    // reported too, with 0 units.
    EXPECT_EQ(delays.seen, (std::vector<std::pair<uint16_t, uint64_t>>{{3, 0}, {0, 30}}));
}

TEST_F(SimStarvation, ZeroTurnsTheCheckOff) {
    Terminal& t = Make(0);
    WaitForKey(t, 2000);
    EXPECT_TRUE(watch.at.empty());
}

/// Real time ///

TEST(SimRealTime, DelaysSleepTheirUnits) {
    TerminalConfig config;
    config.clock.kind = ClockKind::Real;
    config.delayUnitMs = 5;
    Terminal terminal(config);
    auto start = std::chrono::steady_clock::now();
    Delay(terminal, 10);
    auto slept = std::chrono::steady_clock::now() - start;
    // 10 units of 5 ms give the lower bound of 50 ms; the upper one is wide so that a busy machine
    // does not fail the test.
    EXPECT_GE(slept, std::chrono::milliseconds(50));
    EXPECT_LT(slept, std::chrono::milliseconds(1000));
    EXPECT_GE(terminal.nowMs(), 50u);
}

TEST(SimRealTime, ZeroDelayWakesForTheProgramsInputAndPumpsIt) {
    TerminalConfig config;
    config.clock.kind = ClockKind::Real;
    config.delayUnitMs = 2000;  // a wake-up by time alone would take 2 s
    Terminal terminal(config);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    terminal.setInputSource(pipeFds[0], [&] {
        char c;
        // Reading the byte also empties the pipe, so the descriptor does not stay readable. The
        // byte goes into both halves of the key word, which is what the check below expects.
        if (read(pipeFds[0], &c, 1) == 1) terminal.pushKey(uint16_t(c << 8 | c));
    });
    ASSERT_EQ(write(pipeFds[1], "k", 1), 1);
    auto start = std::chrono::steady_clock::now();
    Delay(terminal, 0);
    // Under 1000 ms the wake-up can only have come from the pipe, since the unit alone would take
    // 2000.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    uint16_t key = 0;
    EXPECT_EQ(GetKey(terminal, &key), 0);
    EXPECT_EQ(key, ('k' << 8 | 'k'));

    // With a key already queued HostDelay(0) does not wait at all.
    terminal.pushKey(13);
    start = std::chrono::steady_clock::now();
    Delay(terminal, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // Detach before closing: the callback refers to pipeFds, and the terminal, declared earlier,
    // outlives that array.
    terminal.setInputSource(-1, nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(SimRealTime, ZeroDelayWakesForBytesOnALiveLine) {
    TerminalConfig config;
    config.clock.kind = ClockKind::Real;
    config.delayUnitMs = 2000;
    config.serial[0].kind = SerialKind::Pty;
    Terminal terminal(config);
    // Ports count from 1 and the config array from 0, so port 1 is serial[0]. O_NOCTTY keeps the
    // line from becoming the test's controlling terminal.
    int peer = open(terminal.ptyPath(1).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    termios tio{};
    tcgetattr(peer, &tio);
    // Raw mode turns off echo and character processing, so the single byte passes unchanged and
    // without waiting for a line end.
    cfmakeraw(&tio);
    tcsetattr(peer, TCSANOW, &tio);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(write(peer, "!", 1), 1);
    Delay(terminal, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    char byte = 0;
    Registers r = In(0x10, 1);
    r.bx = 1;
    r.dx_cx = &byte;
    EXPECT_EQ(Serve(terminal, 0x45, r).ax, 0);
    EXPECT_EQ(byte, '!');
    close(peer);
}

TEST(SimRealTime, ZeroDelayWithoutInputWaitsOneUnit) {
    TerminalConfig config;
    config.clock.kind = ClockKind::Real;
    config.delayUnitMs = 30;
    Terminal terminal(config);
    auto start = std::chrono::steady_clock::now();
    Delay(terminal, 0);
    auto waited = std::chrono::steady_clock::now() - start;
    // Even a delay of 0 units waits one whole unit of 30 ms when nothing comes in, so a polling
    // module does not spin on the real clock.
    EXPECT_GE(waited, std::chrono::milliseconds(30));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace termcmd::sim::test
