// The module fuzz target's host and inputs, in every build: used-up answers
// end every wait, a run that goes on regardless is a hang, each seed
// reaches the outcome it was written for, the committed corpus is the one
// the seed table writes, and every input that once made the fuzzer fail
// now runs to its end.
#include "fuzz_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "module_input.h"
#include "module_seeds.h"

namespace termcmd::fuzz {
namespace {

namespace fs = std::filesystem;
const fs::path kFuzzDir = fs::path(TERMCMD_SOURCE_DIR) / "fuzz";

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunOutcome RunInput(const InputBuilder& b) {
    std::vector<uint8_t> input = b.build();
    return RunModuleInput(input.data(), input.size(), false);
}

TEST(FuzzHost, UsedUpAnswersEndEveryWait) {
    struct Case {
        const char* record;
        uint16_t result;
    } cases[] = {
        // A time field: KeyCancel starts it over on the mask, Enter ends it.
        {"51READ C TIME   08      KS    01  01       000     001", 0},
        {"23WAIT_UV      001     000", 2},  // the key comes before the variable
        {"36READ S  SERIAL_1 VAR 001 TIMEOUT 000", 1},
        {"24PRINT   VAR 001 COMPLAIN", 0},
        {"20DICOUNT X         003", 0},  // the error box takes a key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        InputBuilder b;
        RunOutcome outcome = RunInput(b.command(3, c.record));
        EXPECT_FALSE(outcome.hang);
        EXPECT_EQ(outcome.damage, "");
        EXPECT_EQ(outcome.results, std::vector<uint16_t>{c.result});
    }
}

TEST(FuzzHost, RunThatOutlastsTheCallLimitIsAHang) {
    // WAIT_UV on an empty variable with a clock that stands still: each pass
    // answers no key, an empty text and two failed clock reads.
    InputBuilder b;
    b.command(3, "23WAIT_UV      001     005").variable("").status(1).status(1);
    for (size_t pass = 0; pass < kHangCallLimit / 5 + 1; ++pass)
        b.status(5).variable("").status(1).status(1);
    RunOutcome outcome = RunInput(b);
    EXPECT_TRUE(outcome.hang);
    EXPECT_GT(outcome.calls, kHangCallLimit);
}

TEST(ModuleSeeds, EachSeedReachesItsOutcome) {
    for (const Seed& seed : ModuleSeeds()) {
        SCOPED_TRACE(seed.name);
        RunOutcome outcome = RunModuleInput(seed.input.data(), seed.input.size(), false);
        EXPECT_FALSE(outcome.hang);
        EXPECT_EQ(outcome.damage, "");
        EXPECT_EQ(outcome.answersLeft, 0u) << "answers the module never asked for";
        EXPECT_LE(outcome.maxStackDepth, 2048u) << "stack depth at a host call";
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
        EXPECT_EQ(outcome.damage, "");
        EXPECT_FALSE(outcome.results.empty());
        EXPECT_LE(outcome.maxStackDepth, 2048u) << "stack depth at a host call";
    }
}

}  // namespace
}  // namespace termcmd::fuzz
