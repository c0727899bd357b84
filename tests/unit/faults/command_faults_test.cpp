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
    const auto operands = Holds({{1, "old"}, {3, "5"}, {4, "7"}});
    for (const std::string name : {"COMPARE", "CMP_INT"}) {
        const std::string r =
            RecordWithFields(name, {{12, "003"}, {17, "LT"}, {22, "004"}, {32, "S"}});
        const std::string id = name == "COMPARE" ? "Compare" : "CmpInt";
        cases.push_back({id + "FirstUnreadable",
                         r,
                         Service::GetVariable,
                         1,
                         1,
                         "C2",
                         0,
                         {},
                         operands,
                         Never(Service::GetVariableEx)});
        cases.push_back(
            {id + "SecondUnreadable", r, Service::GetVariableEx, 1, 1, "C3", 0, {}, operands});
        // A success that stores nothing leaves an empty text, less than "7".
        cases.push_back(
            {id + "FirstStoresNothing", r, Service::GetVariable, 1, 2, "", 1, {}, operands});
    }
    const std::string add = RecordWithFields("INTMATH", {{12, "003"}, {17, "+"}, {21, "004"}});
    cases.push_back(
        {"IntMathFirstUnreadable", add, Service::GetVariable, 1, 1, "C2", 0, {}, operands});
    cases.push_back(
        {"IntMathSecondUnreadable", add, Service::GetVariableEx, 1, 1, "C3", 0, {}, operands});
    cases.push_back({"IntMathSecondStoresNothing",
                     add,
                     Service::GetVariableEx,
                     1,
                     2,
                     "",
                     0,
                     {{1, "old5"}},
                     operands});
    // The result's write is not looked at.
    cases.push_back({"IntMathWriteFails", add, Service::PutVariable, 1, 1, "", 0, {}, operands});
    cases.push_back({"IntMathWriteRefused", add, Service::PutVariable, 1, 6, "", 0, {}, operands});
    return cases;
}

class CalcFaults : public FaultTest {};
TEST_P(CalcFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Calc, CalcFaults, ::testing::ValuesIn(CalcCases()), FaultName);

/// TM_DATE, WAIT_UV ///

std::string TmDate(const std::string& time, const std::string& date) {
    return RecordWithFields("TM_DATE", {{10, "24"}, {18, time}, {23, "AMER"}, {35, date}}, 37);
}

std::vector<FaultCase> TimingCases() {
    // The fake host's clock: 22 December 2026, 12:00:00.
    const auto stamps = Holds({{1, "t"}, {2, "d"}, {5, "v"}});
    const std::string two = TmDate("001", "002"), one = TmDate("005", "005");
    const std::string wait = RecordWithFields("WAIT_UV", {{14, "007"}, {22, "005"}});
    return {
        {"TmDateDateWriteFails",
         two,
         Service::PutVariable,
         1,
         1,
         "E2",
         0,
         {},
         stamps,
         Never(Service::GetTime)},
        {"TmDateDateWriteRefused",
         two,
         Service::PutVariable,
         1,
         6,
         "M2",
         0,
         {},
         stamps,
         Never(Service::GetTime)},
        // What was written before the failure stays written.
        {"TmDateTimeWriteFails",
         two,
         Service::PutVariable,
         2,
         1,
         "E2",
         0,
         {{2, "d12/22/26"}},
         stamps},
        {"TmDateTimeWriteRefused",
         two,
         Service::PutVariable,
         2,
         6,
         "M2",
         0,
         {{2, "d12/22/26"}},
         stamps},
        {"TmDateBlankWriteFails",
         one,
         Service::PutVariableEx,
         2,
         1,
         "E2",
         0,
         {{5, "v12/22/26"}},
         stamps},
        {"TmDateLastWriteRefused",
         one,
         Service::PutVariableEx,
         3,
         6,
         "M2",
         0,
         {{5, "v12/22/26 "}},
         stamps},
        // A clock that fails leaves the helper's empty buffer: an empty date.
        {"TmDateDateReadFails", two, Service::GetDate, 1, 1, "", 0, {{1, "t12:00:00"}}, stamps},

        {"WaitUvFirstReadFails", wait, Service::GetVariable, 1, 1, "W3", 0, {}, Holds({{7, ""}})},
        // The reads of the loop are not looked at; KeyCancel ends the wait.
        {"WaitUvLoopReadFails",
         wait,
         Service::GetVariable,
         2,
         1,
         "",
         2,
         {},
         [](FakeHost& h) {
             h.setVar(7, "");
             h.pushKeyStatus(5);
             h.pushKey(kKeyCancel);
         }},
        {"WaitUvKeyPollFails", wait, Service::GetKey, 1, 0xFFFF, "", 1, {}, Holds({{7, "Z"}})},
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
        EXPECT_EQ(h.row(0).substr(0, row0.size()), row0);
        EXPECT_EQ(h.row(1).substr(0, row1.size()), row1);
    };
}

std::vector<FaultCase> ListCases() {
    const std::string check = RecordWithFields("CHKUNIQ", {{10, "V"}, {14, "008"}, {26, "1"}});
    const std::string verify = RecordWithFields("VERIFY-", {{14, "004"}, {27, "VALID.DAT"}});
    const auto number = Holds({{4, "12345"}});
    return {
        {"ChkuniqUnreadable",
         check,
         Service::GetVariableEx,
         1,
         1,
         "U3",
         0,
         {},
         Holds({{8, "NEW"}})},
        {"VerifyUnreadable",
         verify,
         Service::GetVariableEx,
         1,
         1,
         "R3",
         0,
         {},
         number,
         Never(Service::ValidateNumber)},
        {"VerifyFileNotFound",
         verify,
         Service::ValidateNumber,
         1,
         1,
         "",
         2,
         {},
         number,
         Rows("The validation file was not found", "VALID.DAT      ")},
        {"VerifyNotAuthorized",
         verify,
         Service::ValidateNumber,
         1,
         10,
         "",
         2,
         {},
         number,
         Rows("Sorry, your number is not authorized.", std::string(40, ' '))},
        {"VerifyCannotCheckNow",
         verify,
         Service::ValidateNumber,
         1,
         12,
         "",
         2,
         {},
         number,
         Rows("Sorry, your number cannot be checked ", "at this time.  Try again later")},
        {"VerifyOtherRefusal",
         verify,
         Service::ValidateNumber,
         1,
         5,
         "",
         2,
         {},
         number,
         Never(Service::ClearScreen)},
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
    auto rate = [](const std::string& op) {
        return RecordWithFields("DI_RATE", {{10, op}, {19, "003"}, {31, "006"}}, 33);
    };
    const auto held = Holds({{5, "old"}, {6, "old"}}, {{3, 42}});
    auto bracketClosed = [](const FakeHost& h) {
        auto controls = h.callsOf(Service::KeyboardControl);
        ASSERT_EQ(controls.size(), 2u);
        EXPECT_EQ(controls[1].al(), 0);
    };
    return {
        {"DicountStoreWriteFails", dicount("S"), Service::PutVariableEx, 1, 1, "D4", 0, {}, held},
        {"DicountStoreWriteRefused", dicount("S"), Service::PutVariableEx, 1, 6, "M2", 0, {}, held},
        // A failed counter read delivers no count: nothing is stored or set.
        {"DicountStoreCounterUnreadable",
         dicount("S"),
         Service::ReadCounter,
         1,
         1,
         "",
         0,
         {},
         held,
         Never(Service::PutVariableEx)},
        {"DicountStepCounterUnreadable",
         dicount("I"),
         Service::ReadCounter,
         1,
         1,
         "",
         0,
         {},
         held,
         Never(Service::SetCounter)},
        {"DicountDownCounterUnreadable",
         dicount("D"),
         Service::ReadCounter,
         1,
         0xFFFF,
         "",
         0,
         {},
         held,
         Never(Service::SetCounter)},
        {"DicountSetNotLookedAt", dicount("I"), Service::SetCounter, 1, 1, "", 0, {}, held},

        {"DiRateWriteFails",
         rate("S"),
         Service::PutVariable,
         1,
         1,
         "DC",
         0,
         {},
         held,
         bracketClosed},
        {"DiRateWriteRefused",
         rate("S"),
         Service::PutVariable,
         1,
         6,
         "M2",
         0,
         {},
         held,
         bracketClosed},
        {"DiRateFirstReadFails",
         rate("S"),
         Service::ReadCounter,
         1,
         1,
         "",
         0,
         {},
         held,
         Never(Service::PutVariable)},
        {"DiRateSecondReadFails",
         rate("S"),
         Service::ReadCounter,
         2,
         1,
         "",
         0,
         {},
         held,
         Never(Service::PutVariable)},
        {"DiRateIntervalUnreadable",
         rate("P"),
         Service::GetVariableEx,
         1,
         1,
         "DD",
         0,
         {},
         held,
         bracketClosed},
        {"DiRateBracketNotLookedAt",
         rate("S"),
         Service::KeyboardControl,
         1,
         1,
         "",
         0,
         {{6, "old0"}},
         held},
    };
}

class CounterFaults : public FaultTest {};
TEST_P(CounterFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Counters, CounterFaults, ::testing::ValuesIn(CounterCases()), FaultName);

}  // namespace
}  // namespace termcmd::test
