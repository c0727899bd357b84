// Comparison, arithmetic, timing, recent values, validation and counters
// when a variable, the clock, the keyboard, the validation file or a
// counter fails.
#include <gtest/gtest.h>

#include <vector>

#include "fault_case.h"
#include "support/record_layout.h"

namespace termcmd::test {
namespace {

/// COMPARE, CMP_INT, INTMATH ///

std::vector<FaultCase> CalcCases() {
    std::vector<FaultCase> cases;
    // A case without Leaves makes the runner demand that these three texts are unchanged. Variable
    // 1 receives INTMATH's result; 3 and 4 are the operands.
    const auto operands = Holds({{1, "old"}, {3, "5"}, {4, "7"}});
    for (const std::string name : {"COMPARE", "CMP_INT"}) {
        const std::string r =
            RecordWithFields(name, {{12, "003"}, {17, "LT"}, {22, "004"}, {32, "S"}});
        // GoogleTest wants parameter names that are unique and free of punctuation, so the id
        // drops the underscore of CMP_INT and keeps the two rounds' cases apart.
        const std::string id = name == "COMPARE" ? "Compare" : "CmpInt";
        // The first operand is read with GetVariable and the second with GetVariableEx, so the
        // service alone picks the operand that fails and nth is 1 for both. An unreadable first
        // operand must stop the command before the second is read.
        cases.push_back(Fault(id + "FirstUnreadable", r, Service::GetVariable, 1, 1, "C2")
                            .Given(operands)
                            .Then(Never(Service::GetVariableEx)));
        cases.push_back(
            Fault(id + "SecondUnreadable", r, Service::GetVariableEx, 1, 1, "C3").Given(operands));
        // A success that stores nothing leaves an empty text, less than "7".
        cases.push_back(Fault(id + "FirstStoresNothing", r, Service::GetVariable, 1, 2, "")
                            .Given(operands)
                            .Returns(1));
    }
    const std::string add = RecordWithFields("INTMATH", {{12, "003"}, {17, "+"}, {21, "004"}});
    cases.push_back(
        Fault("IntMathFirstUnreadable", add, Service::GetVariable, 1, 1, "C2").Given(operands));
    cases.push_back(
        Fault("IntMathSecondUnreadable", add, Service::GetVariableEx, 1, 1, "C3").Given(operands));
    // The empty second operand counts as 0: 5 + 0 = 5. The result is appended to variable 1, which
    // the record does not name, so "old" becomes "old5".
    cases.push_back(Fault("IntMathSecondStoresNothing", add, Service::GetVariableEx, 1, 2, "")
                        .Given(operands)
                        .Leaves({{1, "old5"}}));
    // The result's write is not looked at.
    cases.push_back(
        Fault("IntMathWriteFails", add, Service::PutVariable, 1, 1, "").Given(operands));
    cases.push_back(
        Fault("IntMathWriteRefused", add, Service::PutVariable, 1, 6, "").Given(operands));
    return cases;
}

// Each table needs its own fixture class. GoogleTest runs a suite's TEST_P for every instantiation
// of that suite, so tables put directly on FaultTest would mix under one suite name.
class CalcFaults : public FaultTest {};
TEST_P(CalcFaults, Outcome) {
    RunCase(GetParam());
}
// The table is built while GoogleTest registers its tests, before a fixture object exists. That is
// why the cases carry functions taking the host, which RunCase calls later.
INSTANTIATE_TEST_SUITE_P(Calc, CalcFaults, ::testing::ValuesIn(CalcCases()), FaultName);

/// TM_DATE, WAIT_UV ///

std::string TmDate(const std::string& time, const std::string& date) {
    return RecordWithFields("TM_DATE", {{10, "24"}, {18, time}, {23, "AMER"}, {35, date}}, 37);
}

std::vector<FaultCase> TimingCases() {
    // The fake host's clock: 22 December 2026, 12:00:00.
    const auto stamps = Holds({{1, "t"}, {2, "d"}, {5, "v"}});
    // TM_DATE writes the date before the time, though the record names the time's variable first.
    // With two variables these are PutVariable calls 1 and 2. With one variable they are
    // PutVariableEx calls 1 to 3 for date, blank and time: "v" grows to "v12/22/26", then to
    // "v12/22/26 ", then gets the time. A failed call leaves the text of the calls before it.
    const std::string two = TmDate("001", "002"), one = TmDate("005", "005");
    const std::string wait = RecordWithFields("WAIT_UV", {{14, "007"}, {22, "005"}});
    return {
        Fault("TmDateDateWriteFails", two, Service::PutVariable, 1, 1, "E2")
            .Given(stamps)
            .Then(Never(Service::GetTime)),
        Fault("TmDateDateWriteRefused", two, Service::PutVariable, 1, 6, "M2")
            .Given(stamps)
            .Then(Never(Service::GetTime)),
        // What was written before the failure stays written.
        Fault("TmDateTimeWriteFails", two, Service::PutVariable, 2, 1, "E2")
            .Given(stamps)
            .Leaves({{2, "d12/22/26"}}),
        Fault("TmDateTimeWriteRefused", two, Service::PutVariable, 2, 6, "M2")
            .Given(stamps)
            .Leaves({{2, "d12/22/26"}}),
        Fault("TmDateBlankWriteFails", one, Service::PutVariableEx, 2, 1, "E2")
            .Given(stamps)
            .Leaves({{5, "v12/22/26"}}),
        Fault("TmDateLastWriteRefused", one, Service::PutVariableEx, 3, 6, "M2")
            .Given(stamps)
            .Leaves({{5, "v12/22/26 "}}),
        // A clock that fails leaves the helper's empty buffer: an empty date.
        Fault("TmDateDateReadFails", two, Service::GetDate, 1, 1, "")
            .Given(stamps)
            .Leaves({{1, "t12:00:00"}}),

        Fault("WaitUvFirstReadFails", wait, Service::GetVariable, 1, 1, "W3")
            .Given(Holds({{7, ""}})),
        // The reads of the loop are not looked at; KeyCancel ends the wait.
        Fault("WaitUvLoopReadFails", wait, Service::GetVariable, 2, 1, "")
            .Given([](FakeHost& h) {
                h.setVar(7, "");
                // Status 5 means no key. It has to come first because the loop polls the keyboard
                // before it reads the variable: poll 1 finds nothing, the second GetVariable fails
                // as planned, and poll 2 takes KeyCancel. With the key alone, the wait would end
                // before the fault was reached.
                h.pushKeyStatus(5);
                h.pushKey(kKeyCancel);
            })
            .Returns(2),
        Fault("WaitUvKeyPollFails", wait, Service::GetKey, 1, 0xFFFF, "")
            .Given(Holds({{7, "Z"}}))
            .Returns(1),
    };
}

class TimingFaults : public FaultTest {};
TEST_P(TimingFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Timing, TimingFaults, ::testing::ValuesIn(TimingCases()), FaultName);

/// CHKUNIQ, VERIFY- ///

std::function<void(const FakeHost&)> Rows(const std::string& row0, const std::string& row1) {
    return [=](const FakeHost& h) {
        // Only as many columns as the expected text has are compared, but its blanks count: those
        // after VALID.DAT, and the 40 of the not-authorized case, demand that nothing else stands
        // there.
        EXPECT_EQ(h.row(0).substr(0, row0.size()), row0);
        EXPECT_EQ(h.row(1).substr(0, row1.size()), row1);
    };
}

std::vector<FaultCase> ListCases() {
    const std::string check = RecordWithFields("CHKUNIQ", {{10, "V"}, {14, "008"}, {26, "1"}});
    const std::string verify = RecordWithFields("VERIFY-", {{14, "004"}, {27, "VALID.DAT"}});
    const auto number = Holds({{4, "12345"}});
    // VERIFY- reports a refusal with ResultCode 2 and, for statuses 1, 10 and 12, plain text on
    // rows 0 and 1. ShownBox looks only for "BAD CFR " and "M2:", so the expected box is "".
    // CHKUNIQ keeps the table check on: after a failed read the recent values must be unchanged.
    return {
        Fault("ChkuniqUnreadable", check, Service::GetVariableEx, 1, 1, "U3")
            .Given(Holds({{8, "NEW"}})),
        Fault("VerifyUnreadable", verify, Service::GetVariableEx, 1, 1, "R3")
            .Given(number)
            .Then(Never(Service::ValidateNumber)),
        Fault("VerifyFileNotFound", verify, Service::ValidateNumber, 1, 1, "")
            .Given(number)
            .Returns(2)
            .Then(Rows("The validation file was not found", "VALID.DAT      ")),
        Fault("VerifyNotAuthorized", verify, Service::ValidateNumber, 1, 10, "")
            .Given(number)
            .Returns(2)
            .Then(Rows("Sorry, your number is not authorized.", std::string(40, ' '))),
        Fault("VerifyCannotCheckNow", verify, Service::ValidateNumber, 1, 12, "")
            .Given(number)
            .Returns(2)
            .Then(Rows("Sorry, your number cannot be checked ", "at this time.  Try again later")),
        Fault("VerifyOtherRefusal", verify, Service::ValidateNumber, 1, 5, "")
            .Given(number)
            .Returns(2)
            .Then(Never(Service::ClearScreen)),
    };
}

class ListFaults : public FaultTest {};
TEST_P(ListFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Lists, ListFaults, ::testing::ValuesIn(ListCases()), FaultName);

/// DICOUNT, DI_RATE ///

std::vector<FaultCase> CounterCases() {
    auto dicount = [](const std::string& op) {
        return RecordWithFields("DICOUNT", {{10, op}, {20, "003"}, {32, "005"}});
    };
    // Variable 6 is where S writes the rate, but for P it is where the interval is read from.
    auto rate = [](const std::string& op) {
        return RecordWithFields("DI_RATE", {{10, op}, {19, "003"}, {31, "006"}}, 33);
    };
    // The runner expects counter 3 to be 42 after each run, even where a failed SetCounter brings
    // no box.
    const auto held = Holds({{5, "old"}, {6, "old"}}, {{3, 42}});
    // DI_RATE puts its work between two KeyboardControl calls. The second, with al 0, must come
    // even when the command ends in an error box.
    auto bracketClosed = [](const FakeHost& h) {
        auto controls = h.callsOf(Service::KeyboardControl);
        // ASSERT stops the check here, because index 1 below needs two calls.
        ASSERT_EQ(controls.size(), 2u);
        EXPECT_EQ(controls[1].al(), 0);
    };
    // DI_RATE reads the counter twice, and a failure of either read must prevent the write. In the
    // last case both reads succeed with the counter at 42, so the rate is 0 and "old" becomes
    // "old0".
    return {
        Fault("DicountStoreWriteFails", dicount("S"), Service::PutVariableEx, 1, 1, "D4")
            .Given(held),
        Fault("DicountStoreWriteRefused", dicount("S"), Service::PutVariableEx, 1, 6, "M2")
            .Given(held),
        // A failed counter read delivers no count: nothing is stored or set.
        Fault("DicountStoreCounterUnreadable", dicount("S"), Service::ReadCounter, 1, 1, "")
            .Given(held)
            .Then(Never(Service::PutVariableEx)),
        Fault("DicountStepCounterUnreadable", dicount("I"), Service::ReadCounter, 1, 1, "")
            .Given(held)
            .Then(Never(Service::SetCounter)),
        Fault("DicountDownCounterUnreadable", dicount("D"), Service::ReadCounter, 1, 0xFFFF, "")
            .Given(held)
            .Then(Never(Service::SetCounter)),
        Fault("DicountSetNotLookedAt", dicount("I"), Service::SetCounter, 1, 1, "").Given(held),

        Fault("DiRateWriteFails", rate("S"), Service::PutVariable, 1, 1, "DC")
            .Given(held)
            .Then(bracketClosed),
        Fault("DiRateWriteRefused", rate("S"), Service::PutVariable, 1, 6, "M2")
            .Given(held)
            .Then(bracketClosed),
        Fault("DiRateFirstReadFails", rate("S"), Service::ReadCounter, 1, 1, "")
            .Given(held)
            .Then(Never(Service::PutVariable)),
        Fault("DiRateSecondReadFails", rate("S"), Service::ReadCounter, 2, 1, "")
            .Given(held)
            .Then(Never(Service::PutVariable)),
        Fault("DiRateIntervalUnreadable", rate("P"), Service::GetVariableEx, 1, 1, "DD")
            .Given(held)
            .Then(bracketClosed),
        Fault("DiRateBracketNotLookedAt", rate("S"), Service::KeyboardControl, 1, 1, "")
            .Given(held)
            .Leaves({{6, "old0"}}),
    };
}

class CounterFaults : public FaultTest {};
TEST_P(CounterFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Counters, CounterFaults, ::testing::ValuesIn(CounterCases()), FaultName);

}  // namespace
}  // namespace termcmd::test
