// The directives about the last record, the port settings, the variable
// faults and copies, and the events file's "when": what each line gives and
// each bad line's FILE:LINE error.
#include "lang/directive_args.h"

#include <gtest/gtest.h>

#include <string>

#include "base/input_error.h"
#include "lang/events.h"
#include "lang/script.h"

namespace termsim {
namespace {

using Kind = Step::Kind;

// The message of the input error that parsing the text gives.
template <class Parse>
std::string ErrorOf(Parse parse, const char* text) {
    // The parsed result is thrown away; only the message counts. Text that parses without error
    // gives "no error", which matches no expected message and so fails the comparison. An
    // exception of another type passes through and fails the test.
    try {
        parse(text);
    } catch (const InputError& error) {
        return error.what();
    }
    return "no error";
}

TEST(ScriptChecksTest, EachDirectiveGivesItsStep) {
    // What number, second and third hold depends on the directive. For times, second and third are
    // the span's ends in milliseconds, equal when one time is given: 1.5s..2m gives 1500 and
    // 120000. For @fail var, they are the read and write status, with -1 where none is set, so
    // "ok" gives -1 twice.
    struct Case {
        const char* line;
        Kind kind;
        int64_t number, second, third;
        const char* text;
    } cases[] = {
        {"@expect tone 1 60", Kind::ExpectTone, 1, 60, 0, ""},
        {"@expect tone none", Kind::ExpectTone, -1, 0, 0, ""},
        {"@expect shown 1 \"QTY  \"", Kind::ExpectShown, 1, 0, 0, "QTY  "},
        {"@expect box C2", Kind::ExpectBox, 0, 0, 0, "C2"},
        {"@expect box none", Kind::ExpectBox, 0, 0, 0, ""},
        {"@expect time 12.345s", Kind::ExpectTime, 0, 12345, 12345, ""},
        {"@expect time 1.5s..2m", Kind::ExpectTime, 0, 1500, 120000, ""},
        {"@expect took 250ms", Kind::ExpectTook, 0, 250, 250, ""},
        {"@expect took 0.05s..1s", Kind::ExpectTook, 0, 50, 1000, ""},
        {"@expect settings 2 \"19200 7E2\"", Kind::ExpectSettings, 2, 0, 0, "19200 7E2"},
        {"@fail var 7 read=failed", Kind::FailVar, 7, 1, -1, ""},
        {"@fail var 7 write=refused", Kind::FailVar, 7, -1, 6, ""},
        {"@fail var 7 read=0xFFFF write=1", Kind::FailVar, 7, 0xFFFF, 1, ""},
        {"@fail var 65535 ok", Kind::FailVar, 65535, -1, -1, ""},
        {"@copy 3 400", Kind::Copy, 3, 400, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Script script = ParseScript(std::string("@event 1\n") + c.line, "s.tsim");
        // Stops this test before steps[1] is read if the script gave another number of steps.
        ASSERT_EQ(script.steps.size(), 2u);
        const Step& step = script.steps[1];
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.line, 2);
        // The step keeps its line as written, quotes and all, next to the decoded text.
        EXPECT_EQ(step.source, c.line);
        EXPECT_EQ(step.number, c.number);
        EXPECT_EQ(step.second, c.second);
        EXPECT_EQ(step.third, c.third);
        EXPECT_EQ(step.text, c.text);
    }
}

TEST(ScriptChecksTest, BadDirectivesAreReportedWithFileAndLine) {
    // Whole messages are compared, so a change of wording in the parser must be made here too.
    // Where "@event 1" comes first, the faulty line is the second and the message must say so.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"@expect tone 1", "s.tsim:1: missing duration"},
        {"@expect tone 256 1", "s.tsim:1: tone 256 is out of range (at most 255)"},
        {"@event 1\n@expect tone none 5", "s.tsim:2: unexpected text: 5"},
        {"@expect box C2", "s.tsim:1: @expect box before any record or @event: nothing ran yet"},
        {"@event 1\n@expect box C",
         "s.tsim:2: a box code has two characters (or is none), not \"C\""},
        {"@event 1\n@expect shown 2 x", "s.tsim:2: display row 2 is out of range (at most 1)"},
        {"@event 1\n@expect time 2",
         "s.tsim:2: a duration is a number and one of ms, s, m, h "
         "(such as 250ms or 2s), not \"2\""},
        {"@event 1\n@expect time 1.2345s",
         "s.tsim:2: a time is such as 12.345s, 250ms or 2s, "
         "not \"1.2345s\""},
        {"@event 1\n@expect took 2s..1s", "s.tsim:2: the span 2s..1s ends before it begins"},
        {"@expect settings 1 \"9600 8X1\"",
         "s.tsim:1: settings are a baud rate and data bits, parity, stop bits, such as \"9600 "
         "8N1\", not \"9600 8X1\""},
        {"@expect settings 1 \"9601 8N1\"",
         "s.tsim:1: settings are a baud rate and data bits, parity, stop bits, such as \"9600 "
         "8N1\", not \"9601 8N1\""},
        {"@expect settings 0 \"9600 8N1\"", "s.tsim:1: port is 1 or 2"},
        {"@fail counter 3 ok", "s.tsim:1: @fail needs: @fail var N ..."},
        {"@fail var 3", "s.tsim:1: missing read=STATUS, write=STATUS or ok"},
        {"@fail var 3 read=broken",
         "s.tsim:1: a status is failed, refused or a number, not \"broken\""},
        {"@fail var 3 ok now", "s.tsim:1: unexpected text: now"},
        {"@fail var 3 read=1 later",
         "s.tsim:1: @fail var N takes read=STATUS, write=STATUS or ok, not \"later\""},
        {"@copy 3", "s.tsim:1: missing variable number"},
        {"@copy 3 65536", "s.tsim:1: variable number 65536 is out of range (at most 65535)"},
    };
    // The lambda captures nothing; it gets the text as its own argument, which hides no state from
    // one case to the next.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([](const char* text) { ParseScript(text, "s.tsim"); }, c.text), c.error);
}

// A gate holds the events after it; the waits before it count from the
// start of its part, those after it from the moment it opens.
TEST(ScriptChecksTest, WhenLinesSplitTheEventsIntoParts) {
    // Seven kinds of timing meet here: each gate takes the waits before it as its own start, and
    // the count begins again at 0 behind it.
    EventList list = ParseEvents(
        "wait 1s\nkey ENTER\nwait 2s\nwhen row 1 \"Press any key\"\nwait 500ms\nkey F1\n"
        "when serial 2 within=5s \"REQ\\r\"\nserial 2 ANS\n",
        "e.events");
    // Both counts are fatal, since the checks below index events and gates directly.
    ASSERT_EQ(list.events.size(), 3u);
    ASSERT_EQ(list.gates.size(), 2u);
    EXPECT_EQ(list.events[0].releaseMs, 1000u);
    // Only the 500ms behind the first gate count; the 1s and 2s before it do not carry over.
    EXPECT_EQ(list.events[1].releaseMs, 500u);
    // No wait stands between the second gate and its event, so the event is due as soon as the
    // gate opens.
    EXPECT_EQ(list.events[2].releaseMs, 0u);
    const EventGate& row = list.gates[0];
    EXPECT_EQ(row.kind, EventGate::Kind::Row);
    EXPECT_EQ(row.which, 1);
    EXPECT_EQ(row.text, "Press any key");
    EXPECT_EQ(row.line, 4);
    // The 1s and 2s before the gate add up to 3000, although the key between them was due at 1000.
    EXPECT_EQ(row.startMs, 3000u);
    // The line has no within=, so the default applies; the serial gate below sets its own 5000.
    EXPECT_EQ(row.timeoutMs, kDefaultGateTimeoutMs);
    // An index into the event list: the gate holds back F1, the second event, and what follows it.
    EXPECT_EQ(row.firstEvent, 1u);
    const EventGate& serial = list.gates[1];
    EXPECT_EQ(serial.kind, EventGate::Kind::Serial);
    EXPECT_EQ(serial.which, 2);
    // The file holds a backslash and an r, which the parser turns into one CR byte, while source
    // below keeps the two characters.
    EXPECT_EQ(serial.text, "REQ\r");
    EXPECT_EQ(serial.startMs, 500u);
    EXPECT_EQ(serial.timeoutMs, 5000u);
    EXPECT_EQ(serial.firstEvent, 2u);
    EXPECT_EQ(serial.source, "when serial 2 within=5s \"REQ\\r\"");
}

TEST(ScriptChecksTest, BadWhenLinesAreReportedWithFileAndLine) {
    // The edges are covered one step past the limit: row 2 of rows 0 and 1, port 0 of ports 1 and
    // 2, and a text of 41 characters for a row of 40. A bare within=5 is refused because a
    // duration needs a unit.
    const std::pair<const char*, const char*> cases[] = {
        {"when", "e.events:1: missing row or serial"},
        {"when screen 0 x", "e.events:1: when takes row R or serial P, not screen"},
        {"when row 2 x", "e.events:1: display row 2 is out of range (at most 1)"},
        {"when serial 0 x", "e.events:1: port is 1 or 2"},
        {"key ENTER\nwhen row 0", "e.events:2: when needs the text to wait for"},
        {"when row 0 within=5 x",
         "e.events:1: a duration is a number and one of ms, s, m, h "
         "(such as 250ms or 2s), not \"5\""},
        {"when row 0 \"a\\x00\"", "e.events:1: a display text cannot hold \\x00"},
        {"when row 1 \"0123456789012345678901234567890123456789x\"",
         "e.events:1: a display row has at most 40 characters"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(ErrorOf([](const char* events) { ParseEvents(events, "e.events"); }, text),
                  message);
}

}  // namespace
}  // namespace termsim
