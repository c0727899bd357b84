// READ C when the variable, the keyboard, the scanner or the clock fails.
#include <gtest/gtest.h>

#include <vector>

#include "fault_case.h"
#include "support/record_layout.h"

namespace termcmd::test {
namespace {

std::vector<FaultCase> EntryCases() {
    const std::string readC = RecordWithFields(
        "READ C", {{16, "10"}, {24, "KS"}, {30, "01"}, {34, "01"}, {42, "005"}, {50, "001"}});
    auto enterPressed = [](FakeHost& host) {
        host.setVar(1, "OLD");
        host.pushKey(kKeyEnter);
    };
    return {
        Fault("ReadCUnreadable", readC, Service::GetVariable, 1, 1, "R3")
            .Given(Holds({{1, "OLD"}}))
            .Then(Never(Service::ResetVariable)),
        // The variable is emptied before the write, whose answer is not
        // looked at: a failed write leaves it empty.
        Fault("ReadCWriteFails", readC, Service::PutVariable, 1, 1, "")
            .Given(enterPressed)
            .Leaves({{1, ""}}),
        // Any answer but "no packet" is a packet, thrown away at the start.
        Fault("ReadCDrainAnswerIsAPacket", readC, Service::ReadScanner, 1, 0xFFFF, "")
            .Given(enterPressed),
        Fault("ReadCKeyPollFailsIsNoKey", readC, Service::GetKey, 1, 0xFFFF, "")
            .Given(enterPressed),
        // A clock that always fails stands still: the time-out never ends
        // the entry, the key does.
        Fault("ReadCClockFails", readC, Service::GetTime, 0, 1, "").Given(enterPressed),
    };
}

class EntryFaults : public FaultTest {};
TEST_P(EntryFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Entry, EntryFaults, ::testing::ValuesIn(EntryCases()), FaultName);

}  // namespace
}  // namespace termcmd::test
