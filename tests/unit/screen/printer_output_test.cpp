// PRINT's keywords and variable, PrintText's blocks, buffer-full window,
// complaints and quiet mode.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "screen/screen_commands.h"
#include "support/fake_host.h"

namespace termcmd::test {
namespace {

// 12 characters and 28 dots make a full row of 40. That width is also what lets Messages tell a
// restored row from a complaint's 16-character message.
const std::string kRow0 = "SCRIPT ROW 0" + std::string(28, '.');
const std::string kRow1 = "SCRIPT ROW 1" + std::string(28, '.');
const std::string kPrinterError = "Printer Error";

// A text of n characters that shows where each block starts.
std::string Text(size_t n) {
    // Each run of ten characters shares a letter, so a block of 100 starting at 0, 100 or 200
    // begins with a, k or u. The letters repeat from position 260, which the texts used here do
    // not reach.
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += char('a' + (i / 10) % 26);
    return text;
}

class PrintTest : public FakeHostTest {
  protected:
    void SetUp() override { host.screen = {kRow0, kRow1}; }

    // Sets variable 1 and prints it. Without COMPLAIN the command runs in quiet mode, where a
    // failure shows nothing and the text concerned is dropped.
    void PrintVar1(const std::string& text, bool complain) {
        host.setVar(1, text);
        Run(Record(complain ? "PRINT VAR 001 COMPLAIN" : "PRINT VAR 001"));
    }

    // The printer, sounder, display and key calls in order; clock and
    // variable calls left out.
    std::vector<std::string> Trace() const {
        std::vector<std::string> out;
        for (const Call& c : host.calls) {
            switch (c.service) {
                case Service::PrinterStatus:
                    out.push_back("status");
                    break;
                case Service::PrintText:
                    // The count comes from CX, so a block's size shows in the trace even when the
                    // printer refuses it.
                    out.push_back("print " + std::to_string(c.in.cx));
                    break;
                case Service::Delay:
                    out.push_back("delay " + std::to_string(c.in.cx));
                    break;
                case Service::ToneSetup:
                    out.push_back("tone setup " + std::to_string(c.bl()) + " " +
                                  std::to_string(c.in.cx));
                    break;
                case Service::Tone:
                    out.push_back("tone " + std::to_string(c.al()) + " " + std::to_string(c.bl()));
                    break;
                case Service::ReadScreen:
                    out.push_back("save " + std::to_string(c.dh()));
                    break;
                case Service::ClearScreen:
                    out.push_back("clear");
                    break;
                case Service::WriteText:
                    out.push_back("write " + std::to_string(c.dh()) + " " + c.text);
                    break;
                case Service::GetKey:
                    out.push_back("key");
                    break;
                default:
                    break;
            }
        }
        return out;
    }

    // The row-1 messages of all complaints, in order (restores left out).
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        // Complaint messages are padded to 16 characters on row 1, while a restored row has 40.
        // With a script display of 16 columns this test could not tell them apart.
        for (const FakeHost::Write& w : host.writes())
            if (w.row == 1 && w.text.size() == 16) out.push_back(w.text);
        return out;
    }
};

// The calls of one attempt at "HELLO WORLD", which has 11 characters: status query, print, pause.
// A delay of 5 is 50 ms, so the unit is 10 ms.
const std::vector<std::string> kOneAttempt = {"status", "print 11", "delay 5"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// PRINT ///

TEST_F(PrintTest, TextGoesInBlocksOfOneHundred) {
    // An empty text still makes one print call, with count 0, while a text of exactly 100 makes no
    // empty second call. 255 splits into 100, 100 and 55.
    struct Case {
        size_t length;
        std::vector<uint16_t> counts;
    } cases[] = {{0, {0}}, {99, {99}}, {100, {100}}, {101, {100, 1}}, {255, {100, 100, 55}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        host.calls.clear();
        // The fake adds to printed on every accepted call, so what one case printed would
        // otherwise show up in the next.
        host.printed.clear();
        const std::string text = Text(c.length);
        PrintVar1(text, false);
        std::vector<uint16_t> counts;
        for (const Call& call : host.callsOf(Service::PrintText))
            counts.push_back(call.in.cx);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(host.printed, text);
    }
}

TEST_F(PrintTest, KeywordsInAnyCaseAndTheTextKeepsItsCase) {
    host.setVar(7, "Mixed Case text");
    // The refusal with 3 is there to provoke a complaint, as a print that succeeds at once would
    // look the same with or without the keyword. The 0 then lets the text through.
    host.printAnswers = {3, 0};
    Run(Record("print var 007 complain"));
    EXPECT_EQ(host.printed, "Mixed Case text");
    EXPECT_EQ(host.countOf(Service::ToneSetup), 1u) << "complain was found";
}

TEST_F(PrintTest, ReadThatStoresNothingPrintsTheKeywordBody) {
    host.readFailures[7] = 2;
    Run(Record("print var 007"));
    EXPECT_EQ(host.printed, "PRINT VAR 007");
}

TEST_F(PrintTest, VariableNumberRoutesTheRead) {
    // The first VAR decides: VAR=02 reads variable 2 although VAR 005 follows. A missing number
    // gives 0, and -01 becomes 0xFFFF in 16 bits, which takes the extended route. Numbers 0, 2 and
    // 3 take the plain one.
    struct Case {
        const char* record;
        Service service;
        uint16_t number;  // AL for the plain service, DX for the extended one
    } cases[] = {{"PRINT VAR 003", Service::GetVariable, 3},
                 {"PRINT VAR 004", Service::GetVariableEx, 4},
                 {"PRINT VAR -01", Service::GetVariableEx, 0xFFFF},
                 {"PRINT X VAR=02 VAR 005", Service::GetVariable, 2},
                 {"PRINT VAR", Service::GetVariable, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.calls.clear();
        Run(Record(c.record));
        auto reads = host.callsOf(c.service);
        ASSERT_EQ(reads.size(), 1u);
        // The two services take the number in different registers, so the one to compare depends
        // on the route.
        EXPECT_EQ(c.service == Service::GetVariable ? reads[0].al() : reads[0].in.dx, c.number);
        EXPECT_EQ(host.countOf(Service::PrintText), 1u);
    }
}

TEST_F(PrintTest, RecordErrorsPrintNothing) {
    struct Case {
        std::string record;
        const char* code;
    } cases[] = {{Record("PRINT VA 001"), "P1"},
                 {"-1PRINT VAR 001", "P1"},  // a negative length gives an empty body
                 {Record("PRINT VAR 009"), "P2"}};
    // Status 1 is the only read status treated as a failure. It applies to variable 9 alone, so
    // the two P1 cases fail on the missing keyword and not on the read.
    host.readFailures[9] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.calls.clear();
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        // The error code is the third write; at() makes the test fail cleanly should there be
        // fewer.
        EXPECT_EQ(host.writes().at(2).text, c.code);
        EXPECT_EQ(host.countOf(Service::PrintText), 0u);
    }
}

TEST_F(PrintTest, OtherReadStatusesCountAsSuccess) {
    host.overrides[Service::GetVariable] = [](Call&, Registers& regs) {
        // The answer goes straight into the caller's buffer at ES:BX and needs its own terminator,
        // because the override takes the place of the fake's normal read.
        static_cast<char*>(regs.es_bx)[0] = 'Z';
        static_cast<char*>(regs.es_bx)[1] = '\0';
        regs.ax = 2;
    };
    Run(Record("PRINT VAR 002"));
    EXPECT_EQ(host.printed, "Z");
}

/// The buffer-full window ///

TEST_F(PrintTest, BufferFullForLessThanFifteenSecondsPrintsWithoutComplaint) {
    // 299 refusals of 50 ms come to 14.95 seconds, just inside the window, so attempt 300 is still
    // made and accepted.
    host.printAnswers = std::deque<uint16_t>(299, 6);  // 299 attempts of 50 ms each
    PrintVar1("HELLO WORLD", true);
    EXPECT_EQ(host.countOf(Service::PrintText), 300u);
    EXPECT_EQ(host.printed, "HELLO WORLD");
    EXPECT_EQ(host.countOf(Service::Tone), 0u);
    EXPECT_TRUE(host.writes().empty());
}

TEST_F(PrintTest, BufferFullForFifteenSecondsComplainsThenStartsANewPass) {
    // One refusal more than in the test above brings the waiting to 300 times 50 ms, exactly 15
    // seconds, and that already closes the window.
    host.printAnswers = std::deque<uint16_t>(300, 6);
    PrintVar1("HELLO WORLD", true);
    std::vector<std::string> trace = Trace();
    // 300 attempts with three entries each, 11 entries for the complaint and 3 for the attempt
    // that succeeds afterwards: 914 in all.
    ASSERT_EQ(trace.size(), 300 * 3 + 11 + 3u);
    std::vector<std::string> tail(trace.end() - 14, trace.end());
    // The last 14 entries are the complaint and the new attempt. The saved rows are written back
    // before the key is polled, so the script's display is already in place when the key is read.
    EXPECT_EQ(tail, Join({{"tone setup 0 20", "tone 0 20", "save 0", "save 1", "clear",
                           "write 0 " + kPrinterError, "write 1 Prt buffer full ", "delay 200",
                           "write 0 " + kRow0, "write 1 " + kRow1, "key"},
                          kOneAttempt}));
    // Each attempt is status, print, delay, so the print is the second entry of each group of
    // three. This shows that the whole text is offered again every time.
    for (size_t i = 0; i < 900; i += 3)
        ASSERT_EQ(trace[i + 1], "print 11") << i;
    EXPECT_EQ(host.printed, "HELLO WORLD");
    EXPECT_EQ(host.row(0), kRow0);
    EXPECT_EQ(host.row(1), kRow1);
}

TEST_F(PrintTest, BufferFullForFifteenSecondsInQuietModeDropsTheText) {
    host.printAnswers = std::deque<uint16_t>(300, 6);
    // A further attempt would use this answer and print the text, so the empty printed and the
    // count of 300 prove that quiet mode stops when the window closes.
    host.printAnswers.push_back(0);  // never asked for
    PrintVar1("HELLO WORLD", false);
    EXPECT_EQ(host.countOf(Service::PrintText), 300u);
    EXPECT_EQ(host.printed, "");
    EXPECT_EQ(host.countOf(Service::ToneSetup), 0u);
    EXPECT_TRUE(host.writes().empty());
}

TEST_F(PrintTest, ClockGoingBackEndsTheWindow) {
    // The second reading is one second earlier than the first. A window that only compared the
    // time gone by could stay open for very long after such a step, so going back counts as its
    // end.
    host.timeTexts[2] = {"120000", "115959"};
    // The 0 would let a second attempt succeed, but the window is over after the first and quiet
    // mode drops the text.
    host.printAnswers = {6, 0};
    PrintVar1("HELLO WORLD", false);
    EXPECT_EQ(host.countOf(Service::PrintText), 1u);
    EXPECT_EQ(host.printed, "");
}

/// Complaints ///

TEST_F(PrintTest, ComplaintShowsEveryMessageThatAppliesInOrder) {
    // The fault bits are those in 0x2C. 0xD3 has none of them, so only its result of 3 gives a
    // message. 0x2C with result 7 gives three messages for the bits and a fourth for the result.
    // Result 5 has no message of its own, but the complaint with its title still appears.
    struct Case {
        uint16_t status, result;
        std::vector<std::string> messages;
    } cases[] = {
        {0x0C, 0, {"Out of Paper    ", "Device Error    "}},
        {0x20, 0, {"Not Printer Port"}},
        {0xD3, 3, {"Not printer port"}},  // bits other than the fault bits are not looked at
        {0x00, 7, {"Prt device error"}},
        {0x2C, 7, {"Out of Paper    ", "Device Error    ", "Not Printer Port", "Prt device error"}},
        {0x00, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.result);
        host.calls.clear();
        // One status only: the attempt after the complaint finds no fault bit left, so a second
        // complaint cannot follow and blur the comparison.
        host.printerStatuses = {c.status};
        host.printAnswers = {c.result};
        PrintVar1("HELLO WORLD", true);
        EXPECT_EQ(Messages(), c.messages);
        std::vector<std::string> shown;
        // The messages share row 1 one after another, so each needs its own delay of 200, two
        // seconds, before the next one replaces it.
        for (const std::string& m : c.messages) {
            shown.push_back("write 1 " + m);
            shown.push_back("delay 200");
        }
        std::vector<std::string> trace = Trace();
        // 3 entries for the first attempt, 6 from the tone setup to the title, two for each
        // message, and 3 for the restored rows and the key. Four messages give 3 + 6 + 8 + 3 = 20.
        const size_t end = 3 + 6 + shown.size() + 3;  // after the first attempt
        // Keeps the iterators below inside the trace if the complaint turns out shorter than
        // expected.
        ASSERT_GE(trace.size(), end);
        std::vector<std::string> complaint(trace.begin() + 3, trace.begin() + end);
        EXPECT_EQ(complaint, Join({{"tone setup 0 20", "tone 0 20", "save 0", "save 1", "clear",
                                    "write 0 " + kPrinterError},
                                   shown,
                                   {"write 0 " + kRow0, "write 1 " + kRow1, "key"}}));
        // A fault bit alone ends the print; a failed print call is offered again.
        EXPECT_EQ(host.countOf(Service::PrintText), c.result == 0 ? 1u : 2u);
    }
}

TEST_F(PrintTest, OnlyKeyCancelEndsASinglePiecePrintAfterAComplaint) {
    // The first number of a key answer is its status, where 0 means that a key was delivered. The
    // second is the key, which must equal kKeyCancel in all 16 bits: 0x4104 shares only the low
    // byte and does not cancel.
    struct Case {
        std::vector<KeyAnswer> keys;
        size_t prints;
        std::string printed;
    } cases[] = {
        {{{0, kKeyCancel}}, 1, ""},
        {{{0, CharKey('a')}}, 2, "HELLO WORLD"},
        {{{0, uint16_t(0x4104)}}, 2, "HELLO WORLD"},  // code 4 with a character
        {{{1, kKeyCancel}}, 2, "HELLO WORLD"},        // no key delivered
        {{}, 2, "HELLO WORLD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prints);
        host.calls.clear();
        host.printed.clear();
        host.keys.assign(c.keys.begin(), c.keys.end());
        // Result 3 brings up the complaint that polls the key. The 0 is used only if the print
        // goes on, which is why cancelling leaves printed empty.
        host.printAnswers = {3, 0};
        PrintVar1("HELLO WORLD", true);
        EXPECT_EQ(host.countOf(Service::PrintText), c.prints);
        EXPECT_EQ(host.printed, c.printed);
        EXPECT_TRUE(host.keys.empty()) << "the complaint polls the key once";
    }
}

TEST_F(PrintTest, ComplainModeRepeatsTheCycleUntilThePrinterTakesTheText) {
    // With no key queued nothing cancels, so each 7 costs one complaint with one tone, and the
    // fourth attempt prints: four calls, three tones.
    host.printAnswers = {7, 7, 7, 0};
    PrintVar1("HELLO WORLD", true);
    EXPECT_EQ(host.countOf(Service::PrintText), 4u);
    EXPECT_EQ(host.countOf(Service::Tone), 3u);
    EXPECT_EQ(host.printed, "HELLO WORLD");
}

TEST_F(PrintTest, FailedStatusQueryHasNoFaultBit) {
    host.overrides[Service::PrinterStatus] = [](Call&, Registers& regs) {
        regs.ax = 1;
        // 0x2C sets every fault bit, so a complaint would follow at once if BX were looked at in
        // spite of the failed query.
        regs.bx = 0x2C;  // not copied back on a failure
    };
    PrintVar1("HELLO WORLD", true);
    EXPECT_EQ(host.countOf(Service::Tone), 0u);
    EXPECT_EQ(host.printed, "HELLO WORLD");
}

TEST_F(PrintTest, ComplaintOverAnOpenPopupSavesTheWindow) {
    // This save puts the script's rows into the same buffer that the complaint uses for its own
    // save, which is what the test is about.
    Run(Record("POPUPWN C"));
    const std::string window = "POP-UP" + std::string(34, ' ');
    host.screen[0] = window;
    // 5 raises a complaint without a message. The complaint saves the window over the script's
    // rows and then writes the window back.
    host.printAnswers = {5};
    host.printerStatuses = {0};
    PrintVar1("HELLO WORLD", true);
    host.printAnswers.clear();
    // The restore writes what was saved last, the window, and not the rows the script had before
    // the popup. Row 1 is blank because opening the popup cleared the display.
    Run(Record("POPUPWN R"));
    EXPECT_EQ(host.row(0), window);
    EXPECT_EQ(host.row(1), std::string(40, ' '));
}

/// Block mode ///

TEST_F(PrintTest, QuietModeDropsAFailedBlockAndSendsTheRest) {
    const std::string text = Text(250);
    // The blocks start at 0, 100 and 200. The middle one is refused with 3 and not offered again,
    // so printed holds the first 100 characters and the last 50.
    host.printAnswers = {0, 3, 0};
    PrintVar1(text, false);
    EXPECT_EQ(host.countOf(Service::PrintText), 3u);
    EXPECT_EQ(host.printed, text.substr(0, 100) + text.substr(200));
}

TEST_F(PrintTest, BlockModeAfterAComplaint) {
    const std::string text = Text(250);
    struct Case {
        // In block mode a fault bit on a block that was taken brings a complaint, but the print
        // goes on with the next block. A text sent in one piece simply ends there, as nothing is
        // left to send.
        const char* what;
        std::deque<uint16_t> answers, statuses;
        std::vector<KeyAnswer> keys;
        std::vector<std::string> blocks;  // text of each print call, by first letter
        std::string printed;
    } cases[] = {
        {"failed block offered again", {0, 7, 0, 0}, {}, {}, {"a", "k", "k", "u"}, text},
        {"block taken with a fault bit counts as sent",
         {0, 0, 0},
         {0, 0x04},
         {},
         {"a", "k", "u"},
         text},
        {"KeyCancel ends the print",
         {0, 7},
         {},
         {{0, kKeyCancel}},
         {"a", "k"},
         text.substr(0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        host.printed.clear();
        host.printAnswers = c.answers;
        host.printerStatuses = c.statuses;
        host.keys.assign(c.keys.begin(), c.keys.end());
        PrintVar1(text, true);
        std::vector<std::string> blocks;
        // The first letter names the block: a, k or u. Two k in a row mean that the second block
        // was offered twice.
        for (const Call& call : host.callsOf(Service::PrintText))
            blocks.push_back(call.text.substr(0, 1));
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(host.printed, c.printed);
        // Each case has exactly one failed answer or one fault bit, so one complaint, even where
        // the text came out complete.
        EXPECT_EQ(host.countOf(Service::Tone), 1u);
    }
}

TEST_F(PrintTest, PrintTextTakesAnExplicitLength) {
    // The length given decides and not the terminator, so only three of the eight characters are
    // sent.
    PrintText("ABCDEFGH", 3, 100, '2');
    EXPECT_EQ(host.printed, "ABC");
}

}  // namespace
}  // namespace termcmd::test
