// A run whose device hangs up under it: the hang-up told, and the run failed
// only when a later command got failure from the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lang/events.h"
#include "lang/script.h"
#include "run/module_api.h"
#include "run/run_setup.h"
#include "run/runner.h"
#include "transcript/transcript.h"

namespace termsim {
namespace {

using Notice = sim::SerialLineNotice;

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
    const Case cases[] = {
        {"**READ S SERIAL_1 VAR 031 CHAR 013 TIMEOUT 001 LENGTH 040\n",
         Outcome::Status::LineFailed,
         {Notice::Kind::HungUp, Notice::Kind::Refused}},
        {"**SEND SERIAL_2 VAR 030\n", Outcome::Status::Passed, {Notice::Kind::HungUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        char name[256];
        ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
        sim::TerminalConfig config;
        config.serial[0].kind = sim::SerialKind::Device;
        config.serial[0].devicePath = name;
        sim::Terminal terminal(config);
        close(master);
        FeedEvents(ParseEvents("wait 1s\nkey ENTER\n", "e.events"), terminal);  // ends an error box

        Script script = ParseScript(std::string("@set 30 \"X\"\n") + c.record, "s.tsim");
        LoadedModule module;
        KeepSteps sink;
        Runner runner(script, terminal, module.api(), 10, Transcript{}, sink,
                      [] { FAIL() << "starved"; });
        const Transcript& t = runner.Run();
        EXPECT_EQ(t.outcome.status, c.status) << t.outcome.message;
        ASSERT_EQ(sink.steps.size(), 2u);
        std::vector<Notice::Kind> told;
        for (const Happening& h : sink.steps[1].happenings)
            if (h.kind == Happening::Kind::Line) told.push_back(h.line.kind);
        EXPECT_EQ(told, c.told);
        if (c.status == Outcome::Status::LineFailed) {
            EXPECT_EQ(t.outcome.message,
                      "serial 1 hung up at 0.000s and answered failure at 0.050s");
            EXPECT_EQ(t.ExitStatus(), 1);
        }
    }
}

}  // namespace
}  // namespace termsim
