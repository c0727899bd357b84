// SEND: port and variable keywords, the escape pass, blocks and retries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/module_data.h"
#include "serial/serial_commands.h"
#include "support/command_test.h"
#include "support/fake_host.h"

namespace termcmd::test {
namespace {

// Checks how SEND turns a variable into bytes on a port. The command finds the port and variable
// keywords, reads the variable, replaces its \x escapes with single bytes and passes the text to
// the port in blocks, offering a block again while the port is busy. Most tests run a whole
// record; those for longer texts call SendInBlocks directly. The fake host gathers the accepted
// bytes in serialOut, which tests that loop over cases empty by hand before each one.
class SendTest : public CommandTest {};

// An escape always uses up four characters. In "\x4GB" the digit 4 makes byte 4, the G is
// swallowed and B follows. In "\xG1B" no digit comes first, so the byte is 0 and ends the text.
TEST_F(SendTest, EscapesBecomeSingleBytes) {
    struct Case {
        const char* text;
        std::string sent;
    } cases[] = {
        {"A\\x0dB", "A\rB"},
        {"\\X1B", "\x1b"},
        {"\\x1b", "\x1b"},
        {"\\xFF\\xa0", "\xff\xa0"},
        {"\\\\X41", "\\\\X41"},  // the first backslash protects the second
        {"\\n\\t", "\\n\\t"},
        {"AB\\", "AB\\"},
        {"AB\\x00CD", "AB"},  // byte 0 ends the text
        {"plain text", "plain text"},
        {"\\x02PALLET 0047\\x0D\\x0A\\x02LOC\\x0D", "\x02PALLET 0047\r\n\x02LOC\r"},
        // Not two hexadecimal digits: the digits before the first other
        // character make the byte, and the four characters are used up.
        {"A\\x4GB",
         "A\x04"
         "B"},
        {"A\\xG1B", "A"},
        {"A\\x4", "A\x04"},
        {"A\\x", "A"},
        {"\\x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ResetHost();
        host.serialOut[1].clear();
        host.setVar(12, c.text);
        EXPECT_EQ(Run(Record("SEND   SERIAL_1 VAR 012")), 0);
        EXPECT_EQ(host.serialOut[1], c.sent);
        auto writes = host.callsOf(Service::SerialWrite);
        // A text that becomes empty must not reach the port at all. The assertion stops the test
        // on a wrong count, before writes[0] is used.
        ASSERT_EQ(writes.size(), c.sent.empty() ? 0u : 1u);
        if (!writes.empty()) {
            // BX carries the length after the escapes are replaced, so "A\x0dB" counts 3, not 6.
            EXPECT_EQ(writes[0].in.bx, c.sent.size());
            EXPECT_EQ(writes[0].al(), 1);
        }
        EXPECT_EQ(host.countOf(Service::WriteText), 0u);
    }
}

// Variable 3 goes through the plain service and 4, 12 and 120 through the extended one. The
// keywords may stand in either order, and SERIAL_1 wins over an earlier SERIAL_2.
TEST_F(SendTest, PortAndVariableKeywords) {
    struct Case {
        const char* body;
        int port;
        Service read;
        int number;
    } cases[] = {
        {"SERIAL_2 VAR 003", 2, Service::GetVariable, 3},
        {"var=120 serial_2", 2, Service::GetVariableEx, 120},
        {"SERIAL_2 SERIAL_1 VAR 004", 1, Service::GetVariableEx, 4},
        {"SERIAL_1 VAR 12", 1, Service::GetVariableEx, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ResetHost();
        host.serialOut = {};
        host.setVar(c.number, "data");
        EXPECT_EQ(Run(Record(std::string("SEND   ") + c.body)), 0);
        ASSERT_EQ(host.countOf(c.read), 1u);
        const Call read = host.callsOf(c.read)[0];
        // The plain service takes the variable number in AL, the extended one in DX.
        EXPECT_EQ(c.read == Service::GetVariable ? read.al() : read.in.dx, c.number);
        EXPECT_EQ(host.serialOut[c.port], "data");
    }
}

// S1 is a missing port keyword, S3 a missing VAR, S2 a read status of 1 and S4 a failed write.
// "SERIAL 1" with a space is no port keyword.
TEST_F(SendTest, FailuresShowTheirCodes) {
    struct Case {
        const char* body;
        uint16_t readStatus;
        uint16_t writeStatus;
        const char* code;
        size_t writeCalls;
    } cases[] = {
        {"VAR 012", 0, 0, "S1", 0},
        {"SERIAL 1 var 012", 0, 0, "S1", 0},
        {"SERIAL_1 VA 012", 0, 0, "S3", 0},
        {"SERIAL_1 VAR 012", 1, 0, "S2", 0},
        {"SERIAL_1 VAR 012", 0, 0xFFFF, "S4", 1},
        {"SERIAL_1 VAR 012", 0, 13, "S4", 1},
        {"SERIAL_1 VAR 012", 2, 0, "", 1},  // any read status but 1 is success
        {"SERIAL_1 VAR 012", 0, 7, "", 1},  // any write status but 5, -1, 13 takes the block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + std::string(" ") + c.code);
        ResetHost();
        host.setVar(12, "data");
        if (c.readStatus != 0) host.readFailures[12] = c.readStatus;
        host.serialWriteAnswers[1] = {c.writeStatus};
        // Only a case that ends in an error box needs a key to close it.
        if (*c.code != '\0') host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(Record(std::string("SEND   ") + c.body)), 0);
        EXPECT_EQ(ShownCode(), c.code);
        EXPECT_EQ(host.countOf(Service::SerialWrite), c.writeCalls);
        // Cases that fail before the write leave their answer unused, and it would otherwise serve
        // a later write.
        host.serialWriteAnswers[1].clear();
    }
}

TEST_F(SendTest, ReadThatStoresNothingSendsTheKeywordBody) {
    // The variable is read into the buffer that holds the upper-cased body.
    host.readFailures[12] = 2;
    EXPECT_EQ(Run(Record("SEND   serial_1 var 012")), 0);
    EXPECT_EQ(host.serialOut[1], "SEND   SERIAL_1 VAR 012");
}

// Status 5 takes nothing, so three offers put "hello" on the port once. The delay follows every
// offer, the accepted one included.
TEST_F(SendTest, BusyPortIsOfferedTheSameBlockAgain) {
    host.setVar(12, "hello");
    host.serialWriteAnswers[1] = {5, 5, 0};
    EXPECT_EQ(Run(Record("SEND   SERIAL_1 VAR 012")), 0);
    EXPECT_EQ(host.services(),
              (std::vector<Service>{Service::GetVariableEx, Service::SerialWrite, Service::Delay,
                                    Service::SerialWrite, Service::Delay, Service::SerialWrite,
                                    Service::Delay}));
    EXPECT_EQ(host.delays(), (std::vector<uint16_t>{5, 5, 5}));
    for (const Call& c : host.callsOf(Service::SerialWrite))
        EXPECT_EQ(c.text, "hello");
    EXPECT_EQ(host.serialOut[1], "hello");
}

TEST_F(SendTest, LongestVariableGoesInOneBlock) {
    std::string text(255, 'v');
    host.setVar(12, text);
    // A marker: a write running past the end of the text buffer would change it.
    ModuleData.ScannerPacket[0] = 'p';  // the byte after ScratchText
    EXPECT_EQ(Run(Record("SEND   SERIAL_1 VAR 012")), 0);
    ASSERT_EQ(host.countOf(Service::SerialWrite), 1u);
    EXPECT_EQ(host.serialOut[1], text);
    EXPECT_EQ(ModuleData.ScannerPacket[0], 'p') << "the escape pass wrote past ScratchText";
}

TEST_F(SendTest, TextWithoutNulInTheBufferStopsAtItsEnd) {
    // Stands in for a read that reports success but fills the whole buffer and leaves no closing
    // zero.
    host.overrides[Service::GetVariableEx] = [](Call&, Registers& regs) {
        memset(regs.es_bx, 'v', kScratchTextSize);
        regs.ax = 0;
    };
    ModuleData.ScannerPacket[0] = 'p';
    // A scan running past the buffer would stop here after picking up the 'p', so the comparison
    // of the sent text would show it.
    ModuleData.ScannerPacket[1] = '\0';
    EXPECT_EQ(Run(Record("SEND   SERIAL_1 VAR 012")), 0);
    // The last place in the buffer goes to the closing zero, so one character fewer than its size
    // is sent.
    EXPECT_EQ(host.serialOut[1], std::string(kScratchTextSize - 1, 'v'));
    EXPECT_EQ(ModuleData.ScannerPacket[0], 'p') << "the escape pass wrote past ScratchText";
}

// Exactly 256 characters must go as one block with no empty one after it, while 257 need a second
// block of 1.
TEST_F(SendTest, TextsGoInBlocksOfAtMost256) {
    struct Case {
        size_t length;
        std::vector<uint16_t> blocks;
    } cases[] = {{300, {256, 44}}, {256, {256}}, {257, {256, 1}}, {600, {256, 256, 88}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ResetHost();
        host.serialOut[2].clear();
        std::string text;
        // 256 is not a multiple of 26, so a block that is repeated, lost or started at the wrong
        // place breaks the alphabet and shows in the comparison.
        for (size_t i = 0; i < c.length; ++i)
            text += char('a' + i % 26);
        EXPECT_TRUE(SendInBlocks(2, text.c_str()));
        std::vector<uint16_t> blocks;
        for (const Call& w : host.callsOf(Service::SerialWrite))
            blocks.push_back(w.in.bx);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(host.serialOut[2], text);
    }
}

TEST_F(SendTest, FailedPortKeepsTheBlocksAlreadyTaken) {
    std::string text(300, 'z');
    // Marks the first character of the second block.
    text[256] = 'y';
    // The first block of 256 is taken; the second, of 44, is refused as busy, offered again and
    // then fails. That makes three writes and three delays, the last delay after the failure.
    host.serialWriteAnswers[1] = {0, 5, 13};
    EXPECT_FALSE(SendInBlocks(1, text.c_str()));
    auto writes = host.callsOf(Service::SerialWrite);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2].text, text.substr(256));
    EXPECT_EQ(host.serialOut[1], text.substr(0, 256));
    EXPECT_EQ(host.delays().size(), 3u);
}

}  // namespace
}  // namespace termcmd::test
