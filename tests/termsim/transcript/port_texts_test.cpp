// How the transcript tells of a serial port: its settings in short form,
// and each notice of a live line in the text and the JSON forms.
#include "transcript/port_texts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "transcript/transcript.h"

namespace termsim {
namespace {

using Notice = termcmd::sim::SerialLineNotice;

// The two full cases differ in all four codes, and each part of the answer differs too: 110
// against 19200, 6 against 7, O against E, 2 against 1. A part that ignored its code would fail
// one of them.
TEST(PortTextsTest, PortCodesInShortForm) {
    using termcmd::sim::PortCodes;
    EXPECT_EQ(DescribePortCodes(PortCodes{}), "9600 8N1");
    EXPECT_EQ(DescribePortCodes(PortCodes{0, 1, 2, 1}), "110 6O2");
    EXPECT_EQ(DescribePortCodes(PortCodes{7, 2, 1, 2}), "19200 7E1");
    uint8_t unknown = termcmd::sim::kUnknownCode;
    // An unknown code still takes up its place: one mark for the rate, and one each for the three
    // parts behind the space.
    EXPECT_EQ(DescribePortCodes(PortCodes{unknown, unknown, unknown, unknown}), "? ???");
}

TEST(PortTextsTest, EachNoticeIsShownWithItsPortInTextAndJson) {
    struct Case {
        Notice notice;
        const char* text;
        const char* event;
    };
    // The times are in milliseconds, so 3210 shows as 3.210s. The texts for Overflow and NotTaken
    // end without a time; only the JSON form tells when those happened.
    const Case cases[] = {
        {{Notice::Kind::Overflow, 1, 2500, 5000, ""},
         "  serial 1: 5000 bytes lost, the receive buffer was full\n",
         "overflow"},
        {{Notice::Kind::HungUp, 2, 3210, 0, ""},
         "  serial 2: the line hung up at 3.210s\n",
         "hang-up"},
        {{Notice::Kind::Returned, 2, 5000, 0, ""},
         "  serial 2: the line came back at 5.000s\n",
         "return"},
        {{Notice::Kind::Refused, 1, 4000, 0, ""},
         "  serial 1: answered failure, the line is hung up, at 4.000s\n",
         "refused"},
        {{Notice::Kind::NotTaken, 1, 10, 0, "7 data bits, parity even"},
         "  serial 1: the line did not take 7 data bits, parity even\n",
         "not-taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        TranscriptStep step;
        step.line = 7;
        step.text = "**READ S SERIAL_1 VAR 031";
        step.happenings.emplace_back();
        Happening& happened = step.happenings.back();
        happened.kind = Happening::Kind::Line;
        // The happening has a time and a port of its own beside those in the notice, so both are
        // set alike.
        happened.atMs = c.notice.atMs;
        happened.port = c.notice.port;
        happened.line = c.notice;
        std::string text;
        AppendTextStep(step, text);
        // The step's own line is in the text as well, hence a search and not a comparison of the
        // whole.
        EXPECT_NE(text.find(c.text), std::string::npos) << text;

        std::ostringstream out;
        JsonSink sink(out, false);
        Transcript transcript;
        sink.Begin(transcript);
        sink.Step(step);
        // The document can be parsed only once End has closed it.
        sink.End(transcript);
        nlohmann::json json = nlohmann::json::parse(out.str())["steps"][0]["happenings"][0];
        EXPECT_EQ(json["kind"], "line");
        EXPECT_EQ(json["event"], c.event);
        EXPECT_EQ(json["port"], c.notice.port);
        EXPECT_EQ(json["at_ms"], c.notice.atMs);
        // The key must be there for an overflow and absent for the other kinds. The check below
        // asks first, because reading a missing key of a non-const json object would add it as
        // null.
        EXPECT_EQ(json.contains("lost"), c.notice.kind == Notice::Kind::Overflow);
        if (json.contains("lost")) {
            EXPECT_EQ(json["lost"], c.notice.count);
        }
        EXPECT_EQ(json.contains("settings"), c.notice.kind == Notice::Kind::NotTaken);
        if (json.contains("settings")) {
            EXPECT_EQ(json["settings"], c.notice.detail);
        }
    }
}

}  // namespace
}  // namespace termsim
