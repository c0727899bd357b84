// The parts of a coverage tracefile: a script's lines counted from its
// steps, tracefiles read back and added up, their faults, the summary.
#include "run/coverage.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/input_error.h"

namespace termsim {
namespace {

// Coverage is made here from a parsed script with counts written by hand, or read from tracefile
// text, and is checked field by field, as tracefile text or as a summary. ParseScript gives the
// lines and steps, CoverageOf lays the counts on them, and AddCoverage adds one tracefile's
// numbers into another's. Warnings of the parse are dropped.
Script Parse(const std::string& text) {
    std::ostringstream warnings;
    return ParseScript(text, "s.tsim", warnings);
}

TEST(CoverageTest, LinesComeFromTheStepsAndLabelsWithTheirCounts) {
    // Steps: 0 @set (line 2), 1 record (4), 2 @on (5), 3 @stop (6); the
    // label "top" stands before step 1, "end" past the last step.
    Script script = Parse(
        "# c\n@set 1 A\n@label top\n**V_DELAY 00001\n@on 0 goto top\n@stop\n"
        "@label end\n");
    // The first list says how often each step was reached, the second how often its jump was
    // taken, the last number how often the run went past the last step. Step 1 is reached once
    // from @set and 3 times by the jump, 4 in all.
    StepCounts counts{{1, 4, 4, 1}, {0, 0, 3, 0}, 0};
    FileCoverage coverage = CoverageOf(script, counts);
    EXPECT_EQ(coverage.lines,
              (std::map<int, uint64_t>{{2, 1}, {3, 4}, {4, 4}, {5, 4}, {6, 1}, {7, 0}}));
    EXPECT_EQ(coverage.records, (std::set<int>{4}));
    ASSERT_EQ(coverage.branches.size(), 2u);
    EXPECT_EQ(coverage.branches[std::make_tuple(5, 0, 0)].taken, 3u);
    // The branch not taken is what remains: 4 times reached less 3 taken.
    EXPECT_EQ(coverage.branches[std::make_tuple(5, 0, 1)].taken, 1u);
    EXPECT_EQ(coverage.labels["top"].line, 3);
    EXPECT_EQ(coverage.labels["top"].hits, 4u);
    EXPECT_EQ(coverage.labels["end"].hits, 0u);

    // Without counts every line is there, its @on not reached.
    FileCoverage unrun = CoverageOf(script);
    EXPECT_EQ(unrun.lines.size(), 6u);
    // An @on not reached is written as -, unlike the 0 of a branch that was reached but not taken.
    EXPECT_FALSE(unrun.branches[std::make_tuple(5, 0, 0)].reached);
    EXPECT_NE(Tracefile({{"/s.tsim", unrun}}).find("BRDA:5,0,0,-\n"), std::string::npos);
}

TEST(CoverageTest, TracefilesReadBackAndAddUpByFileAndLine) {
    const std::string first =
        "TN:\nSF:/a.tsim\nFN:3,top\nFNDA:2,top\nFNF:1\nFNH:1\n"
        "BRDA:5,0,0,-\nBRDA:5,0,1,-\nBRDA:7,0,0,1\nBRDA:7,0,1,0\nBRF:4\nBRH:1\n"
        "DA:3,2\nDA:5,0\nDA:7,1\nLF:3\nLH:2\nend_of_record\n";
    // The totals and the second TN are left out, so the reader must do without them and the writer
    // count anew.
    const std::string second =
        "TN:\nSF:/a.tsim\nFN:3,top\nFNDA:1,top\nBRDA:5,0,0,2\nBRDA:5,0,1,-\nBRDA:7,0,0,4\n"
        "BRDA:7,0,1,0\nDA:3,1\nDA:5,2\nDA:7,4\nend_of_record\n"
        "SF:/b.tsim\nDA:1,0\nend_of_record\n";
    // A tracefile reads back as it was written.
    EXPECT_EQ(Tracefile(ParseTracefile(first, "1.info")), first);

    Coverage sum = ParseTracefile(first, "1.info");
    AddCoverage(sum, ParseTracefile(second, "2.info"));
    EXPECT_EQ(Tracefile(sum),
              "TN:\nSF:/a.tsim\nFN:3,top\nFNDA:3,top\nFNF:1\nFNH:1\n"
              "BRDA:5,0,0,2\nBRDA:5,0,1,-\nBRDA:7,0,0,5\nBRDA:7,0,1,0\nBRF:4\nBRH:2\n"
              "DA:3,3\nDA:5,2\nDA:7,5\nLF:3\nLH:3\nend_of_record\n"
              "TN:\nSF:/b.tsim\nFNF:0\nFNH:0\nBRF:0\nBRH:0\nDA:1,0\nLF:1\nLH:0\n"
              "end_of_record\n");
}

TEST(CoverageTest, ATracefileLineThatCannotBeTakenIsNamed) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"DA:1,1\n", "t.info:1: DA outside a record: no SF before it"},
        {"SF:/a\nDA:x,1\n", "t.info:2: line number is not a number: x"},
        {"SF:/a\nDA:0,1\n", "t.info:2: line numbers start at 1"},
        {"SF:/a\nBRDA:1,0,0,many\n", "t.info:2: taken count is not a number: many"},
        {"SF:/a\nSF\n", "t.info:2: SF names no file"},
        {"SF:/a\nXY:1\n", "t.info:2: unknown tracefile line XY"},
    };
    for (const Case& c : cases) {
        try {
            ParseTracefile(c.text, "t.info");
            ADD_FAILURE() << c.text << " was taken";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()), c.error) << c.text;
        }
    }
}

TEST(CoverageTest, TheSummaryCountsRecordsBranchesAndDirectivesOverEveryFile) {
    FileCoverage a = CoverageOf(Parse("@set 1 A\n**V_DELAY 00001\n@on 0 goto x\n@label x\n"),
                                StepCounts{{1, 1, 1}, {0, 0, 1}, 1});
    FileCoverage b = CoverageOf(Parse("**V_DELAY 00001\n@stop\n"));
    // The label counts as a directive, hit once because the run went past the last step. Of @set,
    // @on, @label and @stop only the last, in the file without counts, is missed.
    EXPECT_EQ(CoverageSummary({{"/a", a}, {"/b", b}}),
              "coverage: records 1/2, branches 1/2, directives 3/4");
}

}  // namespace
}  // namespace termsim
