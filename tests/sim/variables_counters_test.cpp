// The variables and the counters alone.
#include <gtest/gtest.h>

#include "counters.h"
#include "sim_support.h"
#include "variables.h"

namespace termcmd::sim::test {
namespace {

/// Variables ///

TEST(Variables, WritesAppendUntilTheTextWouldPassItsLimit) {
    Variables variables;
    EXPECT_EQ(variables.write(7, "ab").status, HOST_STATUS_OK);
    // 2 and 253 characters make 255, exactly the limit, so this write still fits.
    EXPECT_EQ(variables.write(7, std::string(253, 'c')).status, HOST_STATUS_OK);
    EXPECT_EQ(variables.text(7).size(), size_t(HOST_VARIABLE_TEXT_MAX));
    // One character too many is refused whole. The text stays at 255, but the attempt is still
    // recorded, as the third write.
    const VariableWrite refused = variables.write(7, "d");
    EXPECT_EQ(refused.status, HOST_STATUS_FAILED);
    EXPECT_EQ(refused.text, "d");
    EXPECT_EQ(variables.text(7).size(), size_t(HOST_VARIABLE_TEXT_MAX));
    EXPECT_EQ(variables.writes().size(), 3u);
    EXPECT_EQ(variables.changed(), (std::set<uint16_t>{7}));
}

TEST(Variables, InjectedFailuresStandUntilCleared) {
    Variables variables;
    variables.set(4, "kept");
    variables.failReads(4, HOST_STATUS_FAILED);
    variables.failWrites(4, HOST_STATUS_REFUSED);
    EXPECT_EQ(variables.readFailure(4), HOST_STATUS_FAILED);
    EXPECT_FALSE(variables.readFailure(5));
    // The injected status comes back before anything is appended, so the text stays as it was and
    // the variable does not count as changed.
    EXPECT_EQ(variables.write(4, "more").status, HOST_STATUS_REFUSED);
    EXPECT_EQ(variables.text(4), "kept");
    EXPECT_TRUE(variables.changed().empty());
    variables.clearFailures(4);
    EXPECT_FALSE(variables.readFailure(4));
    EXPECT_EQ(variables.write(4, "more").status, HOST_STATUS_OK);
    EXPECT_EQ(variables.text(4), "keptmore");
}

TEST(Variables, OnlyTheModuleMarksAVariableChanged) {
    Variables variables;
    variables.set(1, "outside");
    variables.clear(2);
    EXPECT_TRUE(variables.changed().empty());
    EXPECT_EQ(variables.all().count(2), 1u);  // cleared: listed with an empty text
    // A reset is the module's own act, so it marks variable 1 as changed, while the clear of
    // variable 2 above did not.
    const VariableWrite reset = variables.reset(1);
    EXPECT_TRUE(reset.reset);
    EXPECT_EQ(variables.text(1), "");
    EXPECT_EQ(variables.changed(), (std::set<uint16_t>{1}));
    EXPECT_EQ(variables.text(99), "");
    // Asking for the text of an unknown variable must not create an entry for it.
    EXPECT_EQ(variables.all().count(99), 0u);
}

TEST(Variables, LoadKeepsUnlistedTextsAndSaveWritesThemAll) {
    TempDir dir;
    Variables variables;
    variables.set(1, "one");
    variables.set(2, "two");
    // Variable 2 is replaced, 3 is added and 1 is left alone. The leading blank of 3 is written as
    // \x20, and the save below escapes it again.
    variables.load(dir.write("in.txt", "2 zwei\n3 \\x20drei\n"));
    EXPECT_EQ(variables.text(1), "one");
    EXPECT_EQ(variables.text(2), "zwei");
    EXPECT_EQ(variables.text(3), " drei");
    variables.save(dir.file("out.txt"));
    EXPECT_EQ(dir.read("out.txt"), "1 one\n2 zwei\n3 \\x20drei\n");
    EXPECT_THROW(variables.load(dir.file("missing.txt")), ConfigError);
}

/// Counters ///

TEST(Counters, OnlyTheTerminalsCountersCountAndTheyWrap) {
    Counters counters;
    EXPECT_EQ(counters.all().size(), 16u);
    for (const auto& [counter, value] : counters.all()) {
        EXPECT_TRUE(HostCounterExists(counter)) << counter;
        EXPECT_EQ(value, 0u);
    }
    EXPECT_TRUE(counters.set(107, 0xFFFFFFFF));
    // Counters are 32 bits wide: 0xFFFFFFFF plus 2 wraps to 1.
    EXPECT_TRUE(counters.step(107, 2));
    EXPECT_EQ(counters.value(107), 1u);
    // These numbers border on existing counters, as 108 does on 107. They refuse set and step and
    // read as 0.
    for (int missing : {-1, 8, 99, 108}) {
        EXPECT_FALSE(counters.set(missing, 1)) << missing;
        EXPECT_FALSE(counters.step(missing, 1)) << missing;
        EXPECT_EQ(counters.value(missing), 0u);
    }
    // The refused calls above must not have added entries.
    EXPECT_EQ(counters.all().size(), 16u);
}

}  // namespace
}  // namespace termcmd::sim::test
