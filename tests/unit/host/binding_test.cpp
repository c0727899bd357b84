// Register use of every host service binding: which registers carry each
// argument, that every other register is 0 and every other pointer NULL,
// and when results are copied back to the caller.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "termcmd/platform_abi.h"

namespace termcmd {
namespace {

// A handler that records what it was given and answers fixed registers.
struct Probe {
    // The table test expects exactly one host call from each binding.
    int calls = 0;
    uint8_t vector = 0;
    // The registers as the binding loaded them, before the answer goes in.
    Registers in{};
    Registers answer{};  // everything but the pointers is copied into the call's registers

    // A static function with a context pointer, since the handler is installed as a plain
    // function; the context is the probe itself. The input must be copied first because the answer
    // goes into the same registers. The two pointer fields stay as the binding set them.
    static void Handle(void* context, uint8_t vector, Registers* regs) {
        auto* p = static_cast<Probe*>(context);
        ++p->calls;
        p->vector = vector;
        p->in = *regs;
        regs->ax = p->answer.ax;
        regs->bx = p->answer.bx;
        regs->cx = p->answer.cx;
        regs->dx = p->answer.dx;
    }
};

// Routes the host calls of each test to its own probe. The handler is global state, so tests built
// on this fixture share it and must not run side by side in one process.
class BindingTest : public ::testing::Test {
  protected:
    Probe probe;
    void SetUp() override { SetInterruptHandler(Probe::Handle, &probe); }
    // The handler holds a pointer to this fixture's probe, so it must be gone before the fixture
    // is destroyed.
    void TearDown() override { SetInterruptHandler(nullptr, nullptr); }
    // Sets what later calls get back, until it is called again or the probe is reset.
    void Answer(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        probe.answer = Registers{ax, bx, cx, dx, nullptr, nullptr};
    }
};

// These two have a fixed address for the whole run, so the table can compare pointers and its
// lambdas can use them without a capture.
char text[] = "text";
char buffer[16];

struct Expected {
    const char* name;
    // Holds the call back until the loop has reset the probe; run while the table is being built,
    // it would be counted too early.
    std::function<uint16_t()> call;
    uint8_t vector;
    Registers in;
};

// In the expected values the high byte of AX selects the service and the low byte often carries an
// argument: HostSetCounter(3, ...) gives 0x0103. Two small arguments can share a register:
// HostSetCursor(1, 39) puts 1 and 39 (0x27) into DX as 0x0127. The serial calls pass their pointer
// in dx_cx, as BX is taken by a number there.
TEST_F(BindingTest, EveryServiceLoadsExactlyItsRegisters) {
    uint32_t count = 0;
    uint16_t word = 0, word2 = 0;
    uint8_t b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0;
    uint8_t settings[4] = {};
    uint8_t packet[8] = {};
    const std::vector<Expected> table = {
        {"HostReadCounter",
         [&] { return HostReadCounter(105, &count); },
         0x40,
         {0x0069, 0, 0, 0, nullptr, nullptr}},
        {"HostSetCounter",
         [] { return HostSetCounter(3, 0x1234, 0xABCD); },
         0x40,
         {0x0103, 0, 0x1234, 0xABCD, nullptr, nullptr}},
        {"HostGetKey",
         [&] { return HostGetKey(&word); },
         0x41,
         {0x0000, 0, 0, 0, nullptr, nullptr}},
        {"HostKeyboardControl",
         [] {
             // The first value goes to AL, the second to BH and the third to BL, which gives AX
             // 0x0101 and BX 0x0203.
             return HostKeyboardControl({1, 2, 3});
         },
         0x41,
         {0x0101, 0x0203, 0, 0, nullptr, nullptr}},
        {"HostGetDate",
         [&] { return HostGetDate(3, buffer, &b1); },
         0x42,
         {0x0003, 0, 0, 0, buffer, nullptr}},
        {"HostGetTime",
         [&] { return HostGetTime(2, buffer, &b1); },
         0x42,
         {0x0102, 0, 0, 0, buffer, nullptr}},
        {"HostTone", [] { return HostTone(7, 60); }, 0x43, {0x0007, 60, 0, 0, nullptr, nullptr}},
        {"HostReadScanner",
         [&] { return HostReadScanner(packet, 200); },
         0x43,
         {0x0200, 0, 200, 0, packet, nullptr}},
        {"HostToneSetup",
         [] { return HostToneSetup(0, 20); },
         0x43,
         {0x0400, 0, 20, 0, nullptr, nullptr}},
        {"HostClearScreen",
         [] { return HostClearScreen(); },
         0x44,
         {0x0000, 0, 0, 0, nullptr, nullptr}},
        {"HostGetScreenInfo",
         [&] { return HostGetScreenInfo(&b1, &b2, &b3, &b4, &b5); },
         0x44,
         {0x0200, 0, 0, 0, nullptr, nullptr}},
        {"HostReadScreen",
         [&] { return HostReadScreen(buffer, 16, 1, 7, &word, 0); },
         0x44,
         {0x0300, 0, 16, 0x0107, buffer, nullptr}},
        {"HostSetCursor",
         [] { return HostSetCursor(1, 39); },
         0x44,
         {0x0400, 0, 0, 0x0127, nullptr, nullptr}},
        {"HostWriteText",
         [&] { return HostWriteText(text, 4, 0, 11, &word, 1); },
         0x44,
         {0x0501, 0, 4, 0x000B, text, nullptr}},
        {"HostSetCursorShape",
         [] { return HostSetCursorShape(3); },
         0x44,
         {0x0603, 0, 0, 0, nullptr, nullptr}},
        {"HostGetVariable",
         [] { return HostGetVariable(3, buffer); },
         0x45,
         {0x0303, 0, 0, 0, buffer, nullptr}},
        {"HostValidateNumber",
         [] { return HostValidateNumber(text, buffer); },
         0x45,
         {0x0500, 0, 0, 0, buffer, text}},
        {"HostPutVariable",
         [] { return HostPutVariable(2, text); },
         0x45,
         {0x0702, 0, 0, 0, text, nullptr}},
        {"HostDelay", [] { return HostDelay(200); }, 0x45, {0x0900, 0, 200, 0, nullptr, nullptr}},
        {"HostResetVariable",
         [] { return HostResetVariable(9); },
         0x45,
         {0x0A09, 0, 0, 0, nullptr, nullptr}},
        {"HostGetVariableEx",
         [] { return HostGetVariableEx(300, buffer); },
         0x45,
         {0x0C00, 0, 0, 300, buffer, nullptr}},
        {"HostPutVariableEx",
         [] { return HostPutVariableEx(0xFFFF, text); },
         0x45,
         {0x0D00, 0, 0, 0xFFFF, text, nullptr}},
        {"HostSerialRead",
         [&] { return HostSerialRead(2, 1, buffer, &word); },
         0x45,
         {0x1002, 1, 0, 0, nullptr, buffer}},
        {"HostSerialWrite",
         [&] { return HostSerialWrite(1, 256, text, &word); },
         0x45,
         {0x1101, 256, 0, 0, nullptr, text}},
        {"HostSetPortSettings",
         [] { return HostSetPortSettings(2, 7, 1, 2, 3); },
         0x45,
         {0x1202, 0x0107, 0x0302, 0, nullptr, nullptr}},
        {"HostGetPortSettings",
         [&] { return HostGetPortSettings(1, settings); },
         0x45,
         {0x1301, 0, 0, 0, nullptr, settings}},
        {"HostPrinterStatus",
         [&] { return HostPrinterStatus(&word, &word2); },
         0x46,
         {0x0200, 0, 0, 0, nullptr, nullptr}},
        {"HostPrintText",
         [] { return HostPrintText(text, 4); },
         0x46,
         {0x0600, 0, 4, 0, text, nullptr}},
    };
    // A row that gets lost or added shows up here, so this number has to change together with the
    // table.
    ASSERT_EQ(table.size(), 28u);
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        // Clears the call count and the registers of the row before. Assigning to the same object
        // keeps its address, so the installed handler stays valid.
        probe = Probe{};
        // Must come after the reset, which wipes the answer too.
        Answer(0x4242);
        EXPECT_EQ(e.call(), 0x4242) << "the routine returns the service's AX";
        ASSERT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.vector, e.vector);
        EXPECT_EQ(probe.in.ax, e.in.ax);
        EXPECT_EQ(probe.in.bx, e.in.bx);
        EXPECT_EQ(probe.in.cx, e.in.cx);
        EXPECT_EQ(probe.in.dx, e.in.dx);
        // Pointers are compared by address: the binding has to pass on the caller's own buffer,
        // not a copy.
        EXPECT_EQ(probe.in.es_bx, e.in.es_bx);
        EXPECT_EQ(probe.in.dx_cx, e.in.dx_cx);
    }
}

TEST_F(BindingTest, ResultsAreCopiedOnlyOnSuccess) {
    // The start value differs from the answer, so a copy made despite the failure status would be
    // noticed.
    uint32_t count = 7;
    Answer(1, 0, 0x5678, 0x1234);
    HostReadCounter(0, &count);
    EXPECT_EQ(count, 7u);
    Answer(0, 0, 0x5678, 0x1234);
    HostReadCounter(0, &count);
    EXPECT_EQ(count, 0x12345678u) << "DX is the high word, CX the low word";

    uint16_t key = 0x1111;
    // BX holds a key code even though the status is 5, so the binding must go by the status and
    // not by the register.
    Answer(5, 0x4160);
    EXPECT_EQ(HostGetKey(&key), 5);
    EXPECT_EQ(key, 0x1111) << "no key waiting leaves the key word unchanged";
    Answer(0, 0x4160);
    HostGetKey(&key);
    EXPECT_EQ(key, 0x4160);

    uint8_t statusByte = 9;
    Answer(3, 0x0077);
    HostGetDate(1, buffer, &statusByte);
    EXPECT_EQ(statusByte, 9);
    Answer(0, 0x0077);
    HostGetTime(1, buffer, &statusByte);
    EXPECT_EQ(statusByte, 0x77) << "BL goes to the byte";

    uint16_t first = 1, second = 2;
    // BX belongs to the first word and DX to the second; different values would expose a swap.
    Answer(6, 0x0024, 0, 0x0099);
    HostPrinterStatus(&first, &second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    Answer(0, 0x0024, 0, 0x0099);
    HostPrinterStatus(&first, &second);
    EXPECT_EQ(first, 0x24);
    EXPECT_EQ(second, 0x99);
}

TEST_F(BindingTest, ScreenInfoCopiesFiveBytesInOrderOnlyOnSuccess) {
    uint8_t b[5] = {9, 9, 9, 9, 9};
    // BX, CX and DX split into 5 and 1, 4 and 0, 2 and 0x28. No two of these bytes are equal, so a
    // wrong register half or a wrong order cannot pass.
    Answer(1, 0x0501, 0x0400, 0x0228);
    HostGetScreenInfo(&b[0], &b[1], &b[2], &b[3], &b[4]);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), std::vector<uint8_t>({9, 9, 9, 9, 9}));
    Answer(0, 0x0501, 0x0400, 0x0228);
    HostGetScreenInfo(&b[0], &b[1], &b[2], &b[3], &b[4]);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), std::vector<uint8_t>({2, 0x28, 4, 1, 5}))
        << "DH, DL, CH, BL, BH";
}

TEST_F(BindingTest, DisplayCountComesBackOnStatusZeroAndTwo) {
    // Status 2 delivers the count like 0 does, while 1 and 3 on either side of it leave the
    // caller's word alone; a test for "not above 2" would be wrong.
    for (uint16_t status : {0, 1, 2, 3}) {
        SCOPED_TRACE(status);
        uint16_t readBack = 0xEEEE, writeBack = 0xEEEE;
        // The count comes back in CX, the register that carried the length into the call.
        Answer(status, 0, 12);
        HostReadScreen(buffer, 16, 0, 0, &readBack, 0);
        HostWriteText(text, 4, 0, 0, &writeBack, 0);
        bool copied = status == 0 || status == 2;
        EXPECT_EQ(readBack, copied ? 12 : 0xEEEE);
        EXPECT_EQ(writeBack, copied ? 12 : 0xEEEE);
    }
}

// Unlike the other bindings with results, these two hand BX over even when the status reports a
// failure. The word therefore says nothing about success, and a caller has to look at the status
// first.
TEST_F(BindingTest, SerialTransfersCopyTheWordWhateverTheStatus) {
    for (uint16_t status : {0, 5, 13, 0xFFFF}) {
        SCOPED_TRACE(status);
        // Both words start at a value the answer does not hold, so 0x33 can come from a copy
        // alone.
        uint16_t readWord = 0xEEEE, writeWord = 0xEEEE;
        Answer(status, 0x0033);
        EXPECT_EQ(HostSerialRead(1, 1, buffer, &readWord), status);
        EXPECT_EQ(HostSerialWrite(2, 4, text, &writeWord), status);
        EXPECT_EQ(readWord, 0x33);
        EXPECT_EQ(writeWord, 0x33);
    }
}

// Built without the fixture because no handler may be installed here.
TEST(BindingWithoutHost, EveryServiceFailsAndMemoryReadsZero) {
    // Handler and memory access are global, so both are cleared first and the test does not depend
    // on what ran before it.
    SetInterruptHandler(nullptr, nullptr);
    SetRealModeMemory(nullptr, nullptr, nullptr);
    uint16_t key = 0;
    // With no handler to answer, the caller gets 0xFFFF, a failure status, and not 0, which would
    // count as success.
    EXPECT_EQ(HostGetKey(&key), 0xFFFF);
    EXPECT_EQ(ReadRealModeByte(0xE000, 0x0028), 0);
    // There is no result to compare; the check is that the call returns without memory access
    // installed.
    WriteRealModeByte(0xB000, 0, 0x0E);  // goes nowhere
}

}  // namespace
}  // namespace termcmd
