// The module fuzz target's inputs run through its fuzzing host in every
// build: each seed reaches the outcome it was written for, the committed
// corpus is the one the seed table writes, and every input that once made
// the fuzzer fail now runs to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fuzz_host.h"
#include "module_seeds.h"

namespace termcmd::fuzz {
namespace {

namespace fs = std::filesystem;
const fs::path kFuzzDir = fs::path(TERMCMD_SOURCE_DIR) / "fuzz";

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ModuleSeeds, EachSeedReachesItsOutcome) {
    for (const Seed& seed : ModuleSeeds()) {
        SCOPED_TRACE(seed.name);
        RunOutcome outcome = RunModuleInput(seed.input.data(), seed.input.size(), false);
        EXPECT_FALSE(outcome.hang);
        EXPECT_EQ(outcome.answersLeft, 0u) << "answers the module never asked for";
        EXPECT_EQ(outcome.errorBoxes, seed.errorBoxes);
        EXPECT_EQ(outcome.results, seed.results);
    }
}

TEST(ModuleSeeds, CommittedCorpusIsTheSeedTable) {
    const fs::path corpus = kFuzzDir / "corpus" / "module";
    std::set<std::string> names;
    for (const Seed& seed : ModuleSeeds()) {
        EXPECT_TRUE(names.insert(seed.name).second) << "two seeds named " << seed.name;
        EXPECT_EQ(ReadFile(corpus / seed.name), seed.input)
            << seed.name << " differs: run make_module_corpus " << corpus;
    }
    for (const auto& file : fs::directory_iterator(corpus))
        EXPECT_EQ(names.count(file.path().filename().string()), 1u)
            << file.path() << " is not in the seed table";
}

TEST(FuzzRegressions, EveryFindingRunsToItsEnd) {
    const fs::path dir = kFuzzDir / "regressions" / "module";
    if (!fs::exists(dir)) return;
    for (const auto& file : fs::directory_iterator(dir)) {
        SCOPED_TRACE(file.path().filename().string());
        std::vector<uint8_t> input = ReadFile(file.path());
        RunOutcome outcome = RunModuleInput(input.data(), input.size(), false);
        EXPECT_FALSE(outcome.hang);
        EXPECT_FALSE(outcome.results.empty());
    }
}

}  // namespace
}  // namespace termcmd::fuzz
