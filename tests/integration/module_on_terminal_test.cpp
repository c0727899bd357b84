// The module's commands run on the simulated terminal: records go in
// through ModuleEntry, and what the terminal shows, sends, prints and
// stores is compared with what the command must do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"
#include "termcmd/sim/terminal.h"

namespace termcmd::sim {
namespace {

// A terminal installed as the module's host for the length of one test.
class ModuleOnTerminal : public ::testing::Test {
  protected:
    void SetUp() override { make({}); }
    // Runs before the fixture's members are destroyed, so the module lets go of the terminal while
    // it still exists and keeps no pointers to it between tests.
    void TearDown() override {
        SetInterruptHandler(nullptr, nullptr);
        SetRealModeMemory(nullptr, nullptr, nullptr);
    }
    // A test may call this again to replace the terminal that SetUp made. The new one is built
    // before the old one is destroyed, and install then points the module at it, so no record may
    // run in between. The limit of 60000 ms overrides whatever the config holds.
    void make(TerminalConfig config) {
        config.starvationMs = 60000;
        terminal = std::make_unique<Terminal>(std::move(config));
        terminal->install(SetInterruptHandler, SetRealModeMemory);
        // Observers belong to one terminal, so watch is added anew each time. Its count is not
        // reset and runs on across a replacement.
        terminal->addObserver(&watch);
    }
    uint16_t Run(const std::string& record) { return ModuleEntry(3, record.c_str()); }

    // Ends a wait that no input will ever end, so that a faulty run returns.
    struct Watch : TerminalObserver {
        int starved = 0;
        void onStarved(Terminal& t) override {
            ++starved;
            t.pushKey(HOST_KEY_CANCEL);
        }
    } watch;
    // Declared after watch and therefore destroyed before it, so the terminal never holds a
    // pointer to an observer that is gone.
    std::unique_ptr<Terminal> terminal;
};

// Fills up with blanks on the right: "ab" at width 5 becomes "ab" and three blanks. The min keeps
// the subtraction from wrapping, so a text longer than the width comes back unchanged.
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

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing case by name
// and record instead of as raw bytes.
void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name << ": " << c.record;
}

class Records : public ModuleOnTerminal, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Records, ShowTheirOutcomeOnTheDisplay) {
    const RecordCase& c = GetParam();
    // The keys go in first because Run returns only once the command has finished, including its
    // wait for the key.
    for (uint16_t key : c.keys)
        terminal->pushKey(key);
    EXPECT_EQ(Run(c.record), c.result);
    EXPECT_EQ(terminal->displayRow(0), Padded(c.row0, 40));
    EXPECT_EQ(terminal->displayRow(1), Padded(c.row1, 40));
    // Together these two checks show that the command took exactly the keys given: a wait that was
    // skipped would leave a key queued, and one wait too many would starve.
    EXPECT_EQ(terminal->queuedKeys(), 0u);
    EXPECT_EQ(watch.starved, 0);
}

// The box repeats the record from its two leading digits on, cut to 18 characters: "31FOOBAR1 THIS
// REC" behind the 11 of "BAD CFR M1:". The shorter "05SE" appears whole. The second case types a
// key other than Enter, which must end the box as well.
const RecordCase kRecords[] = {
    {"unknown_command",
     "31FOOBAR1 THIS RECORD NAMES NO COMMAND",
     {HOST_KEY_ENTER},
     0,
     "BAD CFR M1:31FOOBAR1 THIS REC",
     "Press any key to continue"},
    {"short_unknown_command", "05SE", {0x4141}, 0, "BAD CFR M1:05SE", "Press any key to continue"},
};

// GoogleTest builds the test names from this, so each name must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Module, Records, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

/// The frame on the terminal ///

TEST_F(ModuleOnTerminal, ErrorBoxIsHighlightedAndWaitsInVirtualTimeForTheKey) {
    // The key falls due at 2500 ms of terminal time. The bounds below demand that the box waits
    // until then and that it notices the key within another 100 ms.
    terminal->schedule(2500, KeyEvent{HOST_KEY_ENTER});
    EXPECT_EQ(Run("31FOOBAR1 THIS RECORD NAMES NO COMMAND"), 0);
    EXPECT_GE(terminal->nowMs(), 2500u);
    EXPECT_LT(terminal->nowMs(), 2600u);
    std::vector<uint8_t> modes = terminal->displayModes(0);
    // All 40 columns must carry the mode, including those to the right of the text.
    EXPECT_EQ(modes, std::vector<uint8_t>(40, 1));
    EXPECT_EQ(terminal->queuedKeys(), 0u);
}

TEST_F(ModuleOnTerminal, ErrorBoxOnTheNarrowDisplayIsClipped) {
    TerminalConfig config;
    config.display = DisplayKind::Narrow;
    make(config);
    terminal->pushKey(HOST_KEY_ENTER);
    EXPECT_EQ(Run("31FOOBAR1 THIS RECORD NAMES NO COMMAND"), 0);
    // Sixteen columns remain: the 11 characters of "BAD CFR M1:" and the first five of the record.
    // The rest is cut off and does not wrap into the next row.
    EXPECT_EQ(terminal->displayRow(0), "BAD CFR M1:31FOO");
    EXPECT_EQ(terminal->displayRow(1), "Press any key to");
}

TEST_F(ModuleOnTerminal, AWaitWithNoInputLeftIsReportedAsStarved) {
    EXPECT_EQ(Run("31FOOBAR1 THIS RECORD NAMES NO COMMAND"), 0);
    // With no key queued, the wait runs into the 60000 ms limit set in make. The observer then
    // pushes Cancel, which ends the box, so one report is expected and not a series.
    EXPECT_EQ(watch.starved, 1);
    EXPECT_GE(terminal->nowMs(), 60000u);
}

TEST_F(ModuleOnTerminal, EventsOtherThanThreeTouchNeitherRecordNorTerminal) {
    for (int16_t event : {0, 1, 2, 4, -1}) {
        // The null record is deliberate: reading it would crash the test, so a normal return shows
        // that the module looks at the event first.
        EXPECT_EQ(ModuleEntry(event, nullptr), 0) << event;
    }
    EXPECT_EQ(terminal->serviceCalls(), 0u);
}

/// Commands and what they leave in the variables ///

struct VariableCase {
    const char* name;
    std::vector<std::pair<uint16_t, std::string>> before;
    std::vector<std::string> records;  // run in order
    uint16_t lastResult;
    std::vector<std::pair<uint16_t, std::string>> after;
};

void PrintTo(const VariableCase& c, std::ostream* out) {
    *out << c.name;
}

class Variables : public ModuleOnTerminal, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(Variables, HoldWhatTheCommandsWrote) {
    // A fixed start makes the stamp predictable: tm_date_stamps_one_variable expects "31.07.26
    // 14:05:09" from this very instant.
    TerminalConfig config;
    config.clock.start = CivilTime{2026, 7, 31, 14, 5, 9};
    make(config);
    const VariableCase& c = GetParam();
    for (const auto& [number, text] : c.before)
        terminal->setVariable(number, text);
    // A value that no case expects, so a case without records fails instead of passing on a
    // leftover zero.
    uint16_t result = 0xFFFF;
    for (const std::string& record : c.records)
        result = Run(record);
    EXPECT_EQ(result, c.lastResult);
    for (const auto& [number, text] : c.after)
        EXPECT_EQ(terminal->variable(number), text) << number;
    EXPECT_EQ(watch.starved, 0);
}

// cmp_int and compare ask the same question of "10" and "9": as numbers 10 is greater, result 1;
// as texts '1' sorts before '9', result 0. The chkuniq case gives one value twice and checks the
// second answer. The dicount case steps counter 003 twice and then stores it, hence "2" in
// variable 40.
const VariableCase kVariableCases[] = {
    {"intmath_appends_to_variable_1",
     {{10, "300"}, {11, "-7"}},
     {"22INTMATH   010  *   011"},
     0,
     {{1, "-2100"}}},
    {"cmp_int_orders_numbers",
     {{10, "10"}, {11, "9"}},
     {"31CMP_INT   010  GT   011       S"},
     1,
     {}},
    {"compare_orders_texts", {{10, "10"}, {11, "9"}}, {"31COMPARE   010  GT   011       S"}, 0, {}},
    {"tm_date_stamps_one_variable",
     {},
     {"37TM_DATE 24      020  EURO        020"},
     0,
     {{20, "31.07.26 14:05:09"}}},
    {"chkuniq_sees_a_value_again",
     {{30, "ITEM-1"}},
     {"25CHKUNIQ V   030         1", "25CHKUNIQ V   030         1"},
     0,
     {}},
    {"dicount_steps_and_stores",
     {},
     {"21DICOUNT I         003", "21DICOUNT I         003", "33DICOUNT S         003         040"},
     0,
     {{40, "2"}}},
};

INSTANTIATE_TEST_SUITE_P(Module, Variables, ::testing::ValuesIn(kVariableCases),
                         [](const auto& info) { return std::string(info.param.name); });

/// A serial peer on a pseudo-terminal ///

// The peer's side of the pty, in raw mode so that bytes pass unchanged.
class PtyPeer {
  public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    explicit PtyPeer(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios raw{};
        if (fd_ >= 0 && tcgetattr(fd_, &raw) == 0) {
            // In the default line mode the terminal driver would turn a carriage return into a
            // newline, echo input and hold it back until a line is complete. The test compares
            // exact bytes, carriage returns included.
            cfmakeraw(&raw);
            tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~PtyPeer() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void send(const std::string& bytes) {
        // A fatal assertion returns only from send itself; the calling test carries on after it.
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What arrives within a second, up to count bytes.
    std::string receive(size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            // Each pass waits up to 1000 ms for the next bytes. On a timeout or an error the loop
            // ends with what has come so far, so a failing test shows the partial text instead of
            // hanging.
            if (poll(&p, 1, 1000) <= 0) break;
            char buffer[256];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return got;
    }

  private:
    int fd_;
};

TEST_F(ModuleOnTerminal, SendAndReadSerialExchangeBytesWithAPtyPeer) {
    TerminalConfig config;
    // The array counts from 0 and the ports from 1: entry 0 is the port that ptyPath(1) and
    // SERIAL_1 name.
    config.serial[0].kind = SerialKind::Pty;
    make(config);
    ASSERT_FALSE(terminal->ptyPath(1).empty());
    PtyPeer peer(terminal->ptyPath(1));
    ASSERT_TRUE(peer.ok());

    // The variable holds nine characters, the last four being the escape \x0d. SEND turns these
    // into a single byte, so the peer receives six.
    terminal->setVariable(5, "HELLO\\x0d");
    EXPECT_EQ(Run("21SEND SERIAL_1 VAR 005"), 0);
    EXPECT_EQ(peer.receive(6), "HELLO\r");

    peer.send("ABC\rDEF");
    // CHAR 013 is the decimal code of the carriage return, so reception stops after four of the
    // seven bytes sent and "DEF" stays out of variable 6.
    EXPECT_EQ(Run("32READ S SERIAL_1 VAR 006 CHAR 013"), 0);
    EXPECT_EQ(terminal->variable(6), "ABC\r") << "the terminator ends the reception and is kept";
    EXPECT_EQ(watch.starved, 0);
}

}  // namespace
}  // namespace termcmd::sim
