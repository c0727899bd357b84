// The module's commands run on the simulated terminal: records go in
// through ModuleEntry, and what the terminal shows, sends, prints and
// stores is compared with what the command must do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "termcmd/platform_abi.h"
#include "termcmd/sim/terminal.h"

namespace termcmd::sim {
namespace {

constexpr uint16_t kKeyCancel = 4;
constexpr uint16_t kKeyEnter = 13;

// A terminal installed as the module's host for the length of one test.
class ModuleOnTerminal : public ::testing::Test {
  protected:
    void SetUp() override { make({}); }
    void TearDown() override {
        SetInterruptHandler(nullptr, nullptr);
        SetRealModeMemory(nullptr, nullptr, nullptr);
    }
    void make(TerminalConfig config) {
        config.starvationMs = 60000;
        terminal = std::make_unique<Terminal>(std::move(config));
        terminal->install(SetInterruptHandler, SetRealModeMemory);
        terminal->addObserver(&watch);
    }
    uint16_t Run(const std::string& record) { return ModuleEntry(3, record.c_str()); }

    // Ends a wait that no input will ever end, so that a faulty run returns.
    struct Watch : TerminalObserver {
        int starved = 0;
        void onStarved(Terminal& t) override {
            ++starved;
            t.pushKey(kKeyCancel);
        }
    } watch;
    std::unique_ptr<Terminal> terminal;
};

std::string Padded(const std::string& text, size_t width) {
    return text + std::string(width - std::min(width, text.size()), ' ');
}

/// Records against the terminal, as a table ///

struct RecordCase {
    const char* name;
    std::string record;
    std::vector<uint16_t> keys;  // typed before the record runs
    uint16_t result;
    std::string row0, row1;  // the display afterwards, padded to 40 columns
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name << ": " << c.record;
}

class Records : public ModuleOnTerminal, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Records, ShowTheirOutcomeOnTheDisplay) {
    const RecordCase& c = GetParam();
    for (uint16_t key : c.keys)
        terminal->pushKey(key);
    EXPECT_EQ(Run(c.record), c.result);
    EXPECT_EQ(terminal->displayRow(0), Padded(c.row0, 40));
    EXPECT_EQ(terminal->displayRow(1), Padded(c.row1, 40));
    EXPECT_EQ(terminal->queuedKeys(), 0u);
    EXPECT_EQ(watch.starved, 0);
}

const RecordCase kRecords[] = {
    {"unknown_command",
     "31FOOBAR1 THIS RECORD NAMES NO COMMAND",
     {kKeyEnter},
     0,
     "BAD CFR M1:31FOOBAR1 THIS REC",
     "Press any key to continue"},
    {"short_unknown_command", "05SE", {0x4141}, 0, "BAD CFR M1:05SE", "Press any key to continue"},
};

INSTANTIATE_TEST_SUITE_P(Module, Records, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

/// The frame on the terminal ///

TEST_F(ModuleOnTerminal, ErrorBoxIsHighlightedAndWaitsInVirtualTimeForTheKey) {
    terminal->schedule(2500, KeyEvent{kKeyEnter});
    EXPECT_EQ(Run("31FOOBAR1 THIS RECORD NAMES NO COMMAND"), 0);
    EXPECT_GE(terminal->nowMs(), 2500u);
    EXPECT_LT(terminal->nowMs(), 2600u);
    std::vector<uint8_t> modes = terminal->displayModes(0);
    EXPECT_EQ(modes, std::vector<uint8_t>(40, 1));
    EXPECT_EQ(terminal->queuedKeys(), 0u);
}

TEST_F(ModuleOnTerminal, ErrorBoxOnTheNarrowDisplayIsClipped) {
    TerminalConfig config;
    config.display = DisplayKind::Narrow;
    make(config);
    terminal->pushKey(kKeyEnter);
    EXPECT_EQ(Run("31FOOBAR1 THIS RECORD NAMES NO COMMAND"), 0);
    EXPECT_EQ(terminal->displayRow(0), "BAD CFR M1:31FOO");
    EXPECT_EQ(terminal->displayRow(1), "Press any key to");
}

TEST_F(ModuleOnTerminal, AWaitWithNoInputLeftIsReportedAsStarved) {
    EXPECT_EQ(Run("31FOOBAR1 THIS RECORD NAMES NO COMMAND"), 0);
    EXPECT_EQ(watch.starved, 1);
    EXPECT_GE(terminal->nowMs(), 60000u);
}

TEST_F(ModuleOnTerminal, EventsOtherThanThreeTouchNeitherRecordNorTerminal) {
    for (int16_t event : {0, 1, 2, 4, -1}) {
        EXPECT_EQ(ModuleEntry(event, nullptr), 0) << event;
    }
    EXPECT_EQ(terminal->serviceCalls(), 0u);
}

}  // namespace
}  // namespace termcmd::sim
