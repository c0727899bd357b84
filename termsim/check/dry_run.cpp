#include "check/dry_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "check/record_variables.h"
#include "run/module_api.h"
#include "run/record_watch.h"
#include "termcmd/host_protocol.h"
#include "termcmd/sim/terminal.h"

namespace termsim {
namespace {

namespace sim = termcmd::sim;

constexpr uint64_t kPatienceMs = 2000;  // of virtual time without input
constexpr int kCancelLookMs = 20;       // how often a wait for the child asks whether to go on

// What the child writes for each record, one line each: the box's code
// after 'B', or after 'U' the bound the record's run reached, after which
// the child ends.
constexpr char kBox = 'B';
constexpr char kUnended = 'U';

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The child's one record at a time: its bounds, and where it tells that
// one was reached. The child ends there and then: nothing of the module's
// call can be unwound, and nothing after it is needed.
struct Bounds {
    DryRunLimits limits;
    int out = -1;
    uint64_t calls = 0;
    InterruptHandler handler = nullptr;
    void* context = nullptr;

    [[noreturn]] void Reached(const std::string& what) const {
        WriteAll(out, std::string(1, kUnended) + "did not end within " + what + "\n");
        _exit(0);
    }
    // Every service call passes here on its way to the terminal.
    static void Count(void* self, uint8_t vector, Registers* regs) {
        auto* bounds = static_cast<Bounds*>(self);
        if (++bounds->calls > bounds->limits.hostCalls)
            bounds->Reached(std::to_string(bounds->limits.hostCalls) + " host calls");
        bounds->handler(bounds->context, vector, regs);
    }
};

// Gives the waiting module a key, the cancel key and an end key in turn:
// the cancel key ends the waits of WAIT_UV, READ S, an error box and an
// empty field; an entry that starts over on it (a field with text, a date
// or time mask, which is never empty) takes ENTER. Notes the first error
// box on the display, and ends the record at the bound of terminal time.
class Watcher : public sim::TerminalObserver {
  public:
    explicit Watcher(const Bounds& bounds) : bounds_(bounds) {}
    void onDelay(sim::Terminal& terminal, uint16_t) override {
        Look(terminal);
        if (terminal.nowMs() > bounds_.limits.terminalMs)
            bounds_.Reached(std::to_string(bounds_.limits.terminalMs / 1000) +
                            " s of the terminal's time");
    }
    void onStarved(sim::Terminal& terminal) override {
        Look(terminal);
        if (keys_ < bounds_.limits.keys)
            terminal.pushKey(keys_++ % 2 == 0 ? HOST_KEY_CANCEL : HOST_KEY_ENTER);
    }
    void Reset() {
        code_.clear();
        keys_ = 0;
    }
    const std::string& code() const { return code_; }

  private:
    void Look(const sim::Terminal& terminal) {
        if (code_.empty()) code_ = ErrorBoxCode({terminal.displayRow(0), terminal.displayRow(1)});
    }
    const Bounds& bounds_;
    std::string code_;
    int keys_ = 0;
};

sim::TerminalConfig PermissiveConfig(std::ostream& printed) {
    sim::TerminalConfig config;
    config.clock.start = sim::CivilTime{2025, 1, 6, 8, 0, 0};
    config.starvationMs = kPatienceMs;
    config.keepRecords = false;
    for (sim::SerialConfig& port : config.serial)
        port.kind = sim::SerialKind::Scripted;
    config.printer.kind = sim::PrinterKind::Stdout;
    config.printer.stream = &printed;
    return config;
}

// The child: the records from `first` on, one line each to out.
[[noreturn]] void RunChild(const std::vector<DryRunRecord>& records, size_t first,
                           const DryRunLimits& limits, int out) {
    LoadedModule module;
    const ModuleApi& api = module.api();
    std::ostringstream printed;
    Bounds bounds;
    bounds.limits = limits;
    bounds.out = out;
    Watcher watcher(bounds);
    for (size_t i = first; i < records.size(); ++i) {
        const DryRunRecord& record = records[i];
        sim::Terminal terminal(PermissiveConfig(printed));
        terminal.install(
            [&](InterruptHandler handler, void* context) {
                bounds.handler = handler;
                bounds.context = context;
                api.setInterruptHandler(&Bounds::Count, &bounds);
            },
            api.setRealModeMemory);
        terminal.addObserver(&watcher);
        for (const VariableRef& variable : VariablesOfRecord(record.text).read)
            terminal.setVariable(uint16_t(variable.number), "1");
        watcher.Reset();
        bounds.calls = 0;
        terminal.markEntry();
        api.moduleEntry(3, record.text.c_str());
        api.setInterruptHandler(nullptr, nullptr);
        api.setRealModeMemory(nullptr, nullptr, nullptr);
        printed.str("");
        if (!WriteAll(out, std::string(1, kBox) + watcher.code() + "\n")) _exit(1);
    }
    _exit(0);
}

// A child that runs the records from `first` on, and what it has told.
class Child {
  public:
    Child(const std::vector<DryRunRecord>& records, size_t first, const DryRunLimits& limits) {
        int channel[2];
        if (pipe(channel) != 0) throw std::runtime_error("cannot make a pipe for the dry run");
        pid_ = fork();
        if (pid_ < 0) {
            close(channel[0]);
            close(channel[1]);
            throw std::runtime_error("cannot start the dry run");
        }
        if (pid_ == 0) {
            close(channel[0]);
            RunChild(records, first, limits, channel[1]);
        }
        close(channel[1]);
        in_ = channel[0];
    }
    ~Child() {
        if (in_ >= 0) close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The child's next line, waiting at most wallMs for it. False when
    // none came: the child ended without it, or ran out of time (timedOut).
    // Throws DryRunCancelled once cancelled says so.
    bool NextLine(int wallMs, const std::function<bool()>& cancelled, std::string& line,
                  bool& timedOut) {
        timedOut = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallMs);
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                return false;
            }
            if (cancelled && cancelled()) throw DryRunCancelled();
            pollfd p{in_, POLLIN, 0};
            int ready = poll(&p, 1, int(std::min<long long>(left.count(), kCancelLookMs)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) continue;
            char chunk[4096];
            ssize_t n = read(in_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, size_t(n));
        }
    }

    // How the child ended; it is gone afterwards.
    int Reap() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::string buffer_;
};

std::string Seconds(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

// The records run in a child process, so that what they leave in the
// module's own data (port settings, lists, a saved display) never reaches
// the run that may follow in this one. A record whose run reaches a bound
// ends its child; the next child goes on with the record after it.
std::vector<DryRunResult> DryRun(const std::vector<DryRunRecord>& records,
                                 const DryRunLimits& limits) {
    std::vector<DryRunResult> results(records.size());
    size_t next = 0;
    while (next < records.size()) {
        Child child(records, next, limits);
        std::string line;
        bool timedOut = false;
        while (next < records.size() &&
               child.NextLine(limits.wallMs, limits.cancelled, line, timedOut)) {
            if (!line.empty() && line[0] == kBox) {
                results[next++].code = line.substr(1);
            } else {
                results[next++].stopped = line.substr(1);
                break;
            }
        }
        if (next == records.size() || (!line.empty() && line[0] == kUnended)) continue;
        if (timedOut) {
            results[next++].stopped =
                "did not end within " + Seconds(limits.wallMs) + " of real time";
            continue;  // the child is killed as it goes
        }
        int status = child.Reap();
        results[next++].stopped =
            WIFSIGNALED(status)
                ? "ended its process by signal " + std::to_string(WTERMSIG(status))
                : "ended its process with status " + std::to_string(WEXITSTATUS(status));
    }
    return results;
}

}  // namespace termsim
