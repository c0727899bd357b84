// The events file: every kind of event, waits that hold later events back,
// and each bad line reported as FILE:LINE.
#include "lang/events.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "base/input_error.h"

namespace termsim {
namespace {

using sim::PrinterFaultEvent;

// The event of a list, as the kind the test expects; a failure names the
// line when it is another kind.
template <typename Kind>
const Kind& As(const TimedEvent& timed) {
    // Returned by reference when the kind is wrong, so it has to outlive the call; hence static.
    // Its fields are the defaults of the kind.
    static const Kind other{};
    const Kind* event = std::get_if<Kind>(&timed.event);
    if (event) return *event;
    // Records the failure without ending the test, so the caller goes on and compares the default
    // values as well.
    ADD_FAILURE() << "line " << timed.line << " gives another kind of event";
    return other;
}

// An event of another kind still adds a word, that of a default KeyEvent, so later words keep
// their positions in the comparison.
std::vector<uint16_t> KeyWords(const EventList& list) {
    std::vector<uint16_t> words;
    for (const TimedEvent& timed : list.events)
        words.push_back(As<sim::KeyEvent>(timed).keyWord);
    return words;
}

TEST(EventsTest, KeysByNameAndByNumber) {
    // A name and a number can give the same word: ENTER and 13 do. Names are accepted in either
    // case, as ENTER and cancel show, and numbers may be hexadecimal.
    EventList list = ParseEvents(
        "key ENTER\nkey cancel\nkey F1\nkey F2\nkey F3\nkey LEFT\nkey RIGHT\n"
        "key BACKSPACE\nkey SPACE\nkey 13\nkey 0x4104\n",
        "e");
    EXPECT_EQ(KeyWords(list),
              (std::vector<uint16_t>{13, 4, 5, 38, 42, 36, 37, 47, 0x20, 13, 0x4104}));
    // One key per line, so event i comes from line i + 1.
    for (size_t i = 0; i < list.events.size(); ++i)
        EXPECT_EQ(list.events[i].line, int(i) + 1);
}

TEST(EventsTest, TypeGivesOneCharacterKeyPerCharacter) {
    // A typed character's code goes in both bytes of the key word: 'a' is 0x61 and gives 0x6161.
    // The blank is the exception, giving 0x20 like "key SPACE". The four keys come from one line
    // and all carry its number.
    EventList list = ParseEvents("type a1 \\t\n", "e");
    EXPECT_EQ(KeyWords(list), (std::vector<uint16_t>{0x6161, 0x3131, 0x20, 0x0909}))
        << "the blank is the space bar";
    for (const TimedEvent& timed : list.events)
        EXPECT_EQ(timed.line, 1);
}

// A character whose code the field editor would take as Left, F2, Enter
// and so on types that character with code 0.
TEST(EventsTest, TypedCharactersNeverCarryAReservedKeyCode) {
    // The low byte is the key code and the high byte the character. '$' is 0x24, or 36, the code
    // of LEFT, so it becomes 0x2400; '*' is 42, the code of F3, and becomes 0x2A00. '#' is 0x23,
    // which is no named key, and keeps both bytes: 0x2323.
    EventList list = ParseEvents("type \"$%&*/\\x04\\x05\\r#\"\n", "e");
    EXPECT_EQ(KeyWords(list), (std::vector<uint16_t>{0x2400, 0x2500, 0x2600, 0x2A00, 0x2F00, 0x0400,
                                                     0x0500, 0x0D00, 0x2323}));
}

TEST(EventsTest, EveryOtherKind) {
    EventList list = ParseEvents(
        "scan 4006381333931\n"
        "scan type=7 flag=1 \"A B\"\n"
        "scan\n"
        "serial 1 OK\\r\n"
        "serial 2 \"\\x00\\xff\"\n"
        "var 20 done\n"
        "var 21\n"
        "counter 3 +5\n"
        "counter 107 =4294967295\n",
        "e");
    // Fatal, because the checks below index all nine events.
    ASSERT_EQ(list.events.size(), 9u);
    const auto& e = list.events;
    EXPECT_EQ(As<sim::ScanEvent>(e[0]).data, "4006381333931");
    EXPECT_EQ(As<sim::ScanEvent>(e[0]).type, 0);
    EXPECT_EQ(As<sim::ScanEvent>(e[1]).type, 7);
    EXPECT_EQ(As<sim::ScanEvent>(e[1]).flag, 1);
    // The quotes keep the blank inside the data; type= and flag= are taken off in front of it.
    EXPECT_EQ(As<sim::ScanEvent>(e[1]).data, "A B");
    EXPECT_EQ(As<sim::ScanEvent>(e[2]).data, "") << "an empty packet";
    EXPECT_EQ(As<sim::SerialEvent>(e[3]).port, 1);
    EXPECT_EQ(As<sim::SerialEvent>(e[3]).bytes, "OK\r");
    EXPECT_EQ(As<sim::SerialEvent>(e[4]).port, 2);
    // The length is passed because a string built from the literal alone would end at its leading
    // zero byte and be empty.
    EXPECT_EQ(As<sim::SerialEvent>(e[4]).bytes, std::string("\0\xff", 2));
    EXPECT_EQ(As<sim::VariableSetEvent>(e[5]).number, 20);
    EXPECT_EQ(As<sim::VariableSetEvent>(e[5]).text, "done");
    // A var line without text is valid and sets the empty string.
    EXPECT_EQ(As<sim::VariableSetEvent>(e[6]).text, "");
    EXPECT_EQ(As<sim::CounterStepEvent>(e[7]).counter, 3);
    // "+5" gives a step event and "=" a set event; these are separate types, so As also checks
    // which one was made.
    EXPECT_EQ(As<sim::CounterStepEvent>(e[7]).steps, 5u);
    EXPECT_EQ(As<sim::CounterSetEvent>(e[8]).counter, 107);
    // The largest value 32 bits hold; one more is refused, as the table of bad lines shows for
    // "+".
    EXPECT_EQ(As<sim::CounterSetEvent>(e[8]).value, 4294967295u);
}

// Status faults add up until "printer ok" clears them all; print faults
// stand on their own.
TEST(EventsTest, PrinterStatesAndTheFaultsThatAddUp) {
    // Each status event carries the whole set of bits so far, not just the new one: 0x04, then
    // 0x04 + 0x08 = 0x0C, then with 0x20 added 0x2C. Print results in between leave the set alone,
    // and after "ok" not-printer gives 0x20 by itself.
    EventList list = ParseEvents(
        "printer out-of-paper\n"
        "printer device-error\n"
        "printer buffer-full=3\n"
        "printer not-printer\n"
        "printer buffer-full=20s\n"
        "printer ok\n"
        "printer not-printer\n"
        "printer buffer-full\n"
        "printer result=7\n",
        "e");
    using Kind = PrinterFaultEvent::Kind;
    // For buffer-full, result is 6 and the argument picks the limit: "=3" fills attempts, "=20s"
    // fills spanMs with 20000, and no argument leaves both at 0.
    struct Expected {
        Kind kind;
        uint16_t statusBits, result;
        uint32_t attempts;
        uint64_t spanMs;
    } expected[] = {
        {Kind::StatusBits, 0x04, 0, 0, 0},   {Kind::StatusBits, 0x0C, 0, 0, 0},
        {Kind::PrintResult, 0, 6, 3, 0},     {Kind::StatusBits, 0x2C, 0, 0, 0},
        {Kind::PrintResult, 0, 6, 0, 20000}, {Kind::Clear, 0, 0, 0, 0},
        {Kind::StatusBits, 0x20, 0, 0, 0},   {Kind::PrintResult, 0, 6, 0, 0},
        {Kind::PrintResult, 0, 7, 0, 0},
    };
    // Comes before the loop, which indexes both lists by the same i.
    ASSERT_EQ(list.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const PrinterFaultEvent& fault = As<PrinterFaultEvent>(list.events[i]);
        EXPECT_EQ(fault.kind, expected[i].kind);
        EXPECT_EQ(fault.statusBits, expected[i].statusBits);
        EXPECT_EQ(fault.result, expected[i].result);
        EXPECT_EQ(fault.attempts, expected[i].attempts);
        EXPECT_EQ(fault.spanMs, expected[i].spanMs);
    }
}

TEST(EventsTest, WaitsSetTheReleaseTimeOfLaterEvents) {
    // Waits add up over the file: 250 for both keys of "type ab", then 250 + 2000 + 60000 = 62250
    // for the scan. The last wait has no event behind it and shows in endMs alone, 62250 + 5000.
    EventList list = ParseEvents(
        "key ENTER\n"
        "wait 250ms\n"
        "type ab\n"
        "# a comment between\n"
        "wait 2s\n"
        "wait 1m\n"
        "scan x\n"
        "wait 5s\n",
        "e");
    ASSERT_EQ(list.events.size(), 4u);
    EXPECT_EQ(list.events[0].releaseMs, 0u);
    EXPECT_EQ(list.events[1].releaseMs, 250u);
    EXPECT_EQ(list.events[2].releaseMs, 250u);
    EXPECT_EQ(list.events[3].releaseMs, 62250u);
    // Comment and wait lines give no event but still count as lines.
    EXPECT_EQ(list.events[3].line, 7);
    EXPECT_EQ(list.endMs, 67250u);
}

TEST(EventsTest, AByteOrderMarkIsSkippedWithAWarning) {
    std::ostringstream warnings;
    // The mark is skipped and parsing goes on, so the key must still come out. The warning goes to
    // the stream passed in, which lets the test read it.
    EventList list = ParseEvents("\xEF\xBB\xBFkey ENTER\n", "ev", warnings);
    EXPECT_EQ(KeyWords(list), std::vector<uint16_t>{HOST_KEY_ENTER});
    EXPECT_EQ(warnings.str(), "ev:1:1: warning: skipped the UTF-8 byte-order mark at the start\n");
}

TEST(EventsTest, BadLinesAreReportedWithFileAndLine) {
    // The text is a std::string because two cases are built by joining: 198 digits against a limit
    // of 197 and 256 characters against 255, each one too many.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"key ENTER\npress x",
         "ev:2: unknown event press (key, type, scan, serial, var, counter, "
         "printer, wait or when)"},
        {"key", "ev:1: missing key name"},
        {"key ESCAPE",
         "ev:1: unknown key ESCAPE (ENTER, CANCEL, F1, F2, F3, LEFT, RIGHT, "
         "BACKSPACE, SPACE or a key word number)"},
        {"key 65536", "ev:1: key word 65536 is out of range (at most 65535)"},
        {"key ENTER CANCEL", "ev:1: unexpected text: CANCEL"},
        {"type", "ev:1: type needs the text to type"},
        {"type a\\x00", "ev:1: \\x00 is no character key; use key 0"},
        {"scan type=256 x", "ev:1: scan type 256 is out of range (at most 255)"},
        {"scan " + std::string(198, '9'), "ev:1: a scanner packet holds at most 197 data bytes"},
        {"serial 3 x", "ev:1: port 3 is out of range (at most 2)"},
        {"serial 1", "ev:1: serial needs the bytes that arrive"},
        {"serial 1 \"x\" y", "ev:1: unexpected text after the quoted text: y"},
        {"var 1 " + std::string(256, 'x'), "ev:1: a variable holds at most 255 characters"},
        {"counter 8 +1", "ev:1: counter 8 does not exist (0 to 7 and 100 to 107)"},
        {"counter 1 -1", "ev:1: a counter changes by +K or to =K, not -1"},
        {"counter 1 +4294967296", "ev:1: count 4294967296 is out of range (at most 4294967295)"},
        {"counter 1", "ev:1: missing +K or =K"},
        {"printer jammed",
         "ev:1: unknown printer state jammed (out-of-paper, device-error, "
         "not-printer, buffer-full[=N|=DURATION], result=N or ok)"},
        {"printer buffer-full=0", "ev:1: buffer-full needs at least 1 attempt"},
        {"printer buffer-full=0s", "ev:1: buffer-full needs a span above 0"},
        {"printer result=x", "ev:1: print result is not a number: x"},
        {"printer buffer-full=", "ev:1: missing number of attempts"},
        {"printer buffer-full=2x",
         "ev:1: a duration is a number and one of ms, s, m, h (such as "
         "250ms or 2s), not \"2x\""},
        {"wait", "ev:1: missing duration"},
        {"wait 10",
         "ev:1: a duration is a number and one of ms, s, m, h (such as 250ms or 2s), "
         "not \"10\""},
        {"key ENTER\rkey F1\r", "ev: lines end in CR alone; termsim reads LF or CR LF line ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The failure inside the try is reached only when parsing did not throw. Messages name
        // file and line, except for the file with CR line ends, where the message names the file
        // alone.
        try {
            ParseEvents(c.text, "ev");
            ADD_FAILURE() << "no error";
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

}  // namespace
}  // namespace termsim
