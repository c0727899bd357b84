// An instant the program asked to be woken at: a waiting module's clock
// jump stops there, and until it has passed the module is not starved; it
// brings no input and counts as no scheduled event.
#include <algorithm>
#include <vector>

#include "sim_support.h"

namespace termcmd::sim::test {
namespace {

struct Watch : TerminalObserver {
    std::vector<uint64_t> delays, starved;
    void onDelay(Terminal& terminal, uint16_t) override { delays.push_back(terminal.nowMs()); }
    void onStarved(Terminal& terminal) override { starved.push_back(terminal.nowMs()); }
};

// A key wait of polls and HostDelay(0), ended at `untilMs`.
void WaitForKey(Terminal& terminal, uint64_t untilMs) {
    while (terminal.nowMs() < untilMs) {
        EXPECT_EQ(GetKey(terminal), HOST_STATUS_NOT_READY);
        Delay(terminal, 0);
    }
}

TEST(SimWake, AWaitingModuleIsLookedAtThereAndNotStarvedBefore) {
    TerminalConfig config;
    config.starvationMs = 5000;
    Terminal terminal(config);
    Watch watch;
    terminal.addObserver(&watch);
    terminal.wakeAt(12345);
    EXPECT_EQ(terminal.scheduledEvents(), 0u);
    EXPECT_FALSE(terminal.pendingInput());
    WaitForKey(terminal, 20000);
    // A delay begins at the wake itself: the jump stopped there.
    EXPECT_NE(std::find(watch.delays.begin(), watch.delays.end(), 12345u), watch.delays.end());
    // Jumped over, not stepped: a handful of delays, not thousands.
    EXPECT_LT(watch.delays.size(), 20u);
    // The stretch without input starts when the wake has passed.
    ASSERT_FALSE(watch.starved.empty());
    EXPECT_GE(watch.starved.front(), 12345u + 5000u);
    EXPECT_LE(watch.starved.front(), 12345u + 5001u);
}

}  // namespace
}  // namespace termcmd::sim::test
