// The studio's session on a real terminal and runner, its page an
// in-memory channel whose test reacts to each hold the session reports.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lang/script.h"
#include "run/run_setup.h"
#include "run/runner.h"
#include "studio/studio.h"
#include "studio/studio_messages.h"
#include "studio/studio_session.h"
#include "termcmd/host_protocol.h"

namespace termsim {
namespace {

using nlohmann::json;

// The hold of a module that waits for the person: the run goes on, its
// clock with the wall clock, and the state says it waits for input.
constexpr int kWaiting = -1;

// The page's side in memory. Each time the session reports a new hold
// (a paused or waiting state after another state), the next reaction runs:
// it checks the state and queues what the page sends. A hold no reaction
// expects fails the test and runs on, so that no test waits for ever.
class FakeChannel : public StudioChannel {
  public:
    // The hold a reaction expects: paused before or inside the line, or
    // kWaiting; then what the page does.
    struct Reaction {
        int line;
        std::function<void(const json& state)> then;
    };

    FakeChannel() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakeChannel() override { close(fd_); }

    int inboxFd() const override { return fd_; }
    bool HasIncoming() const override { return !inbox_.empty(); }
    std::vector<StudioIncoming> Take() override {
        uint64_t count = 0;
        if (read(fd_, &count, sizeof count) < 0) count = 0;
        // As the server's: a connection is one the session hears of.
        for (const StudioIncoming& incoming : inbox_) {
            if (incoming.kind == StudioIncoming::Kind::Opened) live_.insert(incoming.connection);
            if (incoming.kind == StudioIncoming::Kind::Closed) live_.erase(incoming.connection);
        }
        return std::exchange(inbox_, {});
    }
    void Send(int connection, std::string text) override {
        pages_[connection].push_back(json::parse(text));
        Sent(connection, text);
    }
    // Reaches every page open, one that just connected too.
    void Broadcast(std::string text) override {
        for (int connection : live_)
            pages_[connection].push_back(json::parse(text));
        Sent(0, text);
    }
    size_t connections() const override { return open_; }

    void Open(int connection) {
        ++open_;
        Push({StudioIncoming::Kind::Opened, connection, {}});
    }
    void Close(int connection) {
        --open_;
        Push({StudioIncoming::Kind::Closed, connection, {}});
    }
    void Page(const std::string& text, int connection = 1) {
        Push({StudioIncoming::Kind::Message, connection, text});
    }
    void Page(const json& message) { Page(message.dump()); }
    // Sets a breakpoint on the line and runs on to it.
    void RunTo(int line) {
        Page(json{{"type", "breakpoint"}, {"line", line}, {"on", true}});
        Page(json{{"type", "run"}});
    }

    std::vector<Reaction> reactions;
    // The holds the reactions expect that never came.
    size_t unreached() const { return reactions.size() - next_; }
    std::vector<std::pair<int, json>> sent;  // connection (0: every page), message

    // What reached one page, sent to it or to every page, of one type.
    std::vector<json> To(int connection, const std::string& type) const {
        std::vector<json> found;
        auto page = pages_.find(connection);
        if (page == pages_.end()) return found;
        for (const json& message : page->second)
            if (message["type"] == type) found.push_back(message);
        return found;
    }

  private:
    void Push(StudioIncoming incoming) {
        inbox_.push_back(std::move(incoming));
        uint64_t one = 1;
        EXPECT_EQ(write(fd_, &one, sizeof one), ssize_t(sizeof one));
    }
    void Sent(int connection, const std::string& text) {
        json message = json::parse(text);
        sent.emplace_back(connection, message);
        if (message["type"] != "state") return;
        bool hold = message["run"] == "paused" ||
                    (message["run"] == "running" && message.value("waitsForInput", false));
        bool fresh = hold && !holding_;
        holding_ = hold;
        if (!fresh) return;
        if (next_ < reactions.size()) {
            const Reaction& reaction = reactions[next_++];
            if (reaction.line == kWaiting) {
                EXPECT_EQ(message["run"], "running") << message.dump();
                EXPECT_EQ(message["waitsForInput"], true) << message.dump();
            } else {
                EXPECT_EQ(message["run"], "paused") << message.dump();
                EXPECT_EQ(message["line"], reaction.line) << message.dump();
            }
            return reaction.then(message);
        }
        ADD_FAILURE() << "a hold no reaction expects: " << message.dump();
        Page(json{{"type", "run"}});
    }

    int fd_;
    size_t open_ = 0;
    std::set<int> live_;
    std::map<int, std::vector<json>> pages_;
    std::vector<StudioIncoming> inbox_;
    size_t next_ = 0;
    bool holding_ = false;
};

// A script in a folder of its own, run by the session as the studio runs it.
class StudioRun {
  public:
    explicit StudioRun(const std::string& text) {
        char pattern[] = "/tmp/studio-session-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        options.script = folder + "/s.tsim";
        std::ofstream(options.script) << text;
        options.serial[0].kind = sim::SerialKind::Scripted;
        options.serial[1].kind = sim::SerialKind::Loopback;
    }
    ~StudioRun() { std::system(("rm -rf " + folder).c_str()); }

    // Runs to the end with the page open from the start.
    Transcript Run() {
        channel.Open(1);
        RunSetup setup(options);
        Transcript header;
        header.script = options.script;
        header.setup = DescribeSetup(options, setup.terminal());
        Script script = LoadScript(options.script);
        if (watcher) setup.terminal().addObserver(watcher);
        StudioSession session(channel, setup.terminal(), script, options,
                              StudioScriptFor(options, header));
        Runner runner(script, setup.terminal(), setup.module(), options.maxRecords, header, session,
                      [] { FAIL() << "the run ended inside the module"; });
        runner.SetControl(&session);
        session.Attach(&runner, -1, nullptr);
        Transcript done = runner.Run();
        EXPECT_EQ(session.runState(), StudioSession::RunState::Ended);
        EXPECT_EQ(channel.unreached(), 0u) << "holds the test expects never came";
        text = session.TranscriptText("text");
        jsonText = session.TranscriptText("json");
        return done;
    }

    // The transcript of a batch run of the same script, as text or JSON.
    std::string Batch(bool asJson = false) {
        RunSetup setup(options);
        Transcript header;
        header.script = options.script;
        header.setup = DescribeSetup(options, setup.terminal());
        header.events = options.input;
        std::ostringstream out;
        TextSink text(out, false);
        JsonSink json(out, false);
        Script script = LoadScript(options.script);
        EventList events = options.input.empty() ? EventList{} : LoadEvents(options.input);
        Runner runner(script, setup.terminal(), setup.module(), options.maxRecords, header,
                      asJson ? static_cast<TranscriptSink&>(json) : text, [] {});
        runner.HoldEvents(events);
        runner.Run();
        return out.str();
    }

    std::string folder;
    Options options;
    // Hears of the terminal before the session does.
    sim::TerminalObserver* watcher = nullptr;
    FakeChannel channel;
    std::string text, jsonText;
};

const json kRun = {{"type", "run"}};

constexpr const char* kReadKey = "**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=000 VAR=010\n";

TEST(StudioSessionTest, HelloTellsTheScriptAndALatePageGetsTheHistory) {
    StudioRun run("**SEND SERIAL_1 VAR 001\n@set 1 \"\\xE9\"\n**SEND SERIAL_1 VAR 001\n\n");
    run.options.printer = "none";
    run.channel.reactions = {
        {1,
         [&](const json&) {
             run.channel.Page(json{{"type", "var"}, {"number", 1}, {"text", "AB"}});
             run.channel.RunTo(3);
         }},
        {3,
         [&](const json&) {
             // Logged as the page posts it, not yet sent when page 2 comes.
             run.channel.Page(json{{"type", "serial"}, {"port", 1}, {"bytes", "Z"}});
             run.channel.Open(2);
             run.channel.Page(kRun);
         }},
    };
    run.Run();

    std::vector<json> hello = run.channel.To(1, "hello");
    ASSERT_EQ(hello.size(), 1u);
    const json& h = hello[0];
    EXPECT_EQ(h["script"], run.options.script);
    EXPECT_EQ(h["lines"][1], "@set 1 \"\\xE9\"");
    EXPECT_EQ(h["rows"], 2);
    EXPECT_EQ(h["columns"], 40);
    EXPECT_EQ(h["clock"], "virtual");
    EXPECT_EQ(h["speed"], "fast");
    EXPECT_EQ(h["printer"], false);
    EXPECT_EQ(h["ports"][0]["backend"], "scripted");
    EXPECT_EQ(h["ports"][1]["backend"], "loopback");
    EXPECT_EQ(h["ports"][0]["settings"], "9600 8N1");
    EXPECT_EQ(h["counters"].front(), 0);
    EXPECT_EQ(h["counters"].back(), 107);
    EXPECT_EQ(h["folder"], run.folder);
    EXPECT_EQ(h["breakpoints"], json::array());
    EXPECT_EQ(h["lines"].size(), 4u);
    EXPECT_EQ(h["steps"], json::array({1, 2, 3}));  // the blank line 4 takes no breakpoint
    json enter = h["keys"][0];
    EXPECT_EQ(
        enter,
        (json{{"name", "ENTER"}, {"word", HOST_KEY_ENTER}, {"pc", "Enter"}, {"browser", "Enter"}}));
    // Hello, then the state it opens with, before anything else.
    ASSERT_GE(run.channel.sent.size(), 2u);
    EXPECT_EQ(run.channel.sent[1].second["type"], "state");

    // The late page: the bytes sent before it came, the steps' text in its
    // first log; each entry reaches it once, in that log or a later one.
    std::vector<json> late = run.channel.To(2, "log");
    ASSERT_GE(late.size(), 1u);
    EXPECT_EQ(late[0]["steps"][1]["line"], 2);
    json serial = json::array();
    for (const json& log : late)
        for (const json& entry : log.value("serial", json::array()))
            serial.push_back(entry);
    EXPECT_EQ(serial,
              (json::array({{{"port", 1}, {"dir", "out"}, {"bytes", "AB"}, {"ms", 0}},
                            {{"port", 1}, {"dir", "in"}, {"bytes", "Z"}, {"ms", 50}},
                            {{"port", 1}, {"dir", "out"}, {"bytes", "\xC3\xA9"}, {"ms", 50}}})));
    // Latin-1 on the way out: the byte 0xE9 as the character U+00E9.
    EXPECT_NE(run.text.find("SEND SERIAL_1"), std::string::npos);
    bool seen = false;
    for (const auto& [to, message] : run.channel.sent)
        if (message["type"] == "log" && message.contains("serial"))
            for (const json& entry : message["serial"])
                seen = seen || entry["bytes"] == "\xC3\xA9";
    EXPECT_TRUE(seen);
}

// Every byte the terminal holds reaches the page as the character of its
// code: through a variable, both serial directions (a loopback port's echo
// and the page's own bytes logged as the terminal received them), the
// printer; and the keys that type them are taken. FakeChannel parses each message, so a string
// the JSON writer could not take would fail here too.
TEST(StudioSessionTest, EveryByteReachesThePageAsItsLatin1Character) {
    std::string all(256, '\0'), text;  // a variable holds no NUL
    for (int c = 0; c < 256; ++c) {
        all[c] = char(c);
        if (c > 0) text += char(c);
    }
    StudioRun run("**SEND SERIAL_2 VAR 001\n**PRINT VAR 001 COMPLAIN\n" + std::string(kReadKey));
    run.channel.reactions = {
        {1,
         [&](const json&) {
             run.channel.Page(json{{"type", "var"}, {"number", 1}, {"text", Latin1ToUtf8(text)}});
             run.channel.Page(json{{"type", "serial"}, {"port", 1}, {"bytes", Latin1ToUtf8(all)}});
             run.channel.Page(kRun);
         }},
        {kWaiting,
         [&](const json& state) {
             EXPECT_EQ(state["variables"]["1"], Latin1ToUtf8(text));
             for (const char* c : {"\u00A0", "\u00E9", "\u00FF"})
                 run.channel.Page(json{{"type", "key"}, {"char", c}});
             run.channel.Page(json{{"type", "key"}, {"word", HOST_KEY_ENTER}});
         }},
    };
    run.options.printer = run.folder + "/paper.txt";
    run.Run();
    std::vector<std::string> serial;
    std::string printed;
    for (const auto& [to, message] : run.channel.sent) {
        for (const json& entry : message.value("serial", json::array()))
            serial.push_back(entry["port"].dump() + entry["dir"].get<std::string>() + " " +
                             Utf8ToLatin1(entry["bytes"]));
        for (const json& entry : message.value("printed", json::array()))
            printed += Utf8ToLatin1(entry["text"]);
    }
    // The loopback port takes its own bytes in as the module's send goes out.
    EXPECT_EQ(serial, (std::vector<std::string>{"1in " + all, "2in " + text, "2out " + text}));
    EXPECT_NE(printed.find(text), std::string::npos);
    // The keys that type Latin-1 characters are taken (what the read makes
    // of them is the module's affair).
    EXPECT_EQ(run.channel.To(1, "refused"), std::vector<json>{});
}

TEST(StudioSessionTest, BreakpointHoldsBeforeItsLineAndStepRunsOneRecord) {
    StudioRun run("@set 1 A\n**V_DELAY 00001\n@set 2 B\n**V_DELAY 00001\n@set 3 C\n");
    run.channel.reactions = {
        {1, [&](const json&) { run.channel.RunTo(3); }},
        {3,
         [&](const json& state) {
             EXPECT_EQ(state["why"], "breakpoint at line 3");
             EXPECT_EQ(state["variables"], (json{{"1", "A"}}));
             EXPECT_EQ(state["speed"], "fast");
             run.channel.Page(json{{"type", "speed"}, {"speed", "1x"}});
             run.channel.Page(json{{"type", "step"}});
         }},
        {5,
         [&](const json& state) {
             EXPECT_EQ(state["recordRunning"], false);
             EXPECT_EQ(state["variables"], (json{{"1", "A"}, {"2", "B"}}));
             EXPECT_EQ(state["speed"], "1x");
             run.channel.Page(kRun);
         }},
    };
    EXPECT_EQ(run.Run().outcome.status, Outcome::Status::Passed);
}

TEST(StudioSessionTest, PauseInsideARecordAndRunUntilAnInstant) {
    StudioRun run("**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=060 VAR=010\n@set 1 A\n");
    run.channel.reactions = {
        {1,
         [&](const json&) {
             run.channel.Page(kRun);
             run.channel.Page(json{{"type", "pause"}});
         }},
        {1,
         [&](const json& state) {
             EXPECT_EQ(state["recordRunning"], true);
             run.channel.Page(json{{"type", "runUntil"}, {"ms", 12000}});
         }},
        {1,
         [&](const json& state) {
             EXPECT_EQ(state["recordRunning"], true);
             EXPECT_GE(state["ms"], 12000);
             EXPECT_LE(state["ms"], 12100);
             // Past the read's own time-out, which ends the run first.
             run.channel.Page(json{{"type", "runUntil"}, {"ms", 70000}});
         }},
    };
    Transcript done = run.Run();
    EXPECT_EQ(done.outcome.status, Outcome::Status::Passed);
    EXPECT_GE(done.outcome.endMs, 60000u);  // the read's own time-out
    EXPECT_LT(done.outcome.endMs, 70000u);
}

// A time to run until inside the module's delay holds there, and what the
// page sends then is due at that time, as a batch run's event would be:
// pulses within a rate's sample count, keys end a read at that instant.
TEST(StudioSessionTest, RunUntilInsideADelayHoldsThereAndTheInputIsDueThen) {
    struct Case {
        const char* script;
        int line;  // the record whose delay holds
        json input;
    };
    const Case cases[] = {
        {"@set 42 \"100\"\n**DI_RATE P CTR NO --- OF VAR: 042 AS INTERVAL\n"
         "**DI_RATE S CTR NO 003 TO VAR: 041 PER INTERVAL\n@expect var 41 \"4\"\n",
         3,
         {{"type", "counter"}, {"counter", 3}, {"steps", 4}}},
        {"**READ C ITEM W=13 MODE=KS AT 01, 01 TIME=000 VAR=010\n@expect time 0.5s\n",
         1,
         {{"type", "key"}, {"word", HOST_KEY_ENTER}}},
    };
    for (const Case& c : cases) {
        StudioRun run(c.script);
        run.channel.reactions = {
            {1,
             [&](const json&) {
                 run.channel.Page(json{{"type", "runUntil"}, {"ms", 500}});
             }},
            {c.line,
             [&](const json& state) {
                 EXPECT_EQ(state["ms"], 500);
                 EXPECT_EQ(state["recordRunning"], true);
                 // Before the shown clock: refused, though the delay began earlier.
                 run.channel.Page(json{{"type", "runUntil"}, {"ms", 400}});
                 run.channel.Page(c.input);
                 run.channel.Page(kRun);
             }},
        };
        Transcript done = run.Run();
        EXPECT_EQ(done.Failed(), 0) << c.script << run.text;
        EXPECT_EQ(done.Held(), 1) << c.script;
        std::vector<json> refused = run.channel.To(1, "refused");
        ASSERT_EQ(refused.size(), 1u) << c.script;
        EXPECT_EQ(refused[0]["message"], "runUntil's time has passed: the clock is at 500 ms");
    }
}

// The page's input is scheduled as an events file's is, so its transcript
// lists it alike: a scan sent before the field waits, which the field's
// start throws away, is marked so; the keys that end the read are input.
TEST(StudioSessionTest, ThePagesInputIsInTheTranscriptAndADiscardedScanIsMarked) {
    StudioRun run("@set 1 x\n" + std::string(kReadKey) + "@expect var 10 \"4\"\n");
    run.channel.reactions = {
        {1,
         [&](const json&) {
             run.channel.Page(json{{"type", "scan"}, {"data", "100200"}});
             run.channel.Page(kRun);
         }},
        {kWaiting,
         [&](const json&) {
             run.channel.Page(json{{"type", "key"}, {"char", "4"}});
             run.channel.Page(json{{"type", "key"}, {"word", HOST_KEY_ENTER}});
         }},
    };
    Transcript done = run.Run();
    EXPECT_EQ(done.Failed(), 0) << run.text;
    EXPECT_NE(run.text.find("  input at 0.000s: scan \"100200\"\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("  discarded unread at 0.001s: scan \"100200\"\n"), std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find(": type \"4\"\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find(": key ENTER\n"), std::string::npos) << run.text;
    std::vector<std::string> kinds;
    const json document = json::parse(run.jsonText);
    for (const json& step : document["steps"])
        for (const json& happening : step.value("happenings", json::array()))
            if (happening.contains("device") && happening["device"] == "scan")
                kinds.push_back(happening["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"input", "discarded"})) << run.jsonText;
}

// A module that waits for input with nothing to come waits for the
// person: the run goes on and the clock moves with the wall clock, not to
// the starvation stop (1005 s on). What the page gives then is due at the
// wall clock's time, which the transcript lists with what the page gave.
TEST(StudioSessionTest, AWaitingReadWaitsForThePersonOnTheWallClock) {
    StudioRun run(std::string(kReadKey) + "@expect var 10 \"4$\"\n");
    run.channel.reactions = {
        {1, [&](const json&) { run.channel.Page(kRun); }},
        {kWaiting,
         [&](const json& state) {
             EXPECT_LT(state["ms"], 60000) << "the clock ran ahead of the person";
             EXPECT_EQ(state["recordRunning"], true);
             // The person takes a moment; a printer fault is input too.
             usleep(300000);
             run.channel.Page(json{{"type", "printer"}, {"fault", "out-of-paper"}, {"on", true}});
             run.channel.Page(json{{"type", "key"}, {"char", "4"}});
             run.channel.Page(json{{"type", "key"}, {"char", "$"}});
             run.channel.Page(json{{"type", "key"}, {"word", HOST_KEY_ENTER}});
         }},
    };
    Transcript done = run.Run();
    EXPECT_EQ(done.Failed(), 0) << run.text;
    EXPECT_EQ(done.Held(), 1);
    EXPECT_GE(done.outcome.endMs, 300u);
    EXPECT_LT(done.outcome.endMs, 60000u);
    // The batch run's document, its members in their order, "events" the
    // page's input.
    auto members = [](const std::string& text) {
        std::vector<std::string> names;
        nlohmann::ordered_json document = nlohmann::ordered_json::parse(text);
        for (const auto& member : document.items())
            names.push_back(member.key());
        for (const auto& member : document["steps"][0].items())
            names.push_back("steps: " + member.key());
        return names;
    };
    // (A batch run of this script would wait for input to its end.)
    EXPECT_EQ(members(run.jsonText), members(StudioRun("**SEND SERIAL_1 VAR 001\n").Batch(true)));
    json page = json::parse(run.jsonText)["events"]["page"];
    ASSERT_EQ(page.size(), 5u) << page.dump();  // "printer ok", the fault, three keys
    EXPECT_EQ(page[1]["event"], "printer out-of-paper");
    EXPECT_EQ(page[3]["event"], "type \"$\"");
    EXPECT_EQ(page[4]["event"], "key ENTER");
    EXPECT_GE(page[4]["at_ms"], 300);
    // The text lists each where it took effect, as a batch run does.
    EXPECT_NE(run.text.find(": printer out-of-paper\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find(": type \"$\"\n"), std::string::npos) << run.text;
}

// The page's input, given while the module waits, is told as a batch run
// tells the same events from a file: the downloads are that run's
// transcripts but for the events file the header names and, in JSON, the
// page's input as "events".
TEST(StudioSessionTest, ThePagesInputDownloadsAsABatchRunOfTheSameEvents) {
    StudioRun run(std::string(kReadKey) + "@expect var 10 \"4\"\n");
    run.channel.reactions = {
        {1, [&](const json&) { run.channel.Page(kRun); }},
        {kWaiting,
         [&](const json&) {
             run.channel.Page(json{{"type", "var"}, {"number", 1}, {"text", "AB"}});
             run.channel.Page(json{{"type", "key"}, {"char", "4"}});
             run.channel.Page(json{{"type", "key"}, {"word", HOST_KEY_ENTER}});
         }},
    };
    Transcript done = run.Run();
    EXPECT_EQ(done.Failed(), 0) << run.text;
    json document = json::parse(run.jsonText);
    ASSERT_EQ(document["events"]["page"].size(), 3u) << run.jsonText;
    std::ofstream events(run.folder + "/s.events");
    uint64_t at = 0;
    for (const json& input : document["events"]["page"]) {
        events << "wait " << input["at_ms"].get<uint64_t>() - at << "ms\n"
               << input["event"].get<std::string>() << "\n";
        at = input["at_ms"];
    }
    events.close();
    run.options.input = run.folder + "/s.events";
    const std::string batch = run.Batch();
    auto afterHeader = [](const std::string& text) { return text.substr(text.find('\n')); };
    EXPECT_NE(run.text.find(": var 1 \"AB\"\n"), std::string::npos) << run.text;
    EXPECT_EQ(afterHeader(run.text), afterHeader(batch));
    document["events"] = run.options.input;
    EXPECT_EQ(document, json::parse(run.Batch(true)));
}

// At 1x a pause inside the module's own delay freezes the clock there, and
// Continue lives through the rest of the delay.
TEST(StudioSessionTest, APauseInsideADelayAt1xFreezesItAndContinueLivesThroughTheRest) {
    StudioRun run("**V_DELAY 00100\n");
    std::chrono::steady_clock::time_point resumed;
    run.channel.reactions = {
        {1,
         [&](const json&) {
             run.channel.Page(json{{"type", "speed"}, {"speed", "1x"}});
             run.channel.Page(kRun);
             run.channel.Page(json{{"type", "pause"}});
         }},
        {1,
         [&](const json& state) {
             EXPECT_EQ(state["recordRunning"], true);
             EXPECT_LT(state["ms"], 1000);
             resumed = std::chrono::steady_clock::now();
             run.channel.Page(kRun);
         }},
    };
    Transcript done = run.Run();
    EXPECT_EQ(done.outcome.endMs, 1000u);
    EXPECT_GE(std::chrono::steady_clock::now() - resumed, std::chrono::milliseconds(700))
        << "the rest of the delay was skipped";
}

// On the real clock a state held back by the throttle goes out when the
// interval is over, though the module sleeps in one long delay.
TEST(StudioSessionTest, OnTheRealClockAHeldBackStateGoesOutDuringADelay) {
    StudioRun run("@set 1 A\n**V_DELAY 00200\n");
    run.options.realClock = true;
    run.channel.reactions = {{1, [&](const json&) { run.channel.Page(kRun); }}};
    run.Run();
    std::vector<json> states = run.channel.To(1, "state");
    auto set = std::find_if(states.begin(), states.end(),
                            [](const json& state) { return state["variables"].contains("1"); });
    ASSERT_NE(set, states.end());
    EXPECT_EQ((*set)["run"], "running");
    EXPECT_LT((*set)["ms"], 1000) << "the delay of 2 s was over before the state went out";
}

TEST(StudioSessionTest, RefusedMessagesChangeNothingAndAVarEditReachesTheModule) {
    StudioRun run("**SEND SERIAL_1 VAR 055\n@expect serial 1 \"12\"\n");
    run.options.serial[1].kind = sim::SerialKind::Pty;
    std::ofstream(run.folder + "/../studio-outside.txt") << "1 X\n";
    ASSERT_EQ(symlink("../studio-outside.txt", (run.folder + "/out.txt").c_str()), 0);
    // Neither is read nor replaced: a FIFO would hold the runner's thread.
    ASSERT_EQ(mkfifo((run.folder + "/fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((run.folder + "/folder.txt").c_str(), 0700), 0);
    // Nested arrays far deeper than any message: refused, not recursed into.
    const std::string bomb = std::string(30000, '[') + std::string(30000, ']');
    const std::pair<std::string, const char*> refused[] = {
        {"not json", "no JSON object"},
        {"[13]", "no JSON object"},
        {R"({"type":"dance"})", "unknown message type dance"},
        {R"({"type":"d\u00E9"})", "unknown message type d\u00E9"},
        {R"({"type":"key","word":"13"})", "word must be a whole number"},
        {R"({"type":"key","word":70000})", "word must be 0 to 65535"},
        {R"({"type":"key","word":13,"char":"A"})", "either word or char"},
        {R"({"type":"var","number":1,"text":"\u0100"})", "above U+00FF"},
        {R"({"type":"var","number":1,"text":"x","extra":1})", "no field extra"},
        {R"({"type":"counter","counter":8,"steps":1})", "counter 8 is none"},
        {R"({"type":"counter","counter":3,"steps":0})", "steps must be 1 to 1000000"},
        {R"({"type":"serial","port":2,"bytes":"OK"})", "serial 2 is pty"},
        {R"({"type":"breakpoint","line":2,"on":"yes"})", "on must be true or false"},
        {R"({"type":"breakpoint","line":7,"on":true})", "line 7 holds no step"},
        {R"({"type":"saveVars","name":"a/b"})", "plain name"},
        {R"({"type":"saveVars","name":".."})", "plain name"},
        {R"({"type":"saveVars","name":"out.txt"})", "leads out of the script's folder"},
        {R"({"type":"loadVars","name":"out.txt"})", "leads out of the script's folder"},
        {R"({"type":"loadVars","name":"missing.txt"})", "not in the script's folder"},
        {R"({"type":"loadVars","name":"fifo.txt"})", "fifo.txt is no plain file"},
        {R"({"type":"saveVars","name":"fifo.txt"})", "fifo.txt is no plain file"},
        {R"({"type":"loadVars","name":"folder.txt"})", "folder.txt is no plain file"},
        {R"({"type":"saveVars","name":"s.tsim\u0000x"})", "plain name"},
        {bomb, "no JSON object"},
        {R"({"type":"key","word":13.0})", "word must be a whole number"},
        {R"({"type":"key","word":-1})", "word must be a whole number"},
        {R"({"type":"key","word":18446744073709551616})", "word must be a whole number"},
        {R"({"type":"key","word":NaN})", "no JSON object"},
        {"{\"type\":\"var\",\"number\":1,\"text\":\"\xFF\"}", "no JSON object"},
    };
    run.channel.reactions = {
        {1,
         [&](const json&) {
             for (const auto& [message, why] : refused)
                 run.channel.Page(message);
             run.channel.Page(json{{"type", "var"}, {"number", 55}, {"text", "12"}});
             run.channel.Page(kRun);
         }},
    };
    Transcript done = run.Run();
    EXPECT_EQ(done.Failed(), 0);
    EXPECT_EQ(done.Held(), 1);
    std::vector<json> answers = run.channel.To(1, "refused");
    ASSERT_EQ(answers.size(), std::size(refused));
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_NE(answers[i]["message"].get<std::string>().find(refused[i].second),
                  std::string::npos)
            << refused[i].first << " -> " << answers[i]["message"];
    std::ifstream outside(run.folder + "/../studio-outside.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "1 X\n");
    std::remove((run.folder + "/../studio-outside.txt").c_str());
    EXPECT_EQ(done.changedVariables, (decltype(done.changedVariables){{55, "12"}}));
}

TEST(StudioSessionTest, SavedVariablesLoadBackInTheScriptsFolder) {
    StudioRun run("@set 7 seven\n@reset 7\n@expect var 7 \"seven\"\n");
    run.channel.reactions = {
        {1, [&](const json&) { run.channel.RunTo(2); }},
        {2,
         [&](const json&) {
             run.channel.Page(json{{"type", "saveVars"}, {"name", "vars-\u00E9.txt"}});
             run.channel.RunTo(3);
         }},
        {3,
         [&](const json&) {
             run.channel.Page(json{{"type", "loadVars"}, {"name", "vars-\u00E9.txt"}});
             run.channel.Page(kRun);
         }},
    };
    Transcript done = run.Run();
    EXPECT_EQ(done.Failed(), 0);
    // The name is the host's UTF-8, on the disk and in the answers.
    EXPECT_TRUE(std::ifstream(run.folder + "/vars-\xC3\xA9.txt").good());
    EXPECT_EQ(run.channel.To(1, "saved"),
              std::vector<json>{(json{{"type", "saved"}, {"name", "vars-\u00E9.txt"}})});
    EXPECT_EQ(run.channel.To(1, "loaded"),
              std::vector<json>{(json{{"type", "loaded"}, {"name", "vars-\u00E9.txt"}})});
}

TEST(StudioSessionTest, TheLastPageClosingPausesTheRun) {
    StudioRun run("@set 1 A\n@set 2 B\n");
    run.channel.reactions = {
        {1,
         [&](const json&) {
             run.channel.Page(kRun);
             run.channel.Close(1);
         }},
        {2,
         [&](const json& state) {
             EXPECT_EQ(state["why"], "no page open");
             run.channel.Open(2);
             run.channel.Page(kRun.dump(), 2);
         }},
    };
    EXPECT_EQ(run.Run().outcome.status, Outcome::Status::Passed);
}

// A download whose message would pass what a page's connection holds
// unsent is refused, and says where the whole transcript comes from.
TEST(StudioSessionTest, ATranscriptTooLongForADownloadIsRefused) {
    constexpr int kLines = 42000;  // some 8.8 MB of transcript text
    std::string script;
    for (int line = 0; line < kLines; ++line)
        script += "@set 1 \"" + std::string(200, 'A') + "\"\n";
    StudioRun run(script);
    run.channel.reactions = {
        {1, [&](const json&) { run.channel.RunTo(kLines); }},
        {kLines,
         [&](const json&) {
             run.channel.Page(json{{"type", "transcript"}, {"format", "text"}});
             run.channel.Page(kRun);
         }},
    };
    run.Run();
    EXPECT_EQ(run.channel.To(1, "transcript"), std::vector<json>{});
    std::vector<json> refused = run.channel.To(1, "refused");
    ASSERT_EQ(refused.size(), 1u);
    std::string message = refused[0]["message"];
    EXPECT_NE(message.find("too long for a download"), std::string::npos) << message;
    EXPECT_NE(message.find("--json"), std::string::npos) << message;
}

TEST(StudioSessionTest, TranscriptDownloadsMidRunAndAtTheEnd) {
    StudioRun run("**SEND SERIAL_1 VAR 001\n@set 1 X\n@expect var 1 \"X\"\n@expect result 1\n");
    run.channel.reactions = {
        {1, [&](const json&) { run.channel.RunTo(3); }},
        {3,
         [&](const json&) {
             run.channel.Page(json{{"type", "transcript"}, {"format", "text"}});
             run.channel.Page(json{{"type", "transcript"}, {"format", "json"}});
             run.channel.Page(kRun);
         }},
    };
    Transcript done = run.Run();
    EXPECT_EQ(done.Failed(), 1);
    std::vector<json> downloads = run.channel.To(1, "transcript");
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0]["name"], "s.txt");
    std::string midRun = downloads[0]["content"];
    EXPECT_NE(midRun.find("still running at line 3 when downloaded"), std::string::npos) << midRun;
    EXPECT_EQ(midRun.find("@expect var 1"), std::string::npos) << "line 3 has not run";
    EXPECT_EQ(downloads[1]["name"], "s.json");
    json document = json::parse(downloads[1]["content"].get<std::string>());
    EXPECT_EQ(document["outcome"]["status"], "stopped");

    EXPECT_EQ(run.text, run.Batch());
    EXPECT_EQ(json::parse(run.jsonText)["outcome"]["status"], "failed");
}

}  // namespace
}  // namespace termsim

namespace termsim {
namespace {

TEST(StudioCommandTest, ListenAddresses) {
    const struct {
        const char* text;
        bool parses;
        const char* host;
        uint16_t port;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
        {"127.1.2.3:0", true, "127.1.2.3", 0, true},
        {"[::1]:9000", true, "::1", 9000, true},
        {"localhost:65535", true, "localhost", 65535, true},
        {"0.0.0.0:80", true, "0.0.0.0", 80, false},
        {"192.168.1.5:8080", true, "192.168.1.5", 8080, false},
        {"::1:9000", false, "", 0, false},
        {"[::1:9000", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {":8080", false, "", 0, false},
        {"127.0.0.1:80x", false, "", 0, false},
    };
    for (const auto& c : cases) {
        StudioListen listen;
        EXPECT_EQ(ParseListenAddress(c.text, listen), c.parses) << c.text;
        if (!c.parses) continue;
        EXPECT_EQ(listen.host, c.host) << c.text;
        EXPECT_EQ(listen.port, c.port) << c.text;
        EXPECT_EQ(IsLoopbackHost(listen.host), c.loopback) << c.text;
    }
}

TEST(StudioCommandTest, TheBatchOnlyOptionsAreUsageErrors) {
    const struct {
        std::vector<const char*> args;
        const char* said;
    } cases[] = {
        {{"studio", "s.tsim", "--json"}, "--json is for a transcript on standard output"},
        {{"studio", "s.tsim", "--coverage", "c.info"}, "--coverage counts a whole batch run"},
        {{"studio", "s.tsim", "--listen", "nowhere"}, "--listen takes ADDR:PORT"},
        {{"studio", "--open"}, "SCRIPT is required"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunStudioCommand(int(c.args.size()), c.args.data(), out, err), 2);
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
}  // namespace termsim
