// The scheduler alone: events released by time, the starvation watch and
// the program's input source.
#include "scheduler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace termcmd::sim::test {
namespace {

constexpr unsigned kUnitMs = 10;

// A scheduler over a virtual clock and two quiet serial lines that keeps
// the keys of the events it releases.
struct Fixture {
    explicit Fixture(uint64_t starvationMs = 1000)
        : clock(ClockConfig{}),
          lines{std::make_unique<SerialLine>(1, SerialConfig{}),
                std::make_unique<SerialLine>(2, SerialConfig{})},
          scheduler(clock, lines, queues, kUnitMs, starvationMs, [this](const Event& event) {
              released.push_back(std::get<KeyEvent>(event).keyWord);
              scheduler.inputArrived();  // as the terminal does: no input taken
          }) {}

    Clock clock;
    SerialLines lines;
    InputQueues queues;
    std::vector<uint16_t> released;
    Scheduler scheduler;
};

TEST(Scheduler, ReleasesEventsAsTimeReachesThemInTheOrderScheduled) {
    Fixture f;
    f.scheduler.schedule(30, KeyEvent{3});
    f.scheduler.schedule(20, KeyEvent{1});
    f.scheduler.schedule(20, KeyEvent{2});
    f.scheduler.schedule(0, KeyEvent{9});  // due already: at once
    EXPECT_EQ(f.released, (std::vector<uint16_t>{9}));
    EXPECT_EQ(f.scheduler.size(), 3u);
    f.scheduler.delay(1);
    EXPECT_EQ(f.released.size(), 1u);
    f.scheduler.delay(1);
    EXPECT_EQ(f.released, (std::vector<uint16_t>{9, 1, 2}));
    f.scheduler.delay(0);  // 1 ms
    EXPECT_EQ(f.clock.nowMs(), 21u);
    f.scheduler.delay(1);
    EXPECT_EQ(f.released, (std::vector<uint16_t>{9, 1, 2, 3}));
    EXPECT_EQ(f.scheduler.size(), 0u);
}

TEST(Scheduler, StarvedOnceEachStretchWithoutInput) {
    Fixture f(100);
    EXPECT_FALSE(f.scheduler.starvedAtDelay());
    f.clock.advance(99);
    EXPECT_FALSE(f.scheduler.starvedAtDelay());
    f.clock.advance(1);
    EXPECT_TRUE(f.scheduler.starvedAtDelay());
    EXPECT_FALSE(f.scheduler.starvedAtDelay());  // a new stretch began
    f.clock.advance(50);
    f.scheduler.inputTaken();
    f.clock.advance(99);
    EXPECT_FALSE(f.scheduler.starvedAtDelay());
    f.clock.advance(1);
    EXPECT_TRUE(f.scheduler.starvedAtDelay());
}

TEST(Scheduler, EventsStillToComeHoldStarvationOffAndAnEntryDoesNot) {
    Fixture f(100);
    f.scheduler.schedule(500, KeyEvent{1});
    f.clock.advance(300);
    EXPECT_FALSE(f.scheduler.starvedAtDelay());
    f.scheduler.delay(20);  // releases the event at 500: the stretch starts there
    f.clock.advance(99);
    f.scheduler.markEntry();
    EXPECT_FALSE(f.scheduler.starvedAtDelay());
    f.clock.advance(1);
    EXPECT_TRUE(f.scheduler.starvedAtDelay());
    f.clock.advance(99);
    f.scheduler.schedule(f.clock.nowMs(), KeyEvent{2});  // due already: released at once
    f.clock.advance(99);
    EXPECT_FALSE(f.scheduler.starvedAtDelay());
    f.clock.advance(1);
    EXPECT_TRUE(f.scheduler.starvedAtDelay());
}

TEST(Scheduler, NeverStarvedWithTheWatchOff) {
    Fixture off(0);
    off.clock.advance(1000000);
    EXPECT_FALSE(off.scheduler.starvedAtDelay());
}

// On the real clock the program's input source, an event to come and a
// live line (a pty's peer may send at any moment) can all bring input.
TEST(Scheduler, OnTheRealClockStarvedOnlyWhenNothingCanBringInput) {
    enum class Source { Nothing, InputSource, Event, PtyLine };
    for (Source source : {Source::Nothing, Source::InputSource, Source::Event, Source::PtyLine}) {
        SCOPED_TRACE(int(source));
        Clock real(ClockConfig{ClockKind::Real, {}});
        SerialConfig first;
        if (source == Source::PtyLine) first.kind = SerialKind::Pty;
        SerialLines lines{std::make_unique<SerialLine>(1, first),
                          std::make_unique<SerialLine>(2, SerialConfig{})};
        InputQueues queues;
        Scheduler scheduler(real, lines, queues, kUnitMs, 2, [](const Event&) {});
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        if (source == Source::InputSource) scheduler.setInputSource(fds[0], [] {});
        if (source == Source::Event) scheduler.schedule(60000, KeyEvent{1});
        usleep(5000);
        EXPECT_EQ(scheduler.starvedAtDelay(), source == Source::Nothing);
        scheduler.setInputSource(-1, nullptr);
        close(fds[0]);
        close(fds[1]);
    }
}

TEST(Scheduler, TheInputSourceIsReadWhenReadableUntilRemoved) {
    Fixture f;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    f.scheduler.setInputSource(fds[0], [&] {
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        ++calls;
    });
    f.scheduler.pumpInput();
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    f.scheduler.delay(1);  // a virtual delay reads the source too
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    f.scheduler.setInputSource(-1, nullptr);
    f.scheduler.pumpInput();
    EXPECT_EQ(calls, 1);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace termcmd::sim::test
