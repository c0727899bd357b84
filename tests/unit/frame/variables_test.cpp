// Variable routes: plain services for numbers up to 3, extended above.
#include "frame/variables.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace termcmd::test {
namespace {

// Checks that the variable's number alone picks the host service, that the number travels in the
// register this service expects, and that the host's status comes back unchanged. The outcome is
// read from the fake host's call log and variable texts.
TEST(VariableRoutes, ByNumber) {
    struct Case {
        // The comparison with 3 is signed: -1 takes the plain route, where AL holds its low byte,
        // 255. From 4 on the number goes in DX and AL is 0.
        int16_t number;
        Service read, write;
        uint16_t al, dx;
    } cases[] = {
        {3, Service::GetVariable, Service::PutVariable, 3, 0},
        {0, Service::GetVariable, Service::PutVariable, 0, 0},
        {-1, Service::GetVariable, Service::PutVariable, 255, 0},
        {4, Service::GetVariableEx, Service::PutVariableEx, 0, 4},
        {300, Service::GetVariableEx, Service::PutVariableEx, 0, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // A new host for each case keeps the read at index 0 of the log and the write at index 1.
        FakeHost host;
        char buffer[256];
        EXPECT_EQ(ReadVariable(c.number, buffer), 0);
        EXPECT_EQ(WriteVariable(c.number, "x"), 0);
        ASSERT_EQ(host.calls.size(), 2u);
        EXPECT_EQ(host.calls[0].service, c.read);
        EXPECT_EQ(host.calls[1].service, c.write);
        for (const Call& call : host.calls) {
            EXPECT_EQ(call.al(), c.al);
            EXPECT_EQ(call.in.dx, c.dx);
        }
    }
}

TEST(VariableRoutes, ReadDeliversTheTextAndWritesAppend) {
    FakeHost host;
    host.setVar(7, "abc");
    char buffer[256];
    EXPECT_EQ(ReadVariable(7, buffer), 0);
    EXPECT_STREQ(buffer, "abc");
    WriteVariable(7, "de");
    WriteVariable(7, "f");
    EXPECT_EQ(host.var(7), "abcdef") << "two writes leave both texts";
    host.readFailures[7] = 1;
    EXPECT_EQ(ReadVariable(7, buffer), 1) << "the read status comes back as the host gave it";
    host.writeFailures[2] = 6;
    EXPECT_EQ(WriteVariable(2, "x"), 6);
}

}  // namespace
}  // namespace termcmd::test
