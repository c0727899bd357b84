// ModuleEntry per command against the lean host, each beside a baseline
// that makes the same host calls with the same data and nothing else. The
// summary at the end gives the module's own cost as a ratio to the bare
// host calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/command_cases.h"

namespace termcmd::bench {
namespace {

const char* const kModulePrefix = "ModuleEntry/";
const char* const kBaselinePrefix = "HostCallsOnly/";

// Prepares the case on host; a case that does not take its path is
// reported instead of measured.
bool Prepared(benchmark::State& state, LeanHost& host, const CommandCase& command) {
    std::string fault = PrepareCase(host, command);
    if (!fault.empty()) state.SkipWithError(fault.c_str());
    return fault.empty();
}

void CountHostCalls(benchmark::State& state, const LeanHost& host, uint64_t before) {
    state.counters["host_calls"] =
        benchmark::Counter(double(host.calls - before), benchmark::Counter::kAvgIterations);
}

void MeasureModule(benchmark::State& state, const CommandCase* command) {
    LeanHost host;
    if (!Prepared(state, host, *command)) return;
    const char* record = command->record.c_str();
    uint64_t before = host.calls;
    for (auto _ : state)
        benchmark::DoNotOptimize(ModuleEntry(3, record));
    CountHostCalls(state, host, before);
}

void MeasureHostCalls(benchmark::State& state, const CommandCase* command) {
    LeanHost host;
    if (!Prepared(state, host, *command)) return;
    CallReplay replay;
    replay.Capture(host, command->record.c_str());
    uint64_t before = host.calls;
    for (auto _ : state) {
        replay.Replay(host);
        benchmark::ClobberMemory();
    }
    CountHostCalls(state, host, before);
}

// The console output as usual, then one line per command: both times, their
// ratio, the module's own share and the host calls. With
// --benchmark_repetitions every repetition is reported and then their
// aggregates; the line takes the median, which wins over any repetition.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(median || run.run_type == Run::RT_Iteration)) continue;
            // The name without the aggregate's "_median".
            std::string name = run.run_name.str();
            auto calls = run.counters.find("host_calls");
            if (name.rfind(kModulePrefix, 0) == 0) {
                Row& row = rows_[name.substr(strlen(kModulePrefix))];
                if (Take(row.module, run, median) && calls != run.counters.end())
                    row.calls = calls->second.value;
            } else if (name.rfind(kBaselinePrefix, 0) == 0) {
                Take(rows_[name.substr(strlen(kBaselinePrefix))].baseline, run, median);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %12s %14s %7s %12s %10s\n", "command", "module ns", "host calls ns",
                    "ratio", "own ns", "host calls");
        bool medians = false;
        for (const CommandCase& command : CommandCases()) {
            auto it = rows_.find(command.name);
            if (it == rows_.end() || it->second.module.ns == 0 || it->second.baseline.ns == 0)
                continue;
            const Row& row = it->second;
            medians |= row.module.median || row.baseline.median;
            std::printf("%-22s %12.1f %14.1f %7.2f %12.1f %10.0f\n", command.name.c_str(),
                        row.module.ns, row.baseline.ns, row.module.ns / row.baseline.ns,
                        row.module.ns - row.baseline.ns, row.calls);
        }
        if (medians) std::printf("(times are the medians of the repetitions)\n");
        std::fflush(stdout);
    }

  private:
    struct Time {
        double ns = 0;
        bool median = false;
    };
    struct Row {
        Time module, baseline;
        double calls = 0;
    };

    // Keeps the run's time unless a median is already kept and this is a
    // single repetition; says whether it kept it.
    static bool Take(Time& time, const Run& run, bool median) {
        if (time.median && !median) return false;
        time = {run.GetAdjustedRealTime(), median};
        return true;
    }

    std::map<std::string, Row> rows_;
};

}  // namespace
}  // namespace termcmd::bench

int main(int argc, char** argv) {
    using namespace termcmd::bench;
    for (const CommandCase& command : CommandCases()) {
        benchmark::RegisterBenchmark((kModulePrefix + command.name).c_str(), MeasureModule,
                                     &command);
        benchmark::RegisterBenchmark((kBaselinePrefix + command.name).c_str(), MeasureHostCalls,
                                     &command);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
