// The parts of termsim lsp that need no server: framing, positions, the
// help tables, and the rewrites of records.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "base/input_error.h"
#include "check/explain.h"
#include "lang/layout.h"
#include "lang/script.h"
#include "lsp/document.h"
#include "lsp/features.h"
#include "lsp/framing.h"
#include "lsp/help.h"

namespace termsim::lsp {
namespace {

// Each test hands literal input to the functions it tests and compares the result with values
// worked out by hand, so no state is shared between tests. Bytes go through MessageReader to whole
// bodies, and columns go both ways between bytes and UTF-16 units. The directive rows are held
// against ParseScript. The last test goes round, from LayRecord through CodeActions and
// LayRecordDirective to ExplainFields on both records.
TEST(Framing, MessagesComeWholeHoweverTheBytesArrive) {
    // The middle message is framed by hand with a lower-case header name and a second header, so
    // names must match in either case and an unneeded header must be passed over.
    std::string stream = Framed("{\"a\":1}") + "content-length: 2\r\nContent-Type: x\r\n\r\n[]" +
                         Framed("{\"b\":\"\xC3\xA9\"}");
    // One byte at a time splits the headers, the blank line and the two bytes of é; the whole
    // stream at once makes a single Take yield three bodies.
    for (size_t chunk : {size_t(1), size_t(5), stream.size()}) {
        MessageReader reader;
        std::deque<std::string> bodies;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reader.Add(stream.data() + at, std::min(chunk, stream.size() - at));
            reader.Take(bodies);
        }
        EXPECT_EQ(bodies, (std::deque<std::string>{"{\"a\":1}", "[]", "{\"b\":\"\xC3\xA9\"}"}));
        EXPECT_FALSE(reader.Partial());
    }
}

TEST(Framing, AHeaderItCannotFrameByEndsTheStream) {
    // The last of these has no line end at all, so the reader must refuse it by its size and not
    // wait for more bytes.
    for (const std::string& header :
         {std::string("Content-Type: x\r\n\r\n"), std::string("Content-Length: x1\r\n\r\n"),
          std::string("Content-Length: 999999999999\r\n\r\n"), std::string("no colon\r\n\r\n"),
          std::string(5000, 'x')}) {
        MessageReader reader;
        reader.Add(header.data(), header.size());
        std::deque<std::string> bodies;
        EXPECT_THROW(reader.Take(bodies), FramingError) << header.substr(0, 40);
    }
}

TEST(Positions, Utf16CountsCodeUnitsAndBytesCountBytes) {
    // The literal is cut after the escapes because b and c are hex digits and would be read as
    // part of them. The characters take 1, 2, 1, 4 and 1 bytes, 9 in all, but 1, 1, 1, 2 and 1
    // UTF-16 units, 6 in all.
    const std::string line =
        "a\xC3\xA9"
        "b\xF0\x9F\x99\x82"
        "c";  // a é b 🙂 c
    struct Case {
        int byte;
        int utf16;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{4, 3}, Case{8, 5}, Case{9, 6}}) {
        EXPECT_EQ(CharacterOf(line, c.byte, Encoding::Utf16), c.utf16) << c.byte;
        EXPECT_EQ(ByteColumnOf(line, c.utf16, Encoding::Utf16), c.byte) << c.utf16;
        EXPECT_EQ(CharacterOf(line, c.byte, Encoding::Utf8), c.byte);
    }
    // Byte 12 lies 3 past the end, so the answer is the line's 6 units and 3 more.
    EXPECT_EQ(CharacterOf(line, 12, Encoding::Utf16), 9) << "past the end, a unit a byte";
    EXPECT_EQ(ByteColumnOf(line, 40, Encoding::Utf16), 9) << "at most the line's end";
    EXPECT_EQ(ByteColumnOf("abc", 7, Encoding::Utf8), 3);
}

TEST(Documents, ChangesApplyAtTheirRangesAndLinesAreTheChecks) {
    Document document("file:///tmp/a%20b.tsim", FileKind::Script, 1, "one\r\ntw\xC3\xA9\nthree");
    EXPECT_EQ(document.path(), "/tmp/a b.tsim");
    ASSERT_EQ(document.LineCount(), 3);
    EXPECT_EQ(document.Line(0), "one");
    EXPECT_EQ(document.Line(2), "three");
    json change = json::array(
        {{{"range",
           {{"start", {{"line", 1}, {"character", 3}}}, {"end", {{"line", 2}, {"character", 2}}}}},
          {"text", "!\nTH"}},
         {{"range",
           {{"start", {{"line", 0}, {"character", 9}}}, {"end", {{"line", 0}, {"character", 9}}}}},
          {"text", "+"}}});
    document.Change(2, change, Encoding::Utf16);
    EXPECT_EQ(document.text(), "one+\r\ntw\xC3\xA9!\nTHree");
    EXPECT_EQ(document.version(), 2);
    document.Change(3, json::array({{{"text", "whole"}}}), Encoding::Utf16);
    EXPECT_EQ(document.text(), "whole");
}

// Every directive and event the documents' tables name is one the loaders
// take: the help cannot tell of a directive that is gone.
TEST(Help, TheTablesNameWhatTheLoadersTake) {
    ASSERT_GE(DirectiveHelp().size(), 20u);
    ASSERT_GE(EventHelp().size(), 10u);
    for (const HelpRow& row : DirectiveHelp()) {
        std::ostringstream warnings;
        try {
            ParseScript("@" + row.first + "\n", "s.tsim", warnings);
        } catch (const InputError& error) {
            // The directive stands without arguments, so an error about those is let through.
            EXPECT_EQ(error.message().find("unknown directive"), std::string::npos) << row.usage;
        }
        EXPECT_FALSE(row.meaning.empty());
        EXPECT_EQ(row.meaning.find("]("), std::string::npos) << "links stand as their text";
    }
    std::vector<const HelpRow*> var = RowsFor(DirectiveHelp(), "expect", "var");
    ASSERT_EQ(var.size(), 1u);
    EXPECT_EQ(var.front()->usage, "`@expect var N \"TEXT\"`");
    EXPECT_EQ(RowsFor(EventHelp(), "printer", "buffer-full=3").size(), 1u);
    EXPECT_EQ(RowsFor(EventHelp(), "printer", "").size(), 4u);
    EXPECT_EQ(RowsFor(DirectiveHelp(), "nothing", "").size(), 0u);
}

// Each command's record, of every option, written as @record and the
// @record expanded: the module reads the same either way.
TEST(Rewrites, EveryCommandsRecordGoesToRecordAndBack) {
    std::string text;
    // Record i is line i of the text, which lets the loop below pair each action with its record.
    std::vector<std::string> records;
    for (const CommandLayout& command : CommandLayouts())
        for (char option : OptionLetters(command)) {
            records.push_back(LayRecord(command, OptionExampleValues(command, option)));
            text += records.back() + "\n";
        }
    Document document("file:///r.tsim", FileKind::Script, 1, text);
    json actions = CodeActions(document, 0, document.LineCount() - 1, {"refactor"}, Encoding::Utf8);
    ASSERT_EQ(actions.size(), records.size()) << actions.dump(1);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i]);
        const json& edit = actions[i]["edit"]["changes"]["file:///r.tsim"][0];
        EXPECT_EQ(edit["range"]["start"]["line"], i);
        std::string directive = edit["newText"];
        ASSERT_EQ(directive.rfind("@record ", 0), 0u) << directive;
        std::string laid = LayRecordDirective(directive.substr(8));
        // The records are compared by what their fields say, so a difference in their bytes alone
        // is no failure.
        ExplainedRecord before = ExplainFields(records[i]);
        ExplainedRecord after = ExplainFields(laid);
        ASSERT_EQ(before.fields.size(), after.fields.size());
        for (size_t f = 0; f < before.fields.size(); ++f)
            EXPECT_EQ(before.fields[f].says, after.fields[f].says) << directive;
    }
}

}  // namespace
}  // namespace termsim::lsp
