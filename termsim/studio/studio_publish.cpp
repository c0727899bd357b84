// What the session tells the pages: the hello, the state, the log, and
// the transcript a page downloads.
#include <sys/timerfd.h>

#include <climits>
#include <cstdlib>
#include <sstream>

#include "check/script_check.h"
#include "studio/studio_messages.h"
#include "studio/studio_session.h"
#include "transcript/port_texts.h"

namespace termsim {
namespace {

using nlohmann::json;

// Counts the text sizes that callers give Note(), so the JSON sent can be larger.
constexpr size_t kLogBytes = 1 << 20;  // one log message's texts at most; more are dropped

json Latin1List(const std::vector<std::string>& texts) {
    json list = json::array();
    for (const std::string& text : texts)
        list.push_back(Latin1ToUtf8(text));
    return list;
}

const char* RunName(StudioSession::RunState state) {
    switch (state) {
        case StudioSession::RunState::Paused:
            return "paused";
        case StudioSession::RunState::Running:
            return "running";
        case StudioSession::RunState::Waiting:
            return "waiting";
        case StudioSession::RunState::Ended:
            return "ended";
    }
    return "";
}

}  // namespace

// Collects what the hello says about the script. When scriptText is given, it is checked in place
// of the file's content, while options.script still names it.
StudioScriptInfo StudioScriptFor(const Options& options, const Transcript& header,
                                 const std::string* scriptText) {
    StudioScriptInfo info;
    info.path = options.script;
    size_t slash = options.script.rfind('/');
    // Without a slash the folder is the current one. For "/a" the slash is at 0, and taking one
    // character keeps "/"; "dir/a" gives "dir".
    info.folder = slash == std::string::npos ? "." : options.script.substr(0, slash ? slash : 1);
    char real[PATH_MAX];
    // If the folder cannot be resolved, it is kept as written.
    info.realFolder = realpath(info.folder.c_str(), real) ? real : info.folder;
    CheckOptions check;
    check.vars = options.vars;
    check.input = options.input;
    FileDiagnostics found = scriptText ? CheckScriptText(*scriptText, options.script, check)
                                       : CheckScriptFile(options.script, check);
    info.lines = found.lines;
    for (const Diagnostic& diagnostic : found.diagnostics) {
        const bool error = diagnostic.severity == Diagnostic::Severity::Error;
        // The column goes out one higher than the checker has it, so 0 becomes 1; the line goes
        // out unchanged.
        info.diagnostics.push_back({{"line", diagnostic.line},
                                    {"column", diagnostic.column + 1},
                                    {"severity", error ? "error" : "warning"},
                                    {"message", Latin1ToUtf8(diagnostic.message)}});
    }
    // Looks for the setup entries "serial 1" and "serial 2"; port 1 is backends[0]. If a name
    // occurs twice, the later value stays.
    for (const auto& [name, value] : header.setup)
        for (int port = 1; port <= 2; ++port)
            if (name == "serial " + std::to_string(port)) info.backends[port - 1] = value;
    return info;
}

// The real clock runs at 1x only.
const char* StudioSession::Speed() const {
    return terminal_.config().clock.kind == sim::ClockKind::Real || !fast_ ? "1x" : "fast";
}

// Joins the facts about the script and terminal with the breakpoints, speed and port settings as
// they stand at the call. The display, variables and outcome are left to State().
std::string StudioSession::Hello() const {
    json ports = json::array();
    for (int port = 1; port <= 2; ++port)
        ports.push_back({{"port", port},
                         {"backend", info_.backends[port - 1]},
                         {"settings", DescribePortCodes(terminal_.portSettings(port))}});
    json counters = json::array();
    // Each number from 0 to 107 is asked for, and only counters that exist are listed.
    for (int counter = 0; counter <= 107; ++counter)
        if (HostCounterExists(counter)) counters.push_back(counter);
    const bool real = terminal_.config().clock.kind == sim::ClockKind::Real;
    // "loadError" is null when there is none, and "restart" says only whether restart_ is set, not
    // what it does.
    json hello = {
        {"type", "hello"},
        {"script", info_.path},
        {"lines", Latin1List(info_.lines)},
        {"diagnostics", info_.diagnostics},
        {"rows", terminal_.rows()},
        {"columns", terminal_.columns()},
        {"clock", real ? "real" : "virtual"},
        {"speed", Speed()},
        {"ports", ports},
        {"printer", terminal_.config().printer.kind != sim::PrinterKind::None},
        {"counters", counters},
        {"keys", NamedKeysJson()},
        {"breakpoints", breakpoints_},
        {"steps", stepLines_},
        {"folder", info_.folder},
        {"loadError", info_.loadError.empty() ? json() : json(Latin1ToUtf8(info_.loadError))},
        {"restart", static_cast<bool>(restart_)},
    };
    // The path, folder and backends are the host's text, UTF-8 as a rule;
    // a name that is not is mended, not thrown.
    return hello.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Builds a full snapshot, not a difference, so a state that Publish() holds back needs no catching
// up. Empty variables and zero counters are left out: an absent entry means empty or zero.
std::string StudioSession::State() const {
    json rows = json::array();
    json modes = json::array();
    for (int row = 0; row < terminal_.rows(); ++row) {
        rows.push_back(Latin1ToUtf8(terminal_.displayRow(row)));
        // One character stands for each cell: modes 0, 0, 1 become "001". Different nonzero modes
        // look the same.
        std::string cells;
        for (uint8_t mode : terminal_.displayModes(row))
            cells += mode ? '1' : '0';
        modes.push_back(cells);
    }
    sim::CursorState cursor = terminal_.cursor();
    json variables = json::object();
    for (const auto& [number, text] : terminal_.variables())
        if (!text.empty()) variables[std::to_string(number)] = Latin1ToUtf8(text);
    json counters = json::object();
    for (const auto& [counter, value] : terminal_.counters())
        if (value != 0) counters[std::to_string(counter)] = value;
    json faults = json::array();
    // The tests are independent, so several faults can be listed at once. The full buffer has its
    // own flag and is not one of the fault bits.
    if (faultBits_ & HOST_PRINTER_OUT_OF_PAPER) faults.push_back("out-of-paper");
    if (faultBits_ & HOST_PRINTER_DEVICE_ERROR) faults.push_back("device-error");
    if (faultBits_ & HOST_PRINTER_NOT_PRINTER) faults.push_back("not-printer");
    if (bufferFull_) faults.push_back("buffer-full");
    json ports = json::array();
    for (int port = 1; port <= 2; ++port)
        ports.push_back({{"port", port},
                         {"settings", DescribePortCodes(terminal_.portSettings(port))},
                         {"queued", terminal_.queuedSerial(port)}});
    // Stays null until the run has an outcome. A load error is looked at before done_ and carries
    // 2, the status the command line gives for an input error.
    json outcome = nullptr;
    if (!info_.loadError.empty())
        outcome = {{"status", "input error"},
                   {"message", Latin1ToUtf8(info_.loadError)},
                   {"exitStatus", 2}};
    else if (done_)
        outcome = {{"status", StatusName(done_->outcome.status)},
                   {"message", Latin1ToUtf8(done_->outcome.message)},
                   {"exitStatus", done_->ExitStatus()}};
    std::string clock = FormatCivilTime(terminal_.clockTime());
    // Overwrites the eleventh character, so the formatted time has to be at least 11 characters
    // long.
    clock[10] = ' ';
    // "waitsForInput" needs a running run and a running record as well, so a flag left set does
    // not show at a pause. "ms" is inputDue_ while that holds a value, and the terminal's time
    // otherwise.
    json state = {
        {"type", "state"},
        {"run", RunName(run_)},
        {"why", Latin1ToUtf8(why_)},
        {"line", line_},
        {"recordRunning", recordRunning_},
        {"waitsForInput", run_ == RunState::Running && recordRunning_ && waitsForInput_},
        {"ms", inputDue_.value_or(terminal_.nowMs())},
        {"clockText", clock},
        {"display",
         {{"rows", rows},
          {"modes", modes},
          {"cursor",
           {{"visible", cursor.visible}, {"row", cursor.row}, {"column", cursor.column}}}}},
        {"variables", variables},
        {"counters", counters},
        {"printerFaults", faults},
        {"ports", ports},
        {"held", seen_.Held()},
        {"failed", seen_.Failed()},
        {"lastResult", lastResult_},
        {"outcome", outcome},
        {"breakpoints", breakpoints_},
        {"speed", Speed()},
    };
    return state.dump();
}

// The history takes the entry as unsent: a page that connects before the
// log goes out gets it in that log, not in the history too.
void StudioSession::Note(const char* list, json entry, History* history, size_t bytes) {
    // Copies the entry before it is moved into the log, and does so ahead of the size check: an
    // entry dropped from the log is still given to the history.
    if (history) history->Add(entry, bytes);
    // With 1048000 bytes logged, an entry of 600 would pass 1048576, so it is only counted. A
    // later one of 100 still fits, so a gap can lie between entries that were kept.
    if (logBytes_ + bytes > kLogBytes) {
        ++dropped_;
        return;
    }
    logBytes_ += bytes;
    log_[list].push_back(std::move(entry));
}

// With late set, builds a log from the histories and leaves the pending one alone. Otherwise it
// hands over the pending log and starts a new one, so its result must be sent or the entries are
// lost. An empty string means there is nothing to send.
std::string StudioSession::Log(bool late) {
    json log = {{"type", "log"}};
    if (late) {
        // The ports' histories are added one after the other, not merged by time; "port" and "ms"
        // in each entry let the reader sort them.
        json serial = json::array();
        for (const History& port : serialHistory_)
            port.AppendTo(serial);
        json printed = json::array();
        printedHistory_.AppendTo(printed);
        json steps = json::array();
        stepsHistory_.AppendTo(steps);
        json frames = json::array();
        framesHistory_.AppendTo(frames);
        for (auto& [name, list] : {std::pair<const char*, json&>{"serial", serial},
                                   {"printed", printed},
                                   {"steps", steps},
                                   {"frames", frames}})
            if (!list.empty()) log[name] = list;
        // "type" is already in the log, so a size above 1 means at least one list was added.
        return log.size() > 1 ? log.dump() : std::string();
    }
    // One entry above the limit leaves log_ empty with dropped_ at 1; the log still goes out, so
    // the pages learn of the loss.
    if (log_.empty() && dropped_ == 0) return {};
    log.update(log_);
    log["dropped"] = dropped_;
    log_ = json::object();
    logBytes_ = 0;
    dropped_ = 0;
    return log.dump();
}

// Sends the pending log and a fresh state, no more often than kStateInterval unless now is set. An
// early return leaves statePending_ and the log as they are, so a later call sends them. With now
// set, a state goes out even if nothing is pending.
void StudioSession::Publish(bool now) {
    if (!statePending_ && !now) return;
    auto wall = std::chrono::steady_clock::now();
    if (!now && wall - lastState_ < kStateInterval) {
        // On the real clock the terminal may wait long without a call that
        // publishes: the timer wakes its wait when the interval is out.
        if (stateTimer_ >= 0) {
            // The interval is not out yet, so the remainder is above zero and ceil keeps it there.
            // That matters because a zero it_value would disarm the timer.
            auto left =
                std::chrono::ceil<std::chrono::nanoseconds>(lastState_ + kStateInterval - wall);
            itimerspec due{};
            // The time is split into seconds and the remaining nanoseconds: 1250000000 gives 1 and
            // 250000000. it_interval stays zero, so the timer fires once.
            due.it_value.tv_sec = time_t(left.count() / 1000000000);
            due.it_value.tv_nsec = long(left.count() % 1000000000);
            timerfd_settime(stateTimer_, 0, &due, nullptr);
        }
        return;
    }
    // The log goes out before the state, so a page has the entries that led to a state when that
    // state arrives.
    std::string log = Log(false);
    if (!log.empty()) channel_.Broadcast(std::move(log));
    // Has to follow the broadcast: the open pages now have these entries, and a page that joins
    // later is to get them from the histories through Log(true).
    for (History* history : {&serialHistory_[0], &serialHistory_[1], &printedHistory_,
                             &stepsHistory_, &framesHistory_})
        history->Sent();
    channel_.Broadcast(State());
    statePending_ = false;
    lastState_ = wall;
}

// Writes a whole transcript at whatever point the run has reached, without changing the session.
// After a load error only that error is written, as there are no steps to list.
std::string StudioSession::TranscriptText(const std::string& format) const {
    std::ostringstream out;
    if (!info_.loadError.empty()) {
        if (format == "json")
            WriteJsonInputError(info_.path, options_.input, "", 0, info_.loadError, out);
        else
            out << info_.loadError << "\n";
        return out.str();
    }
    Transcript end;
    if (done_) {
        end = *done_;
    } else {
        // Works on a copy, closed with the variables' present values, a Stopped outcome and the
        // time so far. seen_ stays as it was, so the run can go on and be downloaded again.
        end = seen_;
        for (uint16_t number : terminal_.changedVariables())
            end.changedVariables.emplace_back(number, terminal_.variable(number));
        end.outcome.status = Outcome::Status::Stopped;
        end.outcome.message = "still running at line " + std::to_string(line_) + " when downloaded";
        end.outcome.endMs = terminal_.nowMs();
    }
    TextSink text(out, false);
    JsonSink json(out, false);
    // Both sinks write to the same stream, but only the chosen one gets the calls. The cast gives
    // the two branches a common type.
    TranscriptSink& sink = format == "json" ? static_cast<TranscriptSink&>(json) : text;
    sink.Begin(header_);
    for (const TranscriptStep& step : steps_)
        sink.Step(step);
    sink.End(end);
    // Each input is listed where it took effect, as an events file's is.
    // The JSON document's "events" holds besides what the page gave, each
    // with the time it was due (the events file beside it).
    const std::vector<RecordedInput>& given = recording_.inputs();
    if (given.empty() || format != "json") return out.str();
    // In the batch run's order of members, "events" where it stands.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(out.str());
    nlohmann::ordered_json page = nlohmann::ordered_json::array();
    for (const RecordedInput& input : given)
        page.push_back({{"at_ms", input.atMs}, {"event", Latin1ToUtf8(input.line)}});
    // The old value of "events" moves under "file" and the page's inputs stand beside it. A
    // document without page inputs has returned above with "events" in its plain form.
    document["events"] = {{"file", document["events"]}, {"page", page}};
    return document.dump(2) + "\n";
}

// The display as the module left it at a pause or at a record's end, once
// for each change: at fast the page sees every frame, not only the last.
void StudioSession::NoteFrame() {
    DisplayFrame frame;
    // A frame is filled with two rows at most; on a terminal with one row the second stays empty.
    for (int row = 0; row < terminal_.rows() && row < 2; ++row) {
        frame.rows[size_t(row)] = terminal_.displayRow(row);
        for (uint8_t mode : terminal_.displayModes(row))
            frame.modes[size_t(row)] += mode ? '1' : '0';
    }
    // Only row texts and modes are compared, so a cursor move alone adds no frame.
    if (frame == frame_) return;
    frame_ = frame;
    json entry = {{"ms", terminal_.nowMs()},
                  {"line", line_},
                  {"rows", Latin1List({frame.rows[0], frame.rows[1]})},
                  {"modes", {frame.modes[0], frame.modes[1]}}};
    Note("frames", std::move(entry), &framesHistory_, frame.rows[0].size() + frame.rows[1].size());
}

/// What the terminal did ///

void StudioSession::onDisplayChanged(const sim::Terminal&, const sim::DisplayChange&) {
    // The details of the change are not needed, because State() reads the whole display anew.
    Changed();
}

// Serves both directions. The port has to be 1 or 2, since port 2 uses serialHistory_[1].
void StudioSession::NoteSerial(int port, const char* dir, const std::string& bytes) {
    json entry = {
        {"port", port}, {"dir", dir}, {"bytes", Latin1ToUtf8(bytes)}, {"ms", terminal_.nowMs()}};
    Note("serial", std::move(entry), &serialHistory_[port - 1], bytes.size());
    Changed();
}

void StudioSession::onSerialSent(const sim::Terminal&, int port, const std::string& bytes) {
    NoteSerial(port, "out", bytes);
}

// Whatever brought them: the page, the events file, a loopback port's own
// output, a pty's or device's far side.
void StudioSession::onSerialReceived(const sim::Terminal&, int port, const std::string& bytes) {
    NoteSerial(port, "in", bytes);
}

void StudioSession::onPrinted(const sim::Terminal&, const std::string& text) {
    Note("printed", {{"text", Latin1ToUtf8(text)}, {"ms", terminal_.nowMs()}}, &printedHistory_,
         text.size());
    Changed();
}

void StudioSession::onTone(const sim::Terminal&, const sim::ToneCall& tone) {
    // Tones have no history, so a page that joins later does not get old ones. They count as 0
    // bytes, so the log's limit does not drop them.
    Note("tones", {{"tone", tone.tone}, {"duration", tone.duration}, {"ms", terminal_.nowMs()}},
         nullptr, 0);
    Changed();
}

void StudioSession::onPortSettings(const sim::Terminal&, int, const sim::PortCodes&) {
    // The new codes are not kept here: State() asks the terminal for both ports' settings.
    Changed();
}

void StudioSession::onSerialLine(const sim::Terminal&, const sim::SerialLineNotice& notice) {
    std::string text = LineNoticeText(notice);
    // A notice is a bare string without a time, and with no history it reaches only the pages open
    // when its log goes out.
    Note("notices", Latin1ToUtf8(text), nullptr, text.size());
    Changed();
}

}  // namespace termsim
