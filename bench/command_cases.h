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

// The work a command cannot do without, from which its floor is counted:
// the characters it must look at, by what it does with them.
struct FloorWork {
    int digits = 0;    // read as a number (by field width) or written as one
    int moved = 0;     // copied, measured or handed on
    int compared = 0;  // compared: letters, words, texts up to their difference
    int searched = 0;  // searched: a keyword body, a text's escapes
};

struct CommandCase {
    std::string name;
    std::vector<std::string> preparation;  // run once, before any measurement
    std::string record;
    uint16_t expectedResult;
    uint64_t expectedCalls;  // host calls of one run
    FloorWork work;
    void (*setUp)(LeanHost& host) = nullptr;  // host data of this case alone
};

// A floor of instructions for one run of the case: 40 for the record's
// length and the name's look-up, 20 a host call, 4 a digit, and per text
// character 1 moved, 2 compared or 3 searched.
uint64_t FloorOf(const CommandCase& command);

const std::vector<CommandCase>& CommandCases();
const CommandCase* FindCommandCase(const std::string& name);

// Gives the host the variable texts, port settings and clock of the cases.
void LoadFixedData(LeanHost& host);

// Installs host, loads its data and runs the case's preparation; then runs
// the record once and checks that it took the expected path. Returns "" or
// what went wrong.
std::string PrepareCase(LeanHost& host, const CommandCase& command);

}  // namespace termcmd::bench
