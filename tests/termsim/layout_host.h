// A simulated terminal installed as the module's host for tests of the
// layout table: it traces every service call, so that a test can find the
// values of a record's fields in the host calls of its run, and tells the
// error box a run showed.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"
#include "termcmd/sim/terminal.h"

namespace termsim::test {

namespace sim = termcmd::sim;

// A terminal installed as the module's host, tracing every service call.
class Host {
  public:
    Host() {
        sim::TerminalConfig config;
        config.clock.start = sim::CivilTime{2026, 7, 31, 14, 5, 9};
        config.trace = true;
        config.traceStream = &trace_;
        config.starvationMs = 100000;
        config.printer.kind = sim::PrinterKind::Stdout;
        config.printer.stream = &printed_;
        terminal = std::make_unique<sim::Terminal>(config);
        terminal->install(SetInterruptHandler, SetRealModeMemory);
        terminal->addObserver(&watch_);
    }
    ~Host() {
        SetInterruptHandler(nullptr, nullptr);
        SetRealModeMemory(nullptr, nullptr, nullptr);
    }
    uint16_t run(const std::string& record) {
        trace_.str("");
        return ModuleEntry(3, record.c_str());
    }
    // The service calls of the last run, without their time stamps.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(trace_.str());
        for (std::string line; std::getline(in, line);) {
            size_t at = line.find("] ");
            lines.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return lines;
    }
    // Whether the last run made a call whose trace line begins so.
    bool called(const std::string& prefix) const {
        for (const std::string& line : calls())
            if (line.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    // The code of the error box the last run showed, "M2" for the
    // write-refused box, or empty.
    std::string shownCode() const {
        for (const std::string& line : calls()) {
            size_t at = line.find("text=\"");
            if (line.rfind("HostWriteText", 0) != 0 || at == std::string::npos) continue;
            std::string text = line.substr(at + 6);
            if (text.rfind("BAD CFR   :\"", 0) == 0) return code();
            if (text.rfind("M2:\"", 0) == 0) return "M2";
        }
        return "";
    }
    std::string printed() const { return printed_.str(); }
    int starved() const { return watch_.starved; }

    std::unique_ptr<sim::Terminal> terminal;

  private:
    // The code is the two characters written at column 8 after the head.
    std::string code() const {
        for (const std::string& line : calls())
            if (line.rfind("HostWriteText row=0 col=8 ", 0) == 0) {
                size_t at = line.find("text=\"");
                return line.substr(at + 6, 2);
            }
        return "??";
    }
    struct Watch : sim::TerminalObserver {
        int starved = 0;
        void onStarved(sim::Terminal& t) override {
            ++starved;
            t.pushKey(HOST_KEY_CANCEL);
        }
    } watch_;
    std::ostringstream trace_;
    std::ostringstream printed_;
};

}  // namespace termsim::test
