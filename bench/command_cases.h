// The commands whose cost is measured, each with the fixed host data it
// reads, the records that prepare the module's state and the path it is
// expected to take (so that a benchmark never measures an error box by
// mistake).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/lean_host.h"

namespace termcmd::bench {

struct CommandCase {
    std::string name;
    std::vector<std::string> preparation;  // run once, before any measurement
    std::string record;
    uint16_t expectedResult;
    uint64_t expectedCalls;  // host calls of one run
};

const std::vector<CommandCase>& CommandCases();
const CommandCase* FindCommandCase(const std::string& name);

// Gives the host the variable texts, port settings and clock of the cases.
void LoadFixedData(LeanHost& host);

// Installs host, loads its data and runs the case's preparation; then runs
// the record once and checks that it took the expected path. Returns "" or
// what went wrong.
std::string PrepareCase(LeanHost& host, const CommandCase& command);

}  // namespace termcmd::bench
