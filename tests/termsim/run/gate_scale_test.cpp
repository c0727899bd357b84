// A "when serial" gate that does not match, under tens of thousands of
// SEND records: it looks at each byte once, so four times the records take
// about four times as long, and its time-out message shows the last bytes
// with the count of all.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/text_files.h"
#include "termsim/program.h"

namespace {

using termcmd::testing::Slurp;

class GateScaleTest : public termcmd::testing::FolderTest {
  protected:
    // The script of `records` SEND records, each sending 22 bytes.
    std::string WriteScript(int records) {
        const std::string name = "s" + std::to_string(records) + ".tsim";
        std::ofstream script(dir_ + "/" + name);
        script << "@set 4 \"HELLO WORLD 0123456789\"\n";
        for (int i = 0; i < records; ++i)
            script << "**SEND SERIAL_1 VAR 004\n";
        return name;
    }
    // The shortest of a few runs' seconds, which noise only lengthens.
    double Seconds(const std::string& script, int& status) {
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            termcmd::testing::ProgramOutcome ran =
                Run({script, "--input", "g.events", "--no-check"});
            best = std::min(best, ran.seconds);
            status = ran.status;
        }
        return best;
    }
};

TEST_F(GateScaleTest, AGateThatDoesNotMatchLooksAtEachByteOnce) {
    Write("g.events", "when serial 1 within=1h NEVER\nkey ENTER\n");
    const std::string few = WriteScript(20000), many = WriteScript(80000);
    int status = 0;
    const double fewSeconds = Seconds(few, status);
    EXPECT_EQ(status, 0) << Slurp(dir_ + "/.out");
    const double manySeconds = Seconds(many, status);
    // 80000 records of 50 ms pass the gate's hour: the run times out there.
    EXPECT_EQ(status, 124);
    EXPECT_LT(manySeconds, 5 * fewSeconds) << fewSeconds << " s for 20000 records";

    const std::string told = Slurp(dir_ + "/.err");
    const std::string start =
        "g.events:1: when serial 1 within=1h NEVER: not there within 3600.000s (from 0.000s; "
        "serial 1 sent 1584022 bytes, the last 256: \"";
    EXPECT_EQ(told.compare(0, start.size(), start), 0) << told.substr(0, 400);
    EXPECT_LT(told.size(), 1024u) << told.substr(0, 400);
}

}  // namespace
