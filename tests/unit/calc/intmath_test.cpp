// INTMATH: wrapping 16-bit arithmetic appended to host variable 1, and the
// checks in their order.
#include <gtest/gtest.h>

#include <string>

#include "support/command_test.h"

namespace termcmd::test {
namespace {

// Variable A at columns 12-14, operator at 17, variable B at 21-23:
// RecordLength 22.
std::string IntMathRecord(const std::string& a, char op, const std::string& b) {
    // Two length digits, seven name characters and three blanks put A at column 12; the operator
    // follows at 17 and B at 21. Both numbers must be three digits wide to keep these places.
    return Record("INTMATH   " + a + "  " + op + "   " + b);
}

class IntMathTest : public CommandTest {};

TEST_F(IntMathTest, ResultsWrapInSixteenBits) {
    // Results keep their low 16 bits as a signed value: 300 * 300 = 90000, less 65536 is 24464,
    // and 200 * 200 = 40000 becomes -25536. Division cuts toward zero, so -7 / 2 is -3. -32768 /
    // -1 would be 32768, which wraps back to -32768.
    struct Case {
        const char* a;
        char op;
        const char* b;
        const char* result;
    } cases[] = {
        {"12", '+', "5", "17"},          {"12", '-', "5", "7"},
        {"12", '*', "5", "60"},          {"12", '/', "5", "2"},
        {"-7", '/', "2", "-3"},          {"7", '/', "-2", "-3"},
        {"300", '*', "300", "24464"},    {"200", '*', "200", "-25536"},
        {"32767", '+', "1", "-32768"},   {"-32768", '-', "1", "32767"},
        {"-32768", '/', "-1", "-32768"}, {"-32768", '*', "-1", "-32768"},
        {"12abc", '+', "0", "12"},       {"abc", '+', "", "0"},
        {"70000", '+', "0", "4464"},     {"0", '-', "5", "-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + c.b);
        // Results are appended to variable 1, so without a reset each row would find the earlier
        // results in front of its own.
        ResetHost();
        host.setVar(10, c.a);
        host.setVar(20, c.b);
        EXPECT_EQ(Run(IntMathRecord("010", c.op, "020")), 0);
        EXPECT_EQ(host.var(1), c.result);
        EXPECT_EQ(ShownCode(), "");
    }
}

TEST_F(IntMathTest, ResultIsAppendedToVariableOneThroughThePlainService) {
    host.setVar(1, "x");
    host.setVar(400, "12");
    host.setVar(3, "5");
    EXPECT_EQ(Run(IntMathRecord("400", '*', "003")), 0);
    EXPECT_EQ(host.var(1), "x60");
    // A is read before B, each through the service its number selects: 400 through Ex, 3 through
    // the plain one.
    std::vector<Service> want = {Service::GetVariableEx, Service::GetVariable,
                                 Service::PutVariable};
    EXPECT_EQ(host.services(), want);
    EXPECT_EQ(host.calls[2].al(), 1);
}

TEST_F(IntMathTest, AFailedResultWriteGoesUnnoticed) {
    host.setVar(10, "1");
    host.writeFailures[1] = 1;
    // The return value is 0 with or without a stored result, so the two counts below carry the
    // test: one write was tried and no box was drawn.
    EXPECT_EQ(Run(IntMathRecord("010", '+', "010")), 0);
    EXPECT_EQ(host.countOf(Service::PutVariable), 1u);
    EXPECT_EQ(host.countOf(Service::WriteText), 0u);
}

TEST_F(IntMathTest, ErrorsInTheOrderOfTheChecksWriteNothing) {
    // The rows with operator x and a failing variable show that both reads come before the
    // operator is looked at. The first row keeps 21 characters after the length digits, which cuts
    // the last digit of B.
    struct Case {
        std::string record;
        const char* code;
        size_t reads;
    } cases[] = {
        {IntMathRecord("010", '+', "020").substr(0, 23).replace(0, 2, "21"), "C1", 0},
        {IntMathRecord("666", '+', "020"), "C2", 1},
        {IntMathRecord("666", 'x', "020"), "C2", 1},
        {IntMathRecord("010", 'x', "666"), "C3", 2},
        {IntMathRecord("010", 'x', "020"), "C5", 2},
        {IntMathRecord("010", ' ', "020"), "C5", 2},
        {IntMathRecord("010", '/', "030"), "C5", 2},  // division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ResetHost();
        host.setVar(10, "7");
        host.setVar(20, "3");
        // The zero divisor for the last row, which gets the same code as an unknown operator.
        host.setVar(30, "0");
        host.readFailures[666] = 1;
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        EXPECT_EQ(ShownCode(), c.code);
        EXPECT_TRUE(host.keys.empty());
        EXPECT_EQ(host.countOf(Service::GetVariable) + host.countOf(Service::GetVariableEx),
                  c.reads);
        EXPECT_EQ(host.countOf(Service::PutVariable) + host.countOf(Service::PutVariableEx), 0u);
    }
}

TEST_F(IntMathTest, LengthTwentyTwoIsEnoughWhenTheTextEndsThere) {
    host.setVar(10, "4");
    host.setVar(2, "5");
    EXPECT_EQ(Run("22INTMATH   010  +   002"), 0);
    EXPECT_EQ(host.var(1), "9");
    // Without this reset the second 9 would be appended to the first and give "99".
    ResetHost();
    host.setVar(10, "4");
    host.setVar(2, "5");
    // The length still claims 22 but only 21 characters follow, so the length check passes and B
    // is read from "02" as 2.
    EXPECT_EQ(Run("22INTMATH   010  +   02"), 0) << "a cut field reads its digits";
    EXPECT_EQ(host.var(1), "9");
}

}  // namespace
}  // namespace termcmd::test
