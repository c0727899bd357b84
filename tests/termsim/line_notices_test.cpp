// What happens to a live serial line in the transcript: each notice in the
// text and the JSON forms, and a run whose device hangs up under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "events.h"
#include "module_api.h"
#include "run_setup.h"
#include "runner.h"
#include "script.h"
#include "transcript.h"

namespace termsim {
namespace {

using Notice = sim::SerialLineNotice;

// Follows serial line notices from the simulated terminal into the transcript. The first test
// wraps hand-made notices in a step and sends it through AppendTextStep and JsonSink, so the
// wording and the JSON members are checked without a run. The second lets a Runner play a script
// against a terminal whose device has hung up, with KeepSteps collecting the steps for inspection.
// There the outcome must depend on whether a later command used the dead line.
TEST(LineNoticesTest, EachNoticeIsShownWithItsPortInTextAndJson) {
    struct Case {
        Notice notice;
        const char* text;
        const char* event;
    };
    // A notice holds its kind, port, time in milliseconds, count and detail, in that order. In the
    // overflow case 5000 is the count of lost bytes and 2500 the time, which its text leaves out;
    // 3210 is shown as 3.210s.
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
        // Time and port stand both in the happening and in its notice, so they are copied to keep
        // the two in agreement.
        happened.atMs = c.notice.atMs;
        happened.port = c.notice.port;
        happened.line = c.notice;
        std::string text;
        AppendTextStep(step, text);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;

        std::ostringstream out;
        JsonSink sink(out, false);
        Transcript transcript;
        // The document is complete only after End, and parsing it earlier would throw.
        sink.Begin(transcript);
        sink.Step(step);
        sink.End(transcript);
        nlohmann::json json = nlohmann::json::parse(out.str())["steps"][0]["happenings"][0];
        EXPECT_EQ(json["kind"], "line");
        EXPECT_EQ(json["event"], c.event);
        EXPECT_EQ(json["port"], c.notice.port);
        EXPECT_EQ(json["at_ms"], c.notice.atMs);
        EXPECT_EQ(json.contains("lost"), c.notice.kind == Notice::Kind::Overflow);
        // The guard matters because operator[] on a json object that can be changed adds a null
        // member for an absent key.
        if (json.contains("lost")) {
            EXPECT_EQ(json["lost"], c.notice.count);
        }
        EXPECT_EQ(json.contains("settings"), c.notice.kind == Notice::Kind::NotTaken);
        if (json.contains("settings")) {
            EXPECT_EQ(json["settings"], c.notice.detail);
        }
    }
}

// Copies each step as it arrives, so that the test can look at the steps after the run.
struct KeepSteps : TranscriptSink {
    void Step(const TranscriptStep& step) override { steps.push_back(step); }
    std::vector<TranscriptStep> steps;
};

// The device on port 1 is the terminal side of a pty whose other side is
// closed before the run: the first service call finds it hung up. A run
// that then reads from it (and gets the error box S4) fails; one that never uses it again passes,
// the hang-up still shown.
TEST(LineNoticesTest, AHangUpFailsARunOnlyWhenALaterCommandGotFailureFromTheLine) {
    struct Case {
        const char* record;
        Outcome::Status status;
        std::vector<Notice::Kind> told;
    };
    // The second record uses port 2, so port 1's hang-up is told but nothing is refused and the
    // run passes.
    const Case cases[] = {
        {"**READ S SERIAL_1 VAR 031 CHAR 013 TIMEOUT 001 LENGTH 040\n",
         Outcome::Status::LineFailed,
         {Notice::Kind::HungUp, Notice::Kind::Refused}},
        {"**SEND SERIAL_2 VAR 030\n", Outcome::Status::Passed, {Notice::Kind::HungUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. The other side can
        // be opened only after grantpt and unlockpt.
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        char name[256];
        ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
        sim::TerminalConfig config;
        config.serial[0].kind = sim::SerialKind::Device;
        config.serial[0].devicePath = name;
        // The terminal has to be built while the master is open, because the device path is of no
        // use once the master is closed. Closing it afterwards is what hangs up the line.
        sim::Terminal terminal(config);
        close(master);
        FeedEvents(ParseEvents("wait 1s\nkey ENTER\n", "e.events"), terminal);  // ends an error box

        // The @set line is step 0 and the record step 1. It also gives the SEND case a value in
        // variable 30.
        Script script = ParseScript(std::string("@set 30 \"X\"\n") + c.record, "s.tsim");
        LoadedModule module;
        KeepSteps sink;
        // FAIL returns from the lambda alone, so the checks after the run are still made.
        Runner runner(script, terminal, module.api(), 10, Transcript{}, sink,
                      [] { FAIL() << "starved"; });
        const Transcript& t = runner.Run();
        EXPECT_EQ(t.outcome.status, c.status) << t.outcome.message;
        // Fatal, because steps[1] is read next.
        ASSERT_EQ(sink.steps.size(), 2u);
        std::vector<Notice::Kind> told;
        // A step can hold happenings of other kinds, so the line notices are picked out, in the
        // order they came.
        for (const Happening& h : sink.steps[1].happenings)
            if (h.kind == Happening::Kind::Line) told.push_back(h.line.kind);
        EXPECT_EQ(told, c.told);
        if (c.status == Outcome::Status::LineFailed) {
            // The two times differ: the hang-up is noticed at the start of the run, the failure
            // comes when the read is answered.
            EXPECT_EQ(t.outcome.message,
                      "serial 1 hung up at 0.000s and answered failure at 0.050s");
            EXPECT_EQ(t.ExitStatus(), 1);
        }
    }
}

}  // namespace
}  // namespace termsim
