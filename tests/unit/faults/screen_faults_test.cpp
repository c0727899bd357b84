// POPUPWN and PRINT when the display or the printer fails.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fault_case.h"

namespace termcmd::test {
namespace {

const std::string kRow0 = "ROW ZERO OF THE SCRIPT'S DISPLAY .......";
const std::string kRow1 = "row one of the script's display ........";
const std::string kEarlier(40, 'S');

std::string Slot(int row) {
    return std::string(ModuleData.SavedScreen[row], 40);
}

// The display to save, and an earlier save in both slots.
void Display(FakeHost& host) {
    host.screen = {kRow0, kRow1};
    for (auto& slot : ModuleData.SavedScreen)
        memcpy(slot, kEarlier.data(), 40);
}

std::function<void(FakeHost&)> Prints(const std::string& text, uint16_t keyAfterComplaint = 0) {
    return [=](FakeHost& host) {
        host.setVar(4, text);
        if (keyAfterComplaint != 0) host.pushKey(keyAfterComplaint);
    };
}

std::function<void(const FakeHost&)> Printed(const std::string& text, size_t complaints) {
    return [=](const FakeHost& h) {
        EXPECT_EQ(h.printed, text);
        EXPECT_EQ(h.countOf(Service::Tone), complaints);
    };
}

std::vector<FaultCase> ScreenCases() {
    const std::string save = Record("POPUPWN C"), restore = Record("POPUPWN R");
    const std::string quiet = Record("PRINT   VAR 004");
    const std::string complain = Record("PRINT   VAR 004 COMPLAIN");
    std::vector<FaultCase> cases = {
        // A failed read leaves its slot as the earlier save left it.
        {"SaveRowZeroReadFails",
         save,
         Service::ReadScreen,
         1,
         1,
         "",
         0,
         {},
         Display,
         [](const FakeHost&) {
             EXPECT_EQ(Slot(0), kEarlier);
             EXPECT_EQ(Slot(1), kRow1);
         },
         false},
        // Without the display's kind the 40-column geometry is used.
        {"SaveScreenInfoFails",
         save,
         Service::GetScreenInfo,
         1,
         0xFFFF,
         "",
         0,
         {},
         Display,
         [](const FakeHost& h) {
             auto reads = h.callsOf(Service::ReadScreen);
             ASSERT_EQ(reads.size(), 2u);
             EXPECT_EQ(reads[1].in.cx, 40u);
             EXPECT_EQ(Slot(0), kRow0);
         },
         false},
        {"RestoreWriteFails",
         restore,
         Service::WriteText,
         1,
         1,
         "",
         0,
         {},
         Display,
         [](const FakeHost& h) { EXPECT_EQ(h.row(1), kEarlier); }},

        {"PrintUnreadable",
         quiet,
         Service::GetVariableEx,
         1,
         1,
         "P2",
         0,
         {},
         Prints("Hello"),
         Never(Service::PrintText)},
        {"QuietNotPrinterPort",
         quiet,
         Service::PrintText,
         1,
         3,
         "",
         0,
         {},
         Prints("Hello"),
         Printed("", 0)},
        {"QuietDeviceError",
         quiet,
         Service::PrintText,
         1,
         7,
         "",
         0,
         {},
         Prints("Hello"),
         Printed("", 0)},
        {"QuietOtherFailure",
         quiet,
         Service::PrintText,
         1,
         9,
         "",
         0,
         {},
         Prints("Hello"),
         Printed("", 0)},
        // A printer that stays full for the whole 15-second window.
        {"QuietBufferStaysFull",
         quiet,
         Service::PrintText,
         0,
         6,
         "",
         0,
         {},
         Prints("Hello"),
         [](const FakeHost& h) {
             EXPECT_GT(h.countOf(Service::PrintText), 1u);
             EXPECT_EQ(h.printed, "");
         }},
        // Quiet mode drops only the failed block.
        {"QuietBlockDropped",
         quiet,
         Service::PrintText,
         1,
         7,
         "",
         0,
         {},
         Prints(std::string(100, 'a') + "b"),
         Printed("b", 0)},
        // A status query that fails reports no fault bit.
        {"StatusQueryFails",
         quiet,
         Service::PrinterStatus,
         1,
         1,
         "",
         0,
         {},
         Prints("Hello"),
         Printed("Hello", 0)},
        // A complaint without KeyCancel offers the text again.
        {"ComplainThenTaken",
         complain,
         Service::PrintText,
         1,
         7,
         "",
         0,
         {},
         Prints("Hello"),
         Printed("Hello", 1),
         false},
        {"ComplainCancelDrops",
         complain,
         Service::PrintText,
         0,
         3,
         "",
         0,
         {},
         Prints("Hello", kKeyCancel),
         Printed("", 1),
         false},
        {"ComplainOtherKeyKeepsTrying",
         complain,
         Service::PrintText,
         1,
         3,
         "",
         0,
         {},
         Prints("Hello", kKeyEnter),
         Printed("Hello", 1),
         false},
    };
    return cases;
}

class ScreenFaults : public FaultTest {};
TEST_P(ScreenFaults, Outcome) {
    RunCase(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Screen, ScreenFaults, ::testing::ValuesIn(ScreenCases()), FaultName);

}  // namespace
}  // namespace termcmd::test
