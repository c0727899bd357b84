// termsim's command line: defaults, every option, and usage errors.
#include "run/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace termsim {
namespace {

// Each object runs ParseOptions once, in its constructor, and keeps the returned result beside the
// text written to both streams, so one object answers every check on that command line.
struct Parse {
    explicit Parse(std::vector<const char*> args) {
        // The parser counts from the program's name as main does, so an empty list still gives it
        // one argument. The vector adds no null pointer after the last one, so the count alone
        // marks the end.
        args.insert(args.begin(), "termsim");
        result = ParseOptions(int(args.size()), args.data(), out, err);
    }
    std::ostringstream out;
    std::ostringstream err;
    ParsedOptions result;
};

TEST(OptionsTest, DefaultsForABatchRun) {
    Parse parse({"script.tsim"});
    // Stops the test here on failure, since the next line dereferences the optional.
    ASSERT_TRUE(parse.result.options);
    const Options& o = *parse.result.options;
    EXPECT_EQ(o.script, "script.tsim");
    EXPECT_EQ(o.input, "");
    EXPECT_FALSE(o.narrowDisplay);
    EXPECT_FALSE(o.directCursor);
    EXPECT_EQ(o.serial[0].kind, sim::SerialKind::Scripted);
    EXPECT_EQ(o.serial[1].kind, sim::SerialKind::Scripted);
    EXPECT_FALSE(o.realClock) << "batch runs use the virtual clock";
    EXPECT_EQ(FormatCivilTime(o.clockStart), "2025-01-06T08:00:00");
    EXPECT_EQ(o.delayUnitMs, 10u);
    EXPECT_FALSE(o.trace);
    EXPECT_FALSE(o.json);
    EXPECT_EQ(o.module, "");
}

TEST(OptionsTest, EveryOption) {
    // The values differ from the defaults checked in the test above, so an option that is accepted
    // but not stored shows up.
    Parse parse({"s",
                 "--input",
                 "e",
                 "--display",
                 "narrow",
                 "--model",
                 "direct-cursor",
                 "--serial1",
                 "pty",
                 "--serial2",
                 "/dev/ttyS1",
                 "--printer",
                 "paper.txt",
                 "--vars",
                 "v",
                 "--save-vars",
                 "w",
                 "--validation",
                 "dir",
                 "--clock",
                 "virtual=2024-02-29T23:59:58",
                 "--delay-unit-ms",
                 "1",
                 "--max-records",
                 "50",
                 "--trace",
                 "--json",
                 "--module",
                 "lib.so"});
    ASSERT_TRUE(parse.result.options) << parse.err.str();
    const Options& o = *parse.result.options;
    EXPECT_EQ(o.input, "e");
    EXPECT_TRUE(o.narrowDisplay);
    EXPECT_TRUE(o.directCursor);
    EXPECT_EQ(o.serial[0].kind, sim::SerialKind::Pty);
    EXPECT_EQ(o.serial[1].kind, sim::SerialKind::Device);
    // The path itself selects the Device kind and is kept as given. Not every unknown word is
    // taken that way: "loopbak" is a usage error below.
    EXPECT_EQ(o.serial[1].device, "/dev/ttyS1");
    EXPECT_EQ(o.printer, "paper.txt");
    EXPECT_EQ(o.vars, "v");
    EXPECT_EQ(o.saveVars, "w");
    EXPECT_EQ(o.validation, "dir");
    EXPECT_EQ(FormatCivilTime(o.clockStart), "2024-02-29T23:59:58");
    EXPECT_EQ(o.delayUnitMs, 1u);
    EXPECT_EQ(o.maxRecords, 50u);
    EXPECT_TRUE(o.trace);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.module, "lib.so");

    // The other values of --clock and the serial options need a command line of their own, as each
    // option is given one value at a time.
    Parse real({"s", "--clock", "real", "--serial1", "loopback", "--serial2", "none"});
    ASSERT_TRUE(real.result.options);
    EXPECT_TRUE(real.result.options->realClock);
    EXPECT_EQ(real.result.options->serial[0].kind, sim::SerialKind::Loopback);
    EXPECT_EQ(real.result.options->serial[1].kind, sim::SerialKind::None);
}

TEST(OptionsTest, UsageErrorsExitWithTwo) {
    // 2024-02-29 is accepted above because that year is a leap year, and 2023-02-29 is refused
    // here. The last second of 1999 is a real date yet too early, and a space may not stand for
    // the T between date and time.
    std::vector<std::vector<const char*>> cases = {
        {},
        {"s", "extra"},
        {"s", "--display", "wide"},
        {"s", "--model", "other"},
        {"s", "--serial1", "loopbak"},
        {"s", "--clock", "virtual=2023-02-29T00:00:00"},
        {"s", "--clock", "virtual=1999-12-31T23:59:59"},
        {"s", "--clock", "virtual=2024-01-01 08:00:00"},
        {"s", "--clock", "sometimes"},
        {"s", "--delay-unit-ms", "0"},
        {"s", "--max-records", "x"},
        {"s", "--bogus"},
    };
    for (const auto& args : cases) {
        Parse parse(args);
        std::string joined;
        for (const char* arg : args)
            joined += std::string(arg) + " ";
        SCOPED_TRACE(joined);
        EXPECT_FALSE(parse.result.options);
        EXPECT_EQ(parse.result.exitStatus, 2);
        EXPECT_NE(parse.err.str().find("termsim: "), std::string::npos) << parse.err.str();
    }
}

// Empty options do not by themselves mean an error: here the status is 0 and the text goes to the
// output stream, so a caller has to return exitStatus rather than assume 2.
TEST(OptionsTest, HelpAndVersionExitWithZero) {
    Parse help({"--help"});
    EXPECT_FALSE(help.result.options);
    EXPECT_EQ(help.result.exitStatus, 0);
    EXPECT_NE(help.out.str().find("--serial1"), std::string::npos);
    Parse version({"--version"});
    EXPECT_EQ(version.result.exitStatus, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(version.out.str().rfind("termsim ", 0), 0u) << version.out.str();
}

}  // namespace
}  // namespace termsim
