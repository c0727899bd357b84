#include "dry_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "module_api.h"
#include "record_check.h"
#include "record_watch.h"
#include "termcmd/host_protocol.h"
#include "termcmd/sim/terminal.h"

namespace termsim {
namespace {

namespace sim = termcmd::sim;

constexpr uint64_t kPatienceMs = 2000;  // of virtual time without input
constexpr int kMostKeys = 20;           // keys given to one record

// Gives the waiting module a cancel key, which ends every wait the
// commands make (an entry, a serial reception, an error box), and notes
// the first error box on the display.
class Watcher : public sim::TerminalObserver {
  public:
    void onDelay(sim::Terminal& terminal, uint16_t) override { Look(terminal); }
    void onStarved(sim::Terminal& terminal) override {
        Look(terminal);
        if (keys_++ < kMostKeys) terminal.pushKey(HOST_KEY_CANCEL);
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

// The codes, one a line, in this process.
std::string RunHere(const std::vector<DryRunRecord>& records) {
    std::string codes;
    LoadedModule module;
    const ModuleApi& api = module.api();
    std::ostringstream printed;
    Watcher watcher;
    for (const DryRunRecord& record : records) {
        sim::Terminal terminal(PermissiveConfig(printed));
        terminal.install(api.setInterruptHandler, api.setRealModeMemory);
        terminal.addObserver(&watcher);
        for (int variable : VariablesOfRecord(record.text).read)
            terminal.setVariable(uint16_t(variable), "1");
        watcher.Reset();
        terminal.markEntry();
        api.moduleEntry(3, record.text.c_str());
        codes += watcher.code() + "\n";
        api.setInterruptHandler(nullptr, nullptr);
        api.setRealModeMemory(nullptr, nullptr, nullptr);
        printed.str("");
    }
    return codes;
}

}  // namespace

// The records run in a child process, so that what they leave in the
// module's own data (port settings, lists, a saved display) never reaches
// the run that may follow in this one.
std::vector<std::string> DryRun(const std::vector<DryRunRecord>& records) {
    std::vector<std::string> codes(records.size());
    if (records.empty()) return codes;
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("cannot make a pipe for the dry run");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start the dry run");
    if (child == 0) {
        close(channel[0]);
        std::string out = RunHere(records);
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(channel[1], out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(1);
            done += size_t(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string in;
    char chunk[4096];
    for (ssize_t n; (n = read(channel[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        in.append(chunk, size_t(n));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the dry run of the records failed");
    std::istringstream lines(in);
    for (std::string& code : codes)
        std::getline(lines, code);
    return codes;
}

}  // namespace termsim
