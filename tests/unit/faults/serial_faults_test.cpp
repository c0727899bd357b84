// SET, SEND and READ S when the port, the variables or the keyboard fail.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fault_case.h"

namespace termcmd::test {
namespace {

using Codes = std::array<uint8_t, 4>;

const std::string kSet = Record("SET     SERIAL_1 BAUD_1200");
const std::string kSend = Record("SEND    SERIAL_2 VAR 004");
const std::string kReadS = Record("READ S  SERIAL_1 VAR 005 LENGTH 003 TIMEOUT 000");

// The one set of port 1's settings and its codes.
void PortSent(const FakeHost& host, Codes codes) {
    std::vector<Call> sets;
    for (const Call& c : host.callsOf(Service::SetPortSettings))
        if (c.al() == 1) sets.push_back(c);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ((Codes{sets[0].bl(), sets[0].bh(), sets[0].cl(), sets[0].ch()}), codes);
}

std::function<void(const FakeHost&)> Sends(Codes codes) {
    return [=](const FakeHost& h) { PortSent(h, codes); };
}

// Serial input, and a "no key" answer for each pass before the last.
std::function<void(FakeHost&)> Receives(const std::string& bytes, int passesBefore) {
    return [=](FakeHost& host) {
        host.setVar(5, "old");
        host.pushSerial(1, bytes);
        for (int i = 0; i < passesBefore; ++i)
            host.pushKeyStatus(5);
    };
}

std::vector<FaultCase> SerialCases() {
    const auto hello = Holds({{4, "HELLO"}});
    return {
        // SET keeps the codes it computed even when the port refuses them.
        Fault("SetRefusedAllOnes", kSet, Service::SetPortSettings, 1, 0xFFFF, "S4")
            .MayChangeTables(),
        Fault("SetRefused13", kSet, Service::SetPortSettings, 1, 13, "S4").MayChangeTables(),
        Fault("SetOtherStatusIsSuccess", kSet, Service::SetPortSettings, 1, 5, "")
            .MayChangeTables(),
        // A settings read that fails counts as a port never set: defaults.
        Fault("SetFirstReadFails", kSet, Service::GetPortSettings, 1, 0xFFFF, "")
            .Then(Sends({3, 0, 1, 3}))
            .MayChangeTables(),
        Fault("SetSecondReadFails", kSet, Service::GetPortSettings, 2, 0xFFFF, "")
            .Then(Sends({3, 0, 1, 2}))
            .MayChangeTables(),

        Fault("SendUnreadable", kSend, Service::GetVariableEx, 1, 1, "S2")
            .Given(hello)
            .Then(Never(Service::SerialWrite)),
        Fault("SendPortFailedAllOnes", kSend, Service::SerialWrite, 1, 0xFFFF, "S4")
            .Given(hello)
            .Then([](const FakeHost& h) { EXPECT_EQ(h.serialOut[2], ""); }),
        Fault("SendPortFailed13", kSend, Service::SerialWrite, 1, 13, "S4").Given(hello),
        Fault("SendBusyOffersTheBlockAgain", kSend, Service::SerialWrite, 1, 5, "")
            .Given(hello)
            .Then([](const FakeHost& h) {
                EXPECT_EQ(h.countOf(Service::SerialWrite), 2u);
                EXPECT_EQ(h.serialOut[2], "HELLO");
            }),

        // READ S keeps every character it wrote before the failure.
        Fault("ReadSPortFailsAtOnce", kReadS, Service::SerialRead, 1, 0xFFFF, "S4")
            .Given(Receives("", 0)),
        Fault("ReadSPortFailsAfterOne", kReadS, Service::SerialRead, 2, 13, "S4")
            .Given(Receives("A", 1))
            .Leaves({{5, "oldA"}}),
        Fault("ReadSWriteFails", kReadS, Service::PutVariableEx, 1, 1, "S2")
            .Given(Receives("A", 0)),
        Fault("ReadSWriteRefusedAfterOne", kReadS, Service::PutVariableEx, 2, 6, "S5")
            .Given(Receives("AB", 1))
            .Leaves({{5, "oldA"}}),
        // Any other read status is no character, and equals the terminator 0.
        Fault("ReadSOtherStatusEnds", kReadS, Service::SerialRead, 1, 7, "").Given(Receives("", 0)),
        Fault("ReadSKeyPollFailureIsNoKey", kReadS, Service::GetKey, 1, 0xFFFF, "")
            .Given(Receives("ABC", 0))
            .Leaves({{5, "oldABC"}}),
    };
}

class SerialFaults : public FaultTest {};
TEST_P(SerialFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Serial, SerialFaults, ::testing::ValuesIn(SerialCases()), FaultName);

class SerialFaultTest : public FakeHostTest {};

TEST_F(SerialFaultTest, RefusedSettingsAreOfferedAgainOnTheNextEvent) {
    host.pushKey(kKeyEnter);
    host.failCall(Service::SetPortSettings, 1, 0xFFFF);
    Run(kSet);
    ASSERT_EQ(host.row(0).substr(0, 10), "BAD CFR S4");
    host.calls.clear();
    EXPECT_EQ(RunEntry(0, nullptr), 0);
    PortSent(host, {3, 0, 1, 2});
    EXPECT_EQ(host.portSettings[1], (Codes{3, 0, 1, 2}));
}

// A settings read that fails on an event looks like a port that lost its
// settings: the table's codes go to the host again.
TEST_F(SerialFaultTest, FailedSettingsReadOnAnEventOffersTheTableAgain) {
    Run(kSet);
    ASSERT_EQ(host.portSettings[1], (Codes{3, 0, 1, 2}));
    host.calls.clear();
    host.failCall(Service::GetPortSettings, 3, 0xFFFF);
    EXPECT_EQ(RunEntry(2, nullptr), 0);
    PortSent(host, {3, 0, 1, 2});
}

}  // namespace
}  // namespace termcmd::test
