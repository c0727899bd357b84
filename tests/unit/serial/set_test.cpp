// SET, the port settings table, its re-application on events 0 and 2, and
// the dispatch of the serial commands' names.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "serial/serial_commands.h"
#include "support/command_test.h"
#include "support/fake_host.h"

namespace termcmd::test {
namespace {

using Codes = std::array<uint8_t, 4>;

// The port and the four codes of a HostSetPortSettings call.
std::array<uint8_t, 5> SetArguments(const Call& c) {
    // BL, BH, CL and CH hold baud, parity, stop bits and data bits, the order Codes uses, so a
    // call can be compared directly with a table entry.
    return {c.al(), c.bl(), c.bh(), c.cl(), c.ch()};
}

// The table keeps one array per setting, indexed by port number minus 1; this gathers the four
// codes of one port.
Codes TableEntry(int index) {
    const PortSettingsEntries& t = PortSettingsTable;
    return {t.BaudCode[index], t.ParityCode[index], t.StopBitCode[index], t.DataBitCode[index]};
}

// Every test starts from the table as the module has it at load.
class SetTest : public CommandTest {
  protected:
    // The table is global and outlives a test, so without this a port configured in one test would
    // still count as configured in the next. Code 100 in all four places marks a port that was
    // never set.
    void SetUp() override { PortSettingsTable = kPortSettingsAtLoad; }
};

// A group without a keyword keeps the port's present code, except data bits, which become code 2:
// {4, 2, 2, 1} turns into {4, 2, 2, 2}. DATA_BITS_8 gives code 3 and forces parity to 0, even
// beside PARITY_ODD or PARITY_EVEN. A port reporting 100 throughout gets {6, 0, 1, 3} when no
// setting is named, but PARITY_ODD alone makes that {6, 1, 1, 2}.
TEST_F(SetTest, MergesKeywordsWithThePortsPresentCodes) {
    struct Case {
        const char* body;
        // What the host answers before the command; all 100 is a port without settings.
        Codes reported;
        uint8_t port;
        Codes sent;
    } cases[] = {
        {"SERIAL_2 BAUD_19200 PARITY_EVEN DATA_BITS_8", {6, 0, 1, 3}, 2, {7, 0, 1, 3}},
        {"SERIAL_1", {6, 0, 1, 3}, 1, {6, 0, 1, 2}},
        {"SERIAL_1", {100, 100, 100, 100}, 1, {6, 0, 1, 3}},
        {"SERIAL_1 PARITY_ODD", {100, 100, 100, 100}, 1, {6, 1, 1, 2}},
        {"SERIAL_1 DATA_BITS_7", {100, 100, 100, 100}, 1, {6, 0, 1, 2}},
        {"SERIAL_1", {4, 2, 2, 1}, 1, {4, 2, 2, 2}},
        {"SERIAL_1 PARITY_ODD DATA_BITS_8", {4, 2, 2, 1}, 1, {4, 0, 2, 3}},
        {"serial_2baud_300parity_oddstop_bits_2data_bits_6", {6, 0, 1, 3}, 2, {2, 1, 2, 1}},
        {"SERIAL_1 BAUD_110 BAUD_150", {6, 0, 1, 3}, 1, {0, 0, 1, 2}},
        {"SERIAL_1 BAUD_1200 BAUD_2400 STOP_BITS_2", {6, 0, 1, 3}, 1, {3, 0, 2, 2}},
        {"SERIAL_1 BAUD_4800 DATA_BITS_8", {6, 0, 1, 3}, 1, {5, 0, 1, 3}},
        // Two of one group: the first in the group's test order wins.
        {"SERIAL_1 BAUD_19200 BAUD_300 PARITY_ODD PARITY_EVEN STOP_BITS_2 STOP_BITS_1",
         {6, 0, 1, 3},
         1,
         {2, 2, 1, 2}},
        {"SERIAL_1 DATA_BITS_8 DATA_BITS_6 PARITY_EVEN", {6, 0, 1, 3}, 1, {6, 2, 1, 1}},
        {"SERIAL_1 DATA_BITS_8 DATA_BITS_7 PARITY_EVEN", {100, 100, 100, 100}, 1, {6, 2, 1, 2}},
        {"SERIAL_2 SERIAL_1 BAUD_9600 PARITY_NONE", {4, 2, 2, 1}, 1, {6, 0, 2, 2}},
        {"SERIAL_1 BAUD_9600 BAUD_19200 BAUD_150", {6, 0, 1, 3}, 1, {1, 0, 1, 2}},
        // A keyword counts wherever it occurs, inside longer words too, and
        // a group's stem without one of its keywords counts for nothing.
        {"SERIAL_1 BAUD_1100", {6, 0, 1, 3}, 1, {0, 0, 1, 2}},
        {"SERIAL_1 BAUD_X BAUD_4800", {6, 0, 1, 3}, 1, {5, 0, 1, 2}},
        {"SERIAL_1 BAUD_BAUD_2400", {6, 0, 1, 3}, 1, {4, 0, 1, 2}},
        {"SERIAL_1 PARITY_EVE PARITY_ODDS STOP_BITS_ DATA_BITS_77", {6, 0, 1, 3}, 1, {6, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // SetUp runs once for the whole test, so each case has to restore the table itself.
        PortSettingsTable = kPortSettingsAtLoad;
        ResetHost();
        host.portSettings[c.port] = c.reported;
        std::string record = Record(std::string("SET    ") + c.body);
        ASSERT_LT(record.size(), 102u);
        EXPECT_EQ(Run(record), 0);
        auto gets = host.callsOf(Service::GetPortSettings);
        // The first read supplies the codes to merge with, the second is compared with the result
        // to decide whether the port needs setting.
        ASSERT_EQ(gets.size(), 2u);
        EXPECT_EQ(gets[0].al(), c.port);
        EXPECT_EQ(gets[1].al(), c.port);
        auto sets = host.callsOf(Service::SetPortSettings);
        ASSERT_EQ(sets.size(), 1u);
        std::array<uint8_t, 5> expected = {c.port, c.sent[0], c.sent[1], c.sent[2], c.sent[3]};
        EXPECT_EQ(SetArguments(sets[0]), expected);
        // The table must hold the merged codes, not just the ones named by keywords, because later
        // events set the port from it.
        EXPECT_EQ(TableEntry(c.port - 1), c.sent);
        // 2 - port is the index of the other port: 1 for port 1 and 0 for port 2.
        EXPECT_EQ(TableEntry(2 - c.port), (Codes{100, 100, 100, 100})) << "the other port";
        EXPECT_EQ(host.countOf(Service::WriteText), 0u);
    }
}

TEST_F(SetTest, PortThatAlreadyHasTheCodesIsSetOnlyWithPurge) {
    // These are the codes a bare SERIAL_1 merges to, so nothing is left to change.
    host.portSettings[1] = {6, 0, 1, 2};
    EXPECT_EQ(Run(Record("SET    SERIAL_1")), 0);
    EXPECT_EQ(host.services(),
              (std::vector<Service>{Service::GetPortSettings, Service::GetPortSettings}));

    ResetHost();
    // PURGE drops the comparing read and sets the port in any case, which leaves one read and one
    // set.
    EXPECT_EQ(Run(Record("SET    SERIAL_1 purge")), 0);
    EXPECT_EQ(host.services(),
              (std::vector<Service>{Service::GetPortSettings, Service::SetPortSettings}));
    EXPECT_EQ(SetArguments(host.calls[1]), (std::array<uint8_t, 5>{1, 6, 0, 1, 2}));
}

TEST_F(SetTest, NoPortKeywordShowsS1AndLeavesTheTableAlone) {
    // "SERIAL_3" and "SERIAL1" resemble port keywords but neither is one.
    for (const char* body : {"BAUD_9600", "SERIAL_3 SERIAL1", ""}) {
        SCOPED_TRACE(body);
        ResetHost();
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(Record(std::string("SET    ") + body)), 0);
        EXPECT_EQ(ShownCode(), "S1");
        EXPECT_EQ(host.countOf(Service::GetPortSettings), 0u);
        EXPECT_EQ(host.countOf(Service::SetPortSettings), 0u);
    }
    EXPECT_EQ(TableEntry(0), (Codes{100, 100, 100, 100}));
    ResetHost();
    // Event 0 touches only configured ports, so the absence of calls shows that the failed
    // commands configured none.
    EXPECT_EQ(RunEntry(0, nullptr), 0);
    EXPECT_TRUE(host.calls.empty()) << "no port became configured";
}

// The table is written although the host refuses the codes. {6, 0, 1, 3} with BAUD_300 merges to
// {2, 0, 1, 2}, and that is what stays at index 1.
TEST_F(SetTest, RefusedSettingsShowS4AndStayInTheTable) {
    for (uint16_t status : {uint16_t(0xFFFF), uint16_t(13)}) {
        SCOPED_TRACE(status);
        // Without this the second status would start with port 2 already configured by the first.
        PortSettingsTable = kPortSettingsAtLoad;
        ResetHost();
        host.portSettings[2] = {6, 0, 1, 3};
        host.setPortAnswers = {status};
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(Record("SET    SERIAL_2 BAUD_300")), 0);
        EXPECT_EQ(ShownCode(), "S4");
        EXPECT_EQ(TableEntry(1), (Codes{2, 0, 1, 2}));

        // The host kept its own codes; the next event offers the table's again.
        ResetHost();
        // The port's codes still differ from the table, so the event finds the difference and sets
        // it again without a new command.
        EXPECT_EQ(RunEntry(2, nullptr), 0);
        ASSERT_EQ(host.countOf(Service::SetPortSettings), 1u);
        EXPECT_EQ(SetArguments(host.callsOf(Service::SetPortSettings)[0]),
                  (std::array<uint8_t, 5>{2, 2, 0, 1, 2}));
    }
}

// Only 0xFFFF and 13 lead to S4; even the neighbouring values 0xFFFE and 12 show no box.
TEST_F(SetTest, OtherSetStatusesCountAsSuccess) {
    for (uint16_t status : {uint16_t(1), uint16_t(5), uint16_t(12), uint16_t(0xFFFE)}) {
        SCOPED_TRACE(status);
        ResetHost();
        host.setPortAnswers = {status};
        // PURGE makes sure the set call happens in every round, even when the port already has the
        // codes.
        EXPECT_EQ(Run(Record("SET    SERIAL_1 PURGE")), 0);
        EXPECT_EQ(host.countOf(Service::WriteText), 0u);
    }
}

// The host holds {4, 2, 2, 1}, but the failed read hides it, so the merge gives {6, 0, 1, 3} as
// for a port reporting 100.
TEST_F(SetTest, FailedSettingsReadCountsAsAPortNeverSet) {
    host.portSettings[1] = {4, 2, 2, 1};
    host.failCall(Service::GetPortSettings, 1, 0xFFFF);
    EXPECT_EQ(Run(Record("SET    SERIAL_1")), 0);
    ASSERT_EQ(host.countOf(Service::SetPortSettings), 1u);
    EXPECT_EQ(SetArguments(host.callsOf(Service::SetPortSettings)[0]),
              (std::array<uint8_t, 5>{1, 6, 0, 1, 3}));

    // A configured port whose read fails differs from the table: set again.
    ResetHost();
    // The count of calls goes on across ResetHost. The command above made two reads, so the third
    // is the one made by the event.
    host.failCall(Service::GetPortSettings, 3, 0xFFFF);
    EXPECT_EQ(RunEntry(0, nullptr), 0);
    EXPECT_EQ(host.services(),
              (std::vector<Service>{Service::GetPortSettings, Service::SetPortSettings}));
}

// A port that was never configured is not even read; a configured one is read and then set only if
// its codes differ.
TEST_F(SetTest, EventsZeroAndTwoReassertConfiguredPortsOnly) {
    for (int16_t event : {0, 2}) {
        EXPECT_EQ(RunEntry(event, nullptr), 0);
    }
    EXPECT_TRUE(host.calls.empty()) << "no port configured yet";

    host.portSettings[1] = {6, 0, 1, 2};
    Run(Record("SET    SERIAL_1"));
    for (int16_t event : {0, 2}) {
        SCOPED_TRACE(event);
        ResetHost();
        EXPECT_EQ(RunEntry(event, nullptr), 0);
        // The port already matches the table, so the event stops after the read.
        ASSERT_EQ(host.services(), (std::vector<Service>{Service::GetPortSettings}));
        EXPECT_EQ(host.calls[0].al(), 1);
    }

    // Any one code differing makes the port get the table's four codes.
    for (int code = 0; code < 4; ++code) {
        SCOPED_TRACE(code);
        ResetHost();
        host.portSettings[1] = {6, 0, 1, 2};
        // Gives 7, 6, 5 and 4 in turn, each different from the 6, 0, 1 or 2 it replaces, so
        // exactly one code is wrong per round.
        host.portSettings[1][code] = 7 - code;
        EXPECT_EQ(RunEntry(2, nullptr), 0);
        ASSERT_EQ(host.services(),
                  (std::vector<Service>{Service::GetPortSettings, Service::SetPortSettings}));
        EXPECT_EQ(SetArguments(host.calls[1]), (std::array<uint8_t, 5>{1, 6, 0, 1, 2}));
    }

    // Once both are configured, both are checked, port 1 first.
    host.portSettings[2] = {100, 100, 100, 100};
    // Puts port 2 into the table as well, so that from here on an event has two ports to check.
    Run(Record("SET    SERIAL_2"));
    ResetHost();
    host.setPortAnswers = {13};
    // Port 1 now differs from the table and its set call will be refused with 13. Port 2 must
    // still be checked after that, and it needs no set call, which leaves one in all.
    host.portSettings[1] = {0, 0, 0, 0};
    EXPECT_EQ(RunEntry(0, nullptr), 0) << "the set status is ignored";
    auto gets = host.callsOf(Service::GetPortSettings);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].al(), 1);
    EXPECT_EQ(gets[1].al(), 2);
    EXPECT_EQ(host.countOf(Service::SetPortSettings), 1u);
    EXPECT_EQ(host.countOf(Service::WriteText), 0u);
}

// "SETUP" reaches SET and "read s1" reaches READ S, so characters after the matched name do not
// matter, while "SE" and "READ X" match no command and show M1. "05SET" does reach SET, which then
// finds no port and shows S1.
TEST_F(SetTest, SerialNamesReachTheirCommands) {
    struct Case {
        std::string record;
        Service reached;  // Unknown: the record shows the code instead
        const char* code;
    } cases[] = {
        {Record("set    SERIAL_1"), Service::GetPortSettings, ""},
        {Record("SETUP  SERIAL_1"), Service::GetPortSettings, ""},
        {"05SET", Service::Unknown, "S1"},
        {Record("read s1 SERIAL_1 VAR 012 LENGTH 000"), Service::SerialRead, ""},
        {Record("send   serial_2 var 012"), Service::SerialWrite, ""},
        {Record("SE     SERIAL_1"), Service::Unknown, "M1"},
        {Record("READ X SERIAL_1"), Service::Unknown, "M1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ResetHost();
        // Gives SEND a byte to write; an empty text would make no write call.
        host.setVar(12, "x");
        bool box = c.reached == Service::Unknown;
        if (box) host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        if (box) {
            EXPECT_EQ(ShownCode(), c.code);
        } else {
            // A command may call its service more than once, as SET does when it reads the
            // settings, so only a minimum is checked.
            EXPECT_GE(host.countOf(c.reached), 1u);
            EXPECT_EQ(host.countOf(Service::WriteText), 0u);
        }
    }
}

}  // namespace
}  // namespace termcmd::test
