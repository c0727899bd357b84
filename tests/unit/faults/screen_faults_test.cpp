// POPUPWN and PRINT when the display or the printer fails.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fault_case.h"

namespace termcmd::test {
namespace {

// Both rows are filled out to exactly 40 characters, the length Slot returns, so that a saved row
// can be compared whole.
const std::string kRow0 = "ROW ZERO OF THE SCRIPT'S DISPLAY .......";
const std::string kRow1 = "row one of the script's display ........";
// Round brackets give 40 copies of S; braces would make a two-character string. The text differs
// from both rows, so a slot that was not overwritten is recognized.
const std::string kEarlier(40, 'S');

std::string Slot(int row) {
    // The length is given because Display fills a slot with 40 characters and no terminator.
    return std::string(ModuleData.SavedScreen[row], 40);
}

// The display to save, and an earlier save in both slots.
void Display(FakeHost& host) {
    // The runner arranges the host before it takes its snapshot of the module's tables, so filling
    // the slots here does not count as a change. RestoreWriteFails depends on that, as it keeps
    // the table check on.
    host.screen = {kRow0, kRow1};
    for (auto& slot : ModuleData.SavedScreen)
        memcpy(slot, kEarlier.data(), 40);
}

std::function<void(FakeHost&)> Prints(const std::string& text, uint16_t keyAfterComplaint = 0) {
    return [=](FakeHost& host) {
        host.setVar(4, text);
        // The runner pushes an Enter only for cases that expect a box, and the PRINT complaints
        // expect none, so the key that answers a complaint has to come from here.
        if (keyAfterComplaint != 0) host.pushKey(keyAfterComplaint);
    };
}

std::function<void(const FakeHost&)> Printed(const std::string& text, size_t complaints) {
    return [=](const FakeHost& h) {
        EXPECT_EQ(h.printed, text);
        // A complaint sounds one tone, so the number of Tone calls stands for the number of
        // complaints.
        EXPECT_EQ(h.countOf(Service::Tone), complaints);
    };
}

std::vector<FaultCase> ScreenCases() {
    const std::string save = Record("POPUPWN C"), restore = Record("POPUPWN R");
    const std::string quiet = Record("PRINT   VAR 004");
    const std::string complain = Record("PRINT   VAR 004 COMPLAIN");
    const auto hello = Prints("Hello");
    // PRINT sends its text in blocks of 100 characters: for 100 times "a" and one "b", the failed
    // call 1 loses every "a" and call 2 still prints "b". Quiet mode drops a block on status 3, 7
    // or 9, but offers it again on 6 until the window ends.
    return {
        // A failed read leaves its slot as the earlier save left it.
        Fault("SaveRowZeroReadFails", save, Service::ReadScreen, 1, 1, "")
            .Given(Display)
            .Then([](const FakeHost&) {
                // The two rows are saved independently: the failed read of row 0 must not keep row
                // 1 from being saved.
                EXPECT_EQ(Slot(0), kEarlier);
                EXPECT_EQ(Slot(1), kRow1);
            })
            .MayChangeTables(),
        // Without the display's kind the 40-column geometry is used.
        Fault("SaveScreenInfoFails", save, Service::GetScreenInfo, 1, 0xFFFF, "")
            .Given(Display)
            .Then([](const FakeHost& h) {
                auto reads = h.callsOf(Service::ReadScreen);
                ASSERT_EQ(reads.size(), 2u);
                EXPECT_EQ(reads[1].in.cx, 40u);
                EXPECT_EQ(Slot(0), kRow0);
            })
            .MayChangeTables(),
        Fault("RestoreWriteFails", restore, Service::WriteText, 1, 1, "")
            .Given(Display)
            .Then([](const FakeHost& h) { EXPECT_EQ(h.row(1), kEarlier); }),

        Fault("PrintUnreadable", quiet, Service::GetVariableEx, 1, 1, "P2")
            .Given(hello)
            .Then(Never(Service::PrintText)),
        Fault("QuietNotPrinterPort", quiet, Service::PrintText, 1, 3, "")
            .Given(hello)
            .Then(Printed("", 0)),
        Fault("QuietDeviceError", quiet, Service::PrintText, 1, 7, "")
            .Given(hello)
            .Then(Printed("", 0)),
        Fault("QuietOtherFailure", quiet, Service::PrintText, 1, 9, "")
            .Given(hello)
            .Then(Printed("", 0)),
        // A printer that stays full for the whole 15-second window.
        Fault("QuietBufferStaysFull", quiet, Service::PrintText, 0, 6, "")
            .Given(hello)
            .Then([](const FakeHost& h) {
                // With nth 0 each call answers 6, so a count above 1 shows that the block was
                // offered again and not dropped at the first refusal.
                EXPECT_GT(h.countOf(Service::PrintText), 1u);
                EXPECT_EQ(h.printed, "");
            }),
        // Quiet mode drops only the failed block.
        Fault("QuietBlockDropped", quiet, Service::PrintText, 1, 7, "")
            .Given(Prints(std::string(100, 'a') + "b"))
            .Then(Printed("b", 0)),
        // A status query that fails reports no fault bit.
        Fault("StatusQueryFails", quiet, Service::PrinterStatus, 1, 1, "")
            .Given(hello)
            .Then(Printed("Hello", 0)),
        // A complaint without KeyCancel offers the text again.
        Fault("ComplainThenTaken", complain, Service::PrintText, 1, 7, "")
            .Given(hello)
            .Then(Printed("Hello", 1))
            .MayChangeTables(),
        Fault("ComplainCancelDrops", complain, Service::PrintText, 0, 3, "")
            .Given(Prints("Hello", kKeyCancel))
            .Then(Printed("", 1))
            .MayChangeTables(),
        Fault("ComplainOtherKeyKeepsTrying", complain, Service::PrintText, 1, 3, "")
            .Given(Prints("Hello", kKeyEnter))
            .Then(Printed("Hello", 1))
            .MayChangeTables(),
    };
}

class ScreenFaults : public FaultTest {};
TEST_P(ScreenFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Screen, ScreenFaults, ::testing::ValuesIn(ScreenCases()), FaultName);

}  // namespace
}  // namespace termcmd::test
