// COMPARE and CMP_INT: relations, action letters, text and integer order,
// and the checks in their order.
#include <gtest/gtest.h>

#include <string>

#include "support/command_test.h"

namespace termcmd::test {
namespace {

// Name at columns 2-8, variable A at 12-14, relation at 17-18, variable B
// at 22-24, action at 32: RecordLength 31.
std::string CompareRecord(const std::string& name, const std::string& a, const std::string& rel,
                          const std::string& b, char action) {
    // Columns count from 0 and start with the two length digits, so 2 + 7 for the name + 3 blanks
    // puts variable A at 12. The name must fill seven characters, each variable number three and
    // the relation two, hence "E " with its blank; a shorter text would shift the fields after it
    // to the left.
    return Record(name + "   " + a + "  " + rel + "   " + b + "       " + action);
}

class CompareTest : public CommandTest {};

TEST_F(CompareTest, OutcomesOfRelationsAndActions) {
    // With action S a relation that holds gives 1 and one that does not gives 0. CMP_INT compares
    // 16-bit values: 70000 - 65536 = 4464, so those two texts are equal, and "12abc" counts as 12
    // because reading stops at the first character that is no digit.
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        const char* rel;
        char action;
        uint16_t result;
    } cases[] = {
        {"COMPARE", "10", "9", "GT", 'S', 0},  // text order: "10" before "9"
        {"CMP_INT", "10", "9", "GT", 'S', 1},
        {"COMPARE", "abc", "ABC", "E ", 'S', 0},
        {"COMPARE", "abc", "abc", "EQ", 'S', 1},  // column 18 unread after E
        {"COMPARE", "ab", "abc", "LT", 'S', 1},   // a prefix is the smaller
        {"COMPARE", "abc", "ab", "GT", 'S', 1},
        {"COMPARE", "\x80", "a", "GT", 'S', 1},  // unsigned bytes
        {"COMPARE", "a b", "ab", "LT", 'S', 1},  // a blank counts
        {"COMPARE", "", "", "GE", 'S', 1},
        {"COMPARE", "x", "x", "LE", 'S', 1},
        {"COMPARE", "x", "y", "N ", 'S', 1},
        {"COMPARE", "x", "x", "N ", 'S', 0},
        {"COMPARE", "x", "y", "ge", 'S', 0},
        {"COMPARE", "x", "y", "lt", 's', 1},  // lower-case letters
        {"CMP_INT", "007", "7", "E ", 'S', 1},
        {"CMP_INT", "12abc", "12", "E ", 'S', 1},
        {"CMP_INT", "", "0", "E ", 'S', 1},
        {"CMP_INT", " \t+5", "5", "E ", 'S', 1},
        {"CMP_INT", "70000", "4464", "E ", 'S', 1},
        {"CMP_INT", "-1", "0", "LT", 'S', 1},
        {"CMP_INT", "-1", "0", "GE", 'S', 0},
        {"CMP_INT", "5", "5", "GT", 'S', 0},
        {"CMP_INT", "5", "5", "LE", 'S', 1},
        {"CMP_INT", "32767", "-32768", "GT", 'S', 1},
        // Action N inverts, A and C give 2.
        {"COMPARE", "x", "x", "E ", 'N', 0},
        {"COMPARE", "x", "y", "E ", 'n', 1},
        {"COMPARE", "x", "x", "E ", 'A', 2},
        {"COMPARE", "x", "y", "E ", 'a', 0},
        {"COMPARE", "x", "x", "E ", 'C', 0},
        {"COMPARE", "x", "y", "E ", 'c', 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " [" + c.a + "] " + c.rel + " [" + c.b + "] " +
                     c.action);
        // Variables and recorded calls must start afresh for each row, since the counts below are
        // absolute.
        ResetHost();
        host.setVar(10, c.a);
        host.setVar(20, c.b);
        EXPECT_EQ(Run(CompareRecord(c.name, "010", c.rel, "020", c.action)), c.result);
        EXPECT_EQ(ShownCode(), "");
        EXPECT_EQ(host.countOf(Service::WriteText), 0u);
        // Both write services are counted because the variable number decides which one is used; a
        // comparison may use neither.
        EXPECT_EQ(host.countOf(Service::PutVariable) + host.countOf(Service::PutVariableEx), 0u);
    }
}

TEST_F(CompareTest, ErrorsInTheOrderOfTheChecks) {
    // The rows with more than one defect fix the order: length, read of A, read of B, action,
    // relation. The two names differ in their shortest length: COMPARE refuses 30 here, while
    // CMP_INT refuses 29 (two digits plus 29 characters, ending at column 30) and accepts 30 in a
    // later test.
    struct Case {
        std::string record;
        const char* code;
        // This shows how far the command got: 0 for a length error, 1 when A fails, 2 when B fails
        // or a later check refuses.
        size_t reads;  // variable reads before the box
    } cases[] = {
        {Record(std::string(30, ' ').replace(0, 7, "COMPARE")), "C1", 0},
        {CompareRecord("CMP_INT", "010", "E ", "020", 'S').substr(0, 31).replace(0, 2, "29"), "C1",
         0},
        {CompareRecord("COMPARE", "666", "E ", "020", 'S'), "C2", 1},
        {CompareRecord("COMPARE", "666", "XX", "020", ' '), "C2", 1},
        {CompareRecord("CMP_INT", "010", "E ", "666", 'S'), "C3", 2},
        {CompareRecord("COMPARE", "010", "E ", "020", ' '), "C4", 2},
        {CompareRecord("COMPARE", "010", "E ", "020", 'X'), "C4", 2},
        {CompareRecord("COMPARE", "010", "GQ", "020", ' '), "C4", 2},  // C4 before C5
        {CompareRecord("COMPARE", "010", "GQ", "020", 'S'), "C5", 2},
        {CompareRecord("COMPARE", "010", "L ", "020", 'S'), "C5", 2},
        {CompareRecord("CMP_INT", "010", "X ", "020", 'S'), "C5", 2},
        {CompareRecord("CMP_INT", "010", "  ", "020", 'S'), "C5", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ResetHost();
        // Variables 10 and 20 are left unset, which is no error; only 666 answers with the failing
        // status 1.
        host.readFailures[666] = 1;
        host.pushKey(kKeyEnter);
        // An error returns 0 just like a false relation, so the shown code is what tells them
        // apart.
        EXPECT_EQ(Run(c.record), 0);
        EXPECT_EQ(ShownCode(), c.code);
        EXPECT_TRUE(host.keys.empty()) << "the box waits for a key";
        EXPECT_EQ(host.countOf(Service::GetVariable) + host.countOf(Service::GetVariableEx),
                  c.reads);
    }
}

TEST_F(CompareTest, ReadFailureIsOnlyStatusOne) {
    // Variable 10 has no text, so both sides compare as empty and relation E holds.
    host.readFailures[10] = 2;  // any other status is success
    host.setVar(20, "");
    EXPECT_EQ(Run(CompareRecord("COMPARE", "010", "E ", "020", 'S')), 1);
}

TEST_F(CompareTest, CmpIntActionJustPastTheBody) {
    // RecordLength 30 leaves column 32 outside the body: the record's NUL
    // there is no action letter, the host's further text is.
    std::string body = CompareRecord("CMP_INT", "010", "E ", "020", 'S').substr(2, 30);
    // The body holds columns 2 to 31, so a new length can be put in front of it. The refused
    // action opens a box, which needs this key to end.
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Run("30" + body), 0);
    EXPECT_EQ(ShownCode(), "C4");
    ResetHost();
    // The text now has an A at column 32 although the length still says 30. Both variables are
    // unset and equal, so action A gives 2 without a box.
    EXPECT_EQ(Run("30" + body + "A"), 2);
    EXPECT_EQ(ShownCode(), "");
}

TEST_F(CompareTest, VariablesThreeAndFourTakeDifferentServices) {
    host.setVar(3, "q");
    host.setVar(4, "q");
    EXPECT_EQ(Run(CompareRecord("COMPARE", "003", "E ", "004", 'S')), 1);
    // The calls are indexed below, so a wrong count must end the test here.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].service, Service::GetVariable);
    // The plain service takes the variable number in AL, the Ex service takes it in DX. Number 3
    // is the last one that goes to the plain service.
    EXPECT_EQ(host.calls[0].al(), 3);
    EXPECT_EQ(host.calls[1].service, Service::GetVariableEx);
    EXPECT_EQ(host.calls[1].in.dx, 4);
}

TEST_F(CompareTest, WholeNameInAnyCaseDispatches) {
    host.setVar(10, "same");
    host.setVar(20, "same");
    for (const char* name : {"compare", "CoMpArE", "cmp_int", "Cmp_Int"}) {
        SCOPED_TRACE(name);
        // Both variables hold the same text, so they are equal as text and as integers, and action
        // A gives 2 for either command.
        EXPECT_EQ(Run(CompareRecord(name, "010", "E ", "020", 'A')), 2);
    }
    host.pushKey(kKeyEnter);
    // The blank keeps the name seven characters wide and the other fields in place, so the name
    // alone causes M1, a code outside the C series of the command itself.
    EXPECT_EQ(Run(CompareRecord("COMPAR ", "010", "E ", "020", 'A')), 0);
    EXPECT_EQ(ShownCode(), "M1");
}

}  // namespace
}  // namespace termcmd::test
