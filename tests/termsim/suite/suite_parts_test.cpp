// termsim test's parts: how scripts and their options are found and chosen,
// how a run's verdict and first message are read off its output, and the
// text that goes into the JUnit report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/input_error.h"
#include "suite/suite_find.h"
#include "suite/suite_report.h"
#include "suite/suite_run.h"
#include "termsim/program.h"

namespace termsim {
namespace {

namespace fs = std::filesystem;

using SuiteFindTest = termcmd::testing::FolderTest;

// FindScripts is given the folder alone, so each option expected below has to come from a file
// lying beside a script. The test checks which files count as scripts as well as the words and
// their order in args.
TEST_F(SuiteFindTest, ScriptsFindTheirOptionsAndEventsBesideThem) {
    Write("own/own.tsim");
    // own.events would be picked up by its name, but the args already hold an --input, so the
    // expected list has that option once, not twice.
    Write("own/args", "--input own.events --display narrow\n");
    Write("own/own.events");
    Write("loose.tsim");
    // One file mixes a comment, a blank line, leading spaces, a tab between words and a CR before
    // the line end. Just four words may come out of it; a CR left in place would turn the last one
    // into "direct-cursor\r" and fail the comparison.
    Write("loose.args", "# the display\n--display narrow\n\n  --model\tdirect-cursor\r\n");
    // loose.args names no input, so this file supplies it: the expected list puts --input
    // loose.events ahead of the words from loose.args.
    Write("loose.events");
    Write("named.tsim");
    // The form with = counts as an --input too, so named.events is not added. other.events is
    // never created, and finding the script does not fail for that.
    Write("named.args", "--input=other.events\n");
    Write("named.events");
    Write("plain/plain.tsim");
    Write("plain/args", "--display narrow\n");  // a folder of another name: not its options
    // The remark above is about this script: it lies in plain/ but is not called plain, so it gets
    // no options, while plain.tsim beside it takes the same args file.
    Write("plain/other.tsim");
    Write("plain/README");
    // Neither the README, which has no .tsim ending, nor a script in a folder whose name starts
    // with a dot may turn up in the result.
    Write(".hidden/skipped.tsim");

    std::vector<SuiteScript> scripts = FindScripts({dir_});
    struct Expected {
        std::string relative;
        std::vector<std::string> args;
    };
    // The rows stand in the order of the relative paths, not in the order the files were written,
    // because the loop below compares position by position.
    const std::vector<Expected> expected = {
        {"loose.tsim",
         {"--input", "loose.events", "--display", "narrow", "--model", "direct-cursor"}},
        {"named.tsim", {"--input=other.events"}},
        {"own/own.tsim", {"--input", "own.events", "--display", "narrow"}},
        {"plain/other.tsim", {}},
        {"plain/plain.tsim", {"--display", "narrow"}},
    };
    // This has to be an ASSERT: the loop indexes scripts by the length of expected, and a shorter
    // result would be read past its end.
    ASSERT_EQ(scripts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scripts[i].relative, expected[i].relative);
        EXPECT_EQ(scripts[i].shown, dir_ + "/" + expected[i].relative);
        EXPECT_EQ(scripts[i].args, expected[i].args) << expected[i].relative;
        // Folder and file are checked joined, as a pair that must lead back to the script.
        EXPECT_EQ(fs::path(scripts[i].folder) / scripts[i].file,
                  fs::path(dir_) / expected[i].relative);
    }
}

TEST_F(SuiteFindTest, AScriptReachedTwiceRunsOnceAndBadPathsAreErrors) {
    Write("a/a.tsim");
    Write("b.tsim");
    // a.tsim is reached through the folder and through a/, b.tsim through the folder and by its
    // own name: four ways to two scripts, each listed once.
    std::vector<SuiteScript> scripts = FindScripts({dir_, dir_ + "/a", dir_ + "/b.tsim"});
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].shown, dir_ + "/a/a.tsim");
    EXPECT_EQ(scripts[1].shown, dir_ + "/b.tsim");
    // For a script named directly there is no searched folder to be relative to, so its relative
    // path is the bare file name.
    EXPECT_EQ(FindScripts({dir_ + "/b.tsim"})[0].relative, "b.tsim");

    // A link to a script runs in the link's folder, with that folder's
    // options: a script of its own. A link to a folder is not searched
    // through, so a link back up cannot trap the search.
    Write("c/c.args", "--display narrow\n");
    // A symlink's relative target is resolved from the folder that holds the link, here c, so this
    // one leads to a/a.tsim.
    fs::create_symlink("../a/a.tsim", dir_ + "/c/c.tsim");
    fs::create_symlink("..", dir_ + "/c/up");
    // c/up/a is the folder a by another route. The count stays at three (a/a, b, c/c), so a
    // duplicate is recognised even when its path is spelled differently, while c.tsim, itself a
    // link to a.tsim, still counts as its own script.
    scripts = FindScripts({dir_, dir_ + "/c/up/a"});
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0].shown, dir_ + "/a/a.tsim");
    EXPECT_EQ(scripts[2].shown, dir_ + "/c/c.tsim");
    EXPECT_EQ(scripts[2].args, std::vector<std::string>({"--display", "narrow"}));

    // This file exists but is no .tsim script; the other bad path does not exist at all. Both must
    // throw rather than give an empty list.
    Write("notes.txt");
    for (const std::string& bad : {dir_ + "/missing", dir_ + "/notes.txt"})
        EXPECT_THROW(FindScripts({bad}), InputError) << bad;
}

TEST(SuiteChoiceTest, FilterMatchesTheRelativePathAndShardsSplitTheSortedList) {
    std::vector<SuiteScript> scripts;
    // four stands before five on purpose for the checks below: neither Filtered nor Shard sorts,
    // both keep the order they are given, so a caller has to pass a sorted list to get shards in
    // sorted order.
    for (const char* relative :
         {"a/one.tsim", "a/two.tsim", "b/three.tsim", "four.tsim", "five.tsim"})
        scripts.push_back({std::string("root/") + relative, relative, ".", "", {}});
    // Joins the names with a space after each, so that one string comparison checks the choice,
    // its order and its count; an empty choice gives "".
    auto relatives = [](const std::vector<SuiteScript>& chosen) {
        std::string text;
        for (const SuiteScript& script : chosen)
            text += script.relative + " ";
        return text;
    };
    // No patterns means no filtering, not an empty choice.
    EXPECT_EQ(relatives(Filtered(scripts, {})), relatives(scripts));
    EXPECT_EQ(relatives(Filtered(scripts, {"a/*"})), "a/one.tsim a/two.tsim ");
    // A script is kept if one of the patterns matches. The * also runs across a slash, which lets
    // *t* reach a/two.tsim; a/one.tsim stays out because its one t belongs to the .tsim ending
    // that the pattern needs after the *.
    EXPECT_EQ(relatives(Filtered(scripts, {"*t*.tsim", "five.tsim"})),
              "a/two.tsim b/three.tsim five.tsim ");
    // The shown path starts with root/ but the relative one does not, so this pattern finds
    // nothing.
    EXPECT_EQ(relatives(Filtered(scripts, {"root/*"})), "");
    // Shard K of N takes position K and then each Nth after it: 1 of 2 takes positions 1, 3 and 5,
    // and 2 of 2 takes 2 and 4, so the two together cover the list without overlap.
    EXPECT_EQ(relatives(Shard(scripts, 1, 2)), "a/one.tsim b/three.tsim five.tsim ");
    EXPECT_EQ(relatives(Shard(scripts, 2, 2)), "a/two.tsim four.tsim ");
    EXPECT_EQ(relatives(Shard(scripts, 3, 3)), "b/three.tsim ");
    EXPECT_EQ(relatives(Shard(scripts, 1, 1)), relatives(scripts));
    // With more shards than scripts the late ones are empty, which is no error.
    EXPECT_EQ(relatives(Shard(scripts, 7, 7)), "");
}

TEST(SuiteVerdictTest, TheFirstMessageNamesTheFileAndLine) {
    // The runs below name their files as seen from inside the script's folder (s.tsim, s.events,
    // v.vars). The expected messages put suite/sub/ in front, so that they can be found from where
    // the suite was started.
    const SuiteScript script{"suite/sub/s.tsim", "sub/s.tsim", "suite/sub", "s.tsim", {}};
    const std::string header = "termsim s.tsim\n  display: standard (2 x 40)\n";
    struct Case {
        const char* name;
        // The number after End is the exit status for Exited and the signal number for Signalled;
        // then come the seconds, the standard output and the standard error.
        ScriptRun run;
        ScriptVerdict::Kind kind;
        std::string message;
    };
    using End = ScriptRun::End;
    const Case cases[] = {
        {"passed",
         {End::Exited, 0, 0.1, header + "passed at 0.000s\n", ""},
         ScriptVerdict::Kind::Pass,
         ""},
        {"first failed expectation",
         {End::Exited, 1, 0.1,
          header + "line 3: 12SET  FAILED\n  => 0  at 0.000s\n"  // a record, not an expectation
                   "line 4: @expect var 1 \"B\"  FAILED\n  expected \"B\"\n  actual   \"A\"\n"
                   "line 9: @expect result 1  FAILED\n  expected \"1\"\n  actual   \"0\"\n"
                   "failed at 0.000s\n",
          ""},
         ScriptVerdict::Kind::Fail,
         "suite/sub/s.tsim:4: @expect var 1 \"B\": expected \"B\", actual \"A\""},
        {"input error in the events file",
         {End::Exited, 2, 0.1, "",
          "s.events:1:1: warning: skipped the UTF-8 byte-order mark at the start\n"
          "s.events:7: unknown event\n"},
         ScriptVerdict::Kind::Error,
         "suite/sub/s.events:7: unknown event"},
        {"error of the run as a whole",
         {End::Exited, 2, 0.1, "",
          "termsim: serial 1 is the pty /dev/pts/9\ntermsim: cannot open validation folder v\n"},
         ScriptVerdict::Kind::Error,
         "suite/sub/s.tsim: cannot open validation folder v"},
        {"a device that cannot be opened",
         {End::Exited, 2, 0.1, "",
          "termsim: serial port 1: /dev/ttyX: cannot open: No such file or directory\n"},
         ScriptVerdict::Kind::Error,
         "suite/sub/s.tsim: serial port 1: /dev/ttyX: cannot open: No such file or directory"},
        {"a bad variables file line",
         {End::Exited, 2, 0.1, "", "termsim: v.vars:2: expected a variable number 0-65535\n"},
         ScriptVerdict::Kind::Error,
         "suite/sub/v.vars:2: expected a variable number 0-65535"},
        // Exit status 2 after the run began (its variables not saved) is
        // a failure of the run; before it, the script never ran.
        {"a save that failed",
         {End::Exited, 2, 0.1, header + "failed to save at 0.000s: v: cannot write\n",
          "termsim: v: cannot write\n"},
         ScriptVerdict::Kind::Fail,
         "suite/sub/s.tsim: v: cannot write"},
        {"JSON input error",
         {End::Exited, 2, 0.1,
          "{\n  \"script\": \"s.tsim\",\n  \"events\": null,\n  \"outcome\": {\"status\": "
          "\"input error\", \"file\": \"s.tsim\", \"line\": 2, \"message\": \"bad\", "
          "\"exit_status\": 2}\n}\n",
          "s.tsim:2: bad\n"},
         ScriptVerdict::Kind::Error,
         "suite/sub/s.tsim:2: bad"},
        {"outcome naming a line",
         {End::Exited, 1, 0.1,
          header + "line 2: 10SET\n  => no result: still waiting at 1005.000s\n"
                   "waiting for input at 1005.000s: line 2 waits for input\n",
          "[     0.000] HostGetKey -> 0\n"},  // --trace: no error
         ScriptVerdict::Kind::Fail,
         "suite/sub/s.tsim:2: waiting for input at 1005.000s: line 2 waits for input"},
        {"nothing to read",
         {End::Exited, 3, 0.1, "{\n}\n", ""},
         ScriptVerdict::Kind::Fail,
         "suite/sub/s.tsim: exit status 3"},
        {"hang after a step",
         {End::TimedOut, 0, 2.5, header + "line 5: @set 1 \"A\"\n  ", ""},
         ScriptVerdict::Kind::Hang,
         "suite/sub/s.tsim:5: still running after the 2.5 s limit, past line 5; killed"},
        {"hang before any step",
         {End::TimedOut, 0, 2.5, "", ""},
         ScriptVerdict::Kind::Hang,
         "suite/sub/s.tsim: still running after the 2.5 s limit; killed"},
        {"crash",
         {End::Signalled, 6, 0.1, header + "line 1: 10SET\n", ""},
         ScriptVerdict::Kind::Crash,
         "suite/sub/s.tsim:1: ended by signal 6 (Aborted), past line 1"},
        // --json: the same read off the document; its texts' code points are bytes.
        {"JSON failed expectation",
         {End::Exited, 1, 0.1,
          "{\"steps\": [{\"line\": 2, \"kind\": \"directive\", \"text\": \"@set 1 x\"},\n"
          "{\"line\": 3, \"kind\": \"expectation\", \"text\": \"@expect var 1 \\\"\\\\xE9\\\"\", "
          "\"held\": false, \"expected\": \"\u00e9\", \"actual\": \"x\"}],\n"
          "\"outcome\": {\"status\": \"failed\", \"message\": \"\", \"end_ms\": 0}}\n",
          ""},
         ScriptVerdict::Kind::Fail,
         "suite/sub/s.tsim:3: @expect var 1 \"\\xE9\": expected \"\\xE9\", actual \"x\""},
        {"JSON outcome naming a line",
         {End::Exited, 1, 0.1,
          "{\"steps\": [{\"line\": 2, \"kind\": \"record\", \"text\": \"10SET\", \"result\": "
          "null}],"
          "\"outcome\": {\"status\": \"waiting for input\", \"message\": \"line 2 waits\", "
          "\"end_ms\": 1005000, \"exit_status\": 1}}\n",
          ""},
         ScriptVerdict::Kind::Fail,
         "suite/sub/s.tsim:2: waiting for input at 1005.000s: line 2 waits"},
        {"JSON cut short by a crash",
         {End::Signalled, 11, 0.1,
          "{\"steps\": [{\"line\": 4, \"kind\": \"directive\", \"text\": \"@set 1 x\"},\n{\"li",
          ""},
         ScriptVerdict::Kind::Crash,
         "suite/sub/s.tsim:4: ended by signal 11 (Segmentation fault), past line 4"},
    };
    for (const Case& c : cases) {
        // The last argument is the time limit in seconds that the hang messages quote as "2.5 s".
        ScriptVerdict verdict = Judge(script, c.run, 2.5);
        EXPECT_EQ(verdict.kind, c.kind) << c.name;
        EXPECT_EQ(verdict.message, c.message) << c.name;
    }
    ScriptVerdict failed = Judge(script, cases[1].run, 2.5);
    // The kind is padded to seven columns, and the seconds are printed with three decimals, so 0.1
    // becomes 0.100s.
    EXPECT_EQ(VerdictLine(script, cases[1].run, failed),
              "FAIL   suite/sub/s.tsim  0.100s  " + cases[1].message);

    // A path's control bytes are escaped in the line, as termsim's own
    // messages about the script already have them.
    const SuiteScript odd{"t/\x1B[2J\xFF.tsim", "\x1B[2J\xFF.tsim", "t", "\x1B[2J\xFF.tsim", {}};
    // With no output there is no last step to name, so the message has neither a line number nor
    // "past line".
    const ScriptRun crashed{End::Signalled, 6, 0.1, "", ""};
    // The path appears twice, once on its own and once at the head of the message, and must be
    // escaped in both places, exactly once in each.
    EXPECT_EQ(VerdictLine(odd, crashed, Judge(odd, crashed, 2.5)),
              "CRASH  t/\\x1B[2J\\xFF.tsim  0.100s  t/\\x1B[2J\\xFF.tsim: ended by signal 6 "
              "(Aborted)");
}

TEST(SuiteReportTest, XmlTextEscapesMarkupAndKeepsOnlyWhatXmlCanHold) {
    struct Case {
        std::string text;
        std::string content;
        // An XML parser turns a literal line end or tab in an attribute into a space, so there
        // they become &#10; and &#9;, and the quote is escaped as well. Element content keeps all
        // three as they are. A bare CR would be read as a line end in either place, hence &#13; in
        // both.
        std::string attribute;
    };
    // The text with the NUL gives its length, 9, because a plain literal would end at "nul". Bytes
    // that are not valid UTF-8 (an overlong form, a cut sequence, a surrogate) are written as \xNN
    // one by one, and so is U+FFFF, which is well-formed UTF-8 but not a character XML 1.0 allows.
    const Case cases[] = {
        {"a<b>&\"c\"", "a&lt;b&gt;&amp;\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"row\n\tcell\r", "row\n\tcell&#13;", "row&#10;&#9;cell&#13;"},
        {std::string("nul\0bell\x07", 9), "nul\\x00bell\\x07", "nul\\x00bell\\x07"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"latin1 \xE9!", "latin1 \\xE9!", "latin1 \\xE9!"},
        {"overlong \xC0\xAF cut \xE2\x82", "overlong \\xC0\\xAF cut \\xE2\\x82",
         "overlong \\xC0\\xAF cut \\xE2\\x82"},
        {"surrogate \xED\xA0\x80 nonchar \xEF\xBF\xBF",
         "surrogate \\xED\\xA0\\x80 nonchar \\xEF\\xBF\\xBF",
         "surrogate \\xED\\xA0\\x80 nonchar \\xEF\\xBF\\xBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlText(c.text), c.content) << c.text;
        EXPECT_EQ(XmlText(c.text, true), c.attribute) << c.text;
    }
}

TEST_F(SuiteFindTest, ATestcaseClassIsTheFolderAsDottedNamesWithNoneEmpty) {
    const std::string folderName = fs::path(dir_).filename().string();
    struct Case {
        std::string shown;
        std::string folder;
        std::string classname;
    };
    // The class follows the folder part of the shown path, with ".." dropped. A shown path without
    // a folder falls back to the last name of the script's folder, and a slash at the end of that
    // folder must not make the name empty.
    const Case cases[] = {
        {"suite/sub/s.tsim", "suite/sub", "suite.sub"},
        {"../up/s.tsim", "../up", "up"},
        {dir_ + "/s.tsim", dir_, "tmp." + folderName},  // the folder is /tmp/NAME
        {"s.tsim", dir_, folderName},
        {"s.tsim", dir_ + "/", folderName},
    };
    for (const Case& c : cases) {
        const SuiteScript script{c.shown, "s.tsim", c.folder, "s.tsim", {}};
        // The case is given the script's address, so script has to be a variable that lives until
        // JUnitXml has returned.
        SuiteCase one{&script, {}, {}};
        const std::string xml = JUnitXml({one}, {"termsim test .", "2025-01-06T08:00:00", "h", 0});
        // The name is the file name without .tsim. The text searched for stops after it, so the
        // attributes that follow are free to change.
        std::string classname = "<testcase classname=\"" + c.classname + "\" name=\"s\"";
        EXPECT_NE(xml.find(classname), std::string::npos) << c.shown << "\n" << xml;
    }
}

TEST(SuiteReportTest, KeptOutputHoldsTheHeadAndTheTailOfALongOutput) {
    // The first number is the size of the head, the second that of the tail. Eight bytes just fill
    // the head, so nothing is left out and no marker appears.
    KeptOutput whole(8, 4);
    whole.Add("12345678", 8);
    EXPECT_EQ(whole.Text(), "12345678");

    KeptOutput cut(8, 4);
    // Adding one byte at a time makes the tail move along across many calls, instead of being cut
    // from one large block.
    for (char c = 'a'; c <= 'z'; ++c)
        cut.Add(&c, 1);
    // Of 26 letters the head keeps 8 and the tail the last 4, which leaves 26 - 8 - 4 = 14 for the
    // marker to count.
    EXPECT_EQ(cut.Text(), "abcdefgh\n[... 14 bytes left out ...]\nwxyz");
}

}  // namespace
}  // namespace termsim
