/*
 * Turns a driven run into test files that can be replayed. Terminal events become events file
 * lines through EventLines, either as they are recorded or when the run's own events file is
 * merged with the recording. ExpectationsOf and TestArgs give the state of the run and its options
 * as text, and WriteSessionTest puts the expectations into the script's lines and writes the
 * files. The printer status needs care throughout: its lines add up, so whoever calls EventLines
 * carries the standing bits from one event to the next. Files are written so that an existing one
 * is never replaced.
 */
#include "run/session_test_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "lang/keys.h"
#include "run/record_watch.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/text_escape.h"

namespace termsim {
namespace {

std::string Quoted(const std::string& text) {
    return "\"" + sim::CEscape(text, {true, false}) + "\"";
}

// Pads with zeros to at least `digits` digits: 0x1B with 4 gives 0x001B.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Looks for the most readable form first: a named key, then a character that gives the word, then
// the bare number. The character search begins at 0x21, so a key word for the blank is written by
// name or number, not as a "type" line.
std::string KeyLine(uint16_t word) {
    for (const NamedKey& named : kNamedKeys)
        if (named.keyWord == word) return std::string("key ") + named.name;
    for (int c = 0x21; c <= 0xFF; ++c)
        if (CharacterKey(static_cast<unsigned char>(c)) == word)
            return "type " + Quoted(std::string(1, char(c)));
    return "key " + Hex(word, 4);
}

struct StatusLine {
    uint16_t bit;
    const char* line;
};
constexpr StatusLine kStatusLines[] = {
    {HOST_PRINTER_OUT_OF_PAPER, "printer out-of-paper"},
    {HOST_PRINTER_DEVICE_ERROR, "printer device-error"},
    {HOST_PRINTER_NOT_PRINTER, "printer not-printer"},
};

// Gives the lines that take the printer from the state in `standing` to the one the event
// describes, and updates `standing` for status events. A print result leaves it alone, as it is a
// separate kind of fault.
std::vector<std::string> PrinterLines(const sim::PrinterFaultEvent& fault, uint16_t& standing) {
    using Kind = sim::PrinterFaultEvent::Kind;
    std::vector<std::string> lines;
    switch (fault.kind) {
        case Kind::Clear:
            standing = 0;
            lines.push_back("printer ok");
            break;
        case Kind::StatusBits:
            // The file's status lines only add a fault: one that goes needs
            // "printer ok" first (which clears a print fault as well).
            if ((fault.statusBits & standing) != standing) {
                // A bit has gone, so everything is cleared and the loop below adds again what
                // remains. With out-of-paper and device-error standing and only device-error in
                // the event, the lines are "printer ok" and "printer device-error".
                standing = 0;
                lines.push_back("printer ok");
            }
            for (const StatusLine& status : kStatusLines)
                if ((fault.statusBits & status.bit) && !(standing & status.bit))
                    lines.push_back(status.line);
            // Updated only after the loop, which compares with the old bits to leave out faults
            // already standing.
            standing = fault.statusBits;
            break;
        case Kind::PrintResult:
            // The order decides which form is written: a result other than buffer-full by its
            // number, then a span in milliseconds, then a number of attempts, and the bare word
            // when neither is given.
            if (fault.result != HOST_STATUS_BUFFER_FULL)
                lines.push_back("printer result=" + std::to_string(fault.result));
            else if (fault.spanMs > 0)
                lines.push_back("printer buffer-full=" + std::to_string(fault.spanMs) + "ms");
            else if (fault.attempts > 0)
                lines.push_back("printer buffer-full=" + std::to_string(fault.attempts));
            else
                lines.push_back("printer buffer-full");
            break;
    }
    return lines;
}

// Relative to the folder when inside it, else absolute.
std::string PathFor(const std::string& path, const std::string& folder) {
    // A path that cannot be resolved is used as it was given.
    char resolved[PATH_MAX];
    std::string real = realpath(path.c_str(), resolved) ? resolved : path;
    // The slash added to the folder keeps a neighbour from matching: for folder /t/run,
    // /t/run/a.vars becomes a.vars, but /t/run2/a.vars stays absolute.
    if (real.rfind(folder + "/", 0) == 0) real = real.substr(folder.size() + 1);
    // Checked after the folder is cut off, so a blank in the folder's own name does no harm to
    // files inside it.
    if (real.find_first_of(" \t\r\n") != std::string::npos)
        throw std::invalid_argument("an args file cannot name " + path +
                                    ": it holds a blank, and its words have no quoting");
    return real;
}

std::string BackendWord(const SerialBackend& backend, const std::string& folder) {
    if (backend.kind == sim::SerialKind::Device) return PathFor(backend.device, folder);
    return BackendName(backend.kind);
}

// The file at `path` made, never over one that is there: written to a
// temporary beside it, synced, and renamed into a name that is free.
void WriteNewFile(const std::string& path, const std::string& contents) {
    // The temporary is made in the target's own folder because link cannot cross file systems.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string temporary = folder + "/" + std::string(sim::kTemporaryPrefix) + "XXXXXX";
    // Reads errno for the message, so it describes the most recent failed call.
    auto fail = [&](const std::string& what) {
        throw sim::ConfigError(path + ": cannot write the test: " + what + ": " +
                               std::strerror(errno));
    };
    int fd = mkstemp(temporary.data());
    if (fd < 0) fail("a temporary file");
    size_t written = 0;
    while (written < contents.size()) {
        ssize_t n = write(fd, contents.data() + written, contents.size() - written);
        // A write broken off by a signal is tried again, and a short write goes on from where it
        // stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            unlink(temporary.c_str());
            fail("write");
        }
        written += size_t(n);
    }
    // mkstemp makes the file readable by its owner alone, so it is given the usual 0644 less the
    // umask. The umask can be read only by setting it, hence the set to 0 and the immediate
    // restore.
    fchmod(
        fd, 0644 & ~[] {
            mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    // The contents are synced before the final name exists, so that the name does not lead to a
    // half-written file after a crash.
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(temporary.c_str());
        fail("sync");
    }
    // link refuses a name that is there, where rename would replace it.
    if (link(temporary.c_str(), path.c_str()) != 0) {
        // unlink may change errno, which both the choice of message and fail still need.
        int error = errno;
        unlink(temporary.c_str());
        errno = error;
        fail(error == EEXIST ? "it is there already" : "link");
    }
    // The file now has two names; removing the temporary one leaves the contents under `path`.
    unlink(temporary.c_str());
    // Syncing the folder makes the new name itself last. The file is already complete, so a
    // failure here is not reported.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as taken, just
// as link would refuse its name.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

// The visitor has one overload for each event type and returns a list, since one printer event may
// need several lines or none. Only the printer overload reads or changes `standing`.
std::vector<std::string> EventLines(const sim::Event& event, uint16_t& standing) {
    struct Visitor {
        uint16_t& standing;
        std::vector<std::string> operator()(const sim::KeyEvent& e) { return {KeyLine(e.keyWord)}; }
        std::vector<std::string> operator()(const sim::ScanEvent& e) {
            std::string line = "scan";
            // Type and flag are written only when they are not 0, which keeps a plain scan to its
            // data.
            if (e.type != 0) line += " type=" + std::to_string(e.type);
            if (e.flag != 0) line += " flag=" + std::to_string(e.flag);
            return {line + " " + Quoted(e.data)};
        }
        std::vector<std::string> operator()(const sim::SerialEvent& e) {
            return {"serial " + std::to_string(e.port) + " " + Quoted(e.bytes)};
        }
        std::vector<std::string> operator()(const sim::VariableSetEvent& e) {
            return {"var " + std::to_string(e.number) + " " + Quoted(e.text)};
        }
        // A reset is written as setting the empty text, the same line that a set to "" gives.
        std::vector<std::string> operator()(const sim::VariableResetEvent& e) {
            return {"var " + std::to_string(e.number) + " \"\""};
        }
        // "+" steps a counter by an amount, while "=" below sets its value.
        std::vector<std::string> operator()(const sim::CounterStepEvent& e) {
            return {"counter " + std::to_string(e.counter) + " +" + std::to_string(e.steps)};
        }
        std::vector<std::string> operator()(const sim::CounterSetEvent& e) {
            return {"counter " + std::to_string(e.counter) + " =" + std::to_string(e.value)};
        }
        std::vector<std::string> operator()(const sim::PrinterFaultEvent& e) {
            return PrinterLines(e, standing);
        }
        // No line is given for a port fault, so it leaves no trace in a recording.
        std::vector<std::string> operator()(const sim::PortFaultEvent&) { return {}; }
    };
    return std::visit(Visitor{standing}, event);
}

// standing_ carries over from call to call, so events must be added in the order they came for the
// printer lines to be right.
void InputRecording::Add(uint64_t atMs, const sim::Event& event) {
    for (std::string& line : EventLines(event, standing_))
        inputs_.push_back({atMs, std::move(line)});
}

// The standing printer bits go with the lines: the next recording starts from a state that no
// earlier line has set up.
void InputRecording::Clear() {
    inputs_.clear();
    standing_ = 0;
}

std::string RecordedEventsText(const EventList& file, const std::vector<RecordedInput>& recorded,
                               const std::string& heading) {
    if (!file.gates.empty())
        throw std::invalid_argument(
            file.file + ":" + std::to_string(file.gates.front().line) +
            ": the events file has a \"when\"; its later events came at times this run alone "
            "knew, so the page's input cannot be put among them");
    std::vector<RecordedInput> all;
    // The file's events are turned into lines with their own standing bits, starting from none,
    // apart from those of the recording.
    uint16_t standing = 0;
    for (const TimedEvent& event : file.events)
        for (std::string& line : EventLines(event.event, standing))
            all.push_back({event.releaseMs, std::move(line)});
    // The recorded input is put after the file's events, and the stable sort keeps that order for
    // equal times.
    all.insert(all.end(), recorded.begin(), recorded.end());
    if (all.empty()) return {};
    std::stable_sort(all.begin(), all.end(), [](const RecordedInput& a, const RecordedInput& b) {
        return a.atMs < b.atMs;
    });
    std::string text = "# " + heading + "\n";
    uint64_t at = 0;
    for (const RecordedInput& input : all) {
        // Waits count from the line before, not from the start. Inputs at 0, 120, 120 and 340 ms
        // give no wait, "wait 120ms", no wait and "wait 220ms".
        if (input.atMs > at) text += "wait " + std::to_string(input.atMs - at) + "ms\n";
        at = std::max(at, input.atMs);
        text += input.line + "\n";
    }
    return text;
}

// Rows are numbered from 0 and ports from 1. A null pointer leaves its line out, but a pointer to
// an empty text still gives one, which expects "".
std::vector<std::string> ExpectationsOf(const RunSoFar& run) {
    std::vector<std::string> lines;
    if (run.hasResult) lines.push_back("@expect result " + std::to_string(run.lastResult));
    for (const auto& [number, text] : run.changedVariables)
        lines.push_back("@expect var " + std::to_string(number) + " " + Quoted(text));
    for (int row = 0; row < 2; ++row)
        lines.push_back("@expect row " + std::to_string(row) + " " +
                        Quoted(TrimmedRow(run.rows[row])));
    for (int port = 1; port <= 2; ++port)
        if (run.unsentChecks[port - 1])
            lines.push_back("@expect serial " + std::to_string(port) + " " +
                            Quoted(*run.unsentChecks[port - 1]));
    if (run.unprinted) lines.push_back("@expect printed " + Quoted(*run.unprinted));
    return lines;
}

// Options are compared with default ones, so that only what differs is written. The clock is the
// exception: it is written every time, so that a replay starts from the same date and time.
std::vector<std::string> TestArgs(const Options& options, const std::string& folder,
                                  const std::string& eventsName, const CivilTime& start) {
    std::vector<std::string> args;
    auto add = [&args](std::initializer_list<std::string> words) {
        args.insert(args.end(), words.begin(), words.end());
    };
    if (!eventsName.empty()) add({"--input", eventsName});
    if (options.narrowDisplay) add({"--display", "narrow"});
    if (options.directCursor) add({"--model", "direct-cursor"});
    const SerialBackend defaults;
    for (int port = 1; port <= 2; ++port)
        if (options.serial[port - 1].kind != defaults.kind)
            add({"--serial" + std::to_string(port), BackendWord(options.serial[port - 1], folder)});
    // Only the absence of a printer is carried over.
    if (options.printer == "none") add({"--printer", "none"});
    if (!options.vars.empty()) add({"--vars", PathFor(options.vars, folder)});
    if (!options.validation.empty()) add({"--validation", PathFor(options.validation, folder)});
    add({"--clock", "virtual=" + FormatCivilTime(start)});
    const Options plain;
    if (options.delayUnitMs != plain.delayUnitMs)
        add({"--delay-unit-ms", std::to_string(options.delayUnitMs)});
    if (options.maxRecords != plain.maxRecords)
        add({"--max-records", std::to_string(options.maxRecords)});
    if (options.noCheck) add({"--no-check"});
    if (!options.module.empty()) add({"--module", PathFor(options.module, folder)});
    return args;
}

// For /t/pay.tsim this tries /t/pay-1, then /t/pay-2 and so on; a script without a folder gives
// ./pay-1. A name is passed over when even one of the three files exists. Nothing is reserved, so
// the name is free only at the time of the check; WriteNewFile refuses one taken since.
std::string FreeTestBase(const std::string& script) {
    size_t slash = script.rfind('/');
    std::string folder = slash == std::string::npos ? "." : script.substr(0, slash);
    std::string name = script.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = name.rfind('.');
    // A dot at the very start is part of the name, not the start of an extension, so a script
    // called .pay keeps its whole name.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (int n = 1;; ++n) {
        std::string base = folder + "/" + name + "-" + std::to_string(n);
        if (!Exists(base + ".tsim") && !Exists(base + ".events") && !Exists(base + ".args"))
            return base;
    }
}

void WriteSessionTest(const std::string& base, const SessionTest& test) {
    std::string script;
    // Adds the heading, the expectations and the optional @stop as one unit, used at whichever
    // place insertAt names.
    auto block = [&] {
        script += "# " + test.heading + "\n";
        for (const std::string& line : test.expectations)
            script += line + "\n";
        if (test.stop) script += "@stop\n";
    };
    for (size_t i = 0; i < test.lines.size(); ++i) {
        // i counts from 0 and insertAt from 1. With three lines and insertAt 3, the block goes
        // between the second and the third.
        if (int(i) + 1 == test.insertAt) block();
        script += test.lines[i] + "\n";
    }
    // With three lines, insertAt 4 is never met in the loop, so the block is added after the last
    // line. The two conditions exclude each other, so it is not written twice.
    if (test.insertAt > int(test.lines.size())) block();
    std::string args;
    // Words are joined by a single blank with no quoting, which is why PathFor refuses paths that
    // hold one.
    for (const std::string& word : test.args)
        args += (args.empty() ? "" : " ") + word;
    WriteNewFile(base + ".tsim", script);
    if (!test.events.empty()) WriteNewFile(base + ".events", test.events);
    WriteNewFile(base + ".args", args + "\n");
}

}  // namespace termsim
