// The seed corpus of the module fuzz target: one input for every command's
// normal path and every error path, with the outcome it must have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace termcmd::fuzz {

struct Seed {
    std::string name;  // the corpus file name
    std::vector<uint8_t> input;
    // The codes of the error boxes shown, in order ("M2" for a write box),
    // and the ResultCode of each command.
    std::vector<std::string> errorBoxes;
    std::vector<uint16_t> results;
};

std::vector<Seed> ModuleSeeds();

}  // namespace termcmd::fuzz
