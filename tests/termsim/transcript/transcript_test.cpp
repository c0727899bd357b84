// The transcript as text and as JSON.
#include "transcript/transcript.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lang/text.h"
#include "transcript/json_writer.h"

namespace termsim {
namespace {

// A run's transcript in two parts: what stands once for the run, and the steps, which a sink is
// given one at a time.
struct Sample {
    Transcript header;
    std::vector<TranscriptStep> steps;
};

// Writes the sample through a sink, as a run hands it over.
template <class Sink>
std::string Write(const Sample& sample) {
    std::ostringstream out;
    Sink sink(out, false);
    // Counting changes the transcript, so it works on a copy and a sample can be written more than
    // once with the same result.
    Transcript t = sample.header;
    sink.Begin(t);
    for (const TranscriptStep& step : sample.steps) {
        // The tallies come from here and not from the sample, and must be complete before End. For
        // the steps of MakeSample they reach 1 held and 1 failed.
        t.Count(step);
        sink.Step(step);
    }
    sink.End(t);
    return out.str();
}

// One record with five happenings, an expectation that held and one that failed. The tests below
// find steps and happenings by their index, so a new one belongs at the end, or the indexes must
// follow.
Sample MakeSample() {
    Sample sample;
    Transcript& t = sample.header;
    t.script = "goods.tsim";
    t.events = "goods.events";
    t.setup = {{"display", "standard (2 x 40)"}, {"serial 1", "scripted"}};
    TranscriptStep record;
    record.kind = TranscriptStep::Kind::Record;
    record.line = 3;
    record.text = "31FOOBAR1 THIS RECORD NAMES NO COMMAND";
    record.endMs = 1234;
    // The reference points into the vector, and the next add may move its elements. Each happening
    // is therefore filled in completely before another is added.
    auto add = [&record](Happening::Kind kind) -> Happening& {
        record.happenings.emplace_back();
        record.happenings.back().kind = kind;
        return record.happenings.back();
    };
    Happening& shown = add(Happening::Kind::Display);
    shown.atMs = 1;
    // The row is 40 characters: 29 of text and 11 blanks, matching the 29 ones and 11 zeros of its
    // modes. The second row has only 14, the last a control character, to show how a short row and
    // an unprintable byte are written.
    shown.display.rows = {std::string("BAD CFR M1:31FOOBAR1 THIS REC           "),
                          std::string("Press any key\x01", 14)};
    shown.display.modes = {std::string(29, '1') + std::string(11, '0'), std::string(14, '0')};
    Happening& sent = add(Happening::Kind::Serial);
    sent.port = 1;
    // The byte E9 is not valid UTF-8 by itself. The text form writes it as an escape, the JSON
    // form as the character U+00E9.
    sent.bytes = "4711;\xE9\r\n";
    add(Happening::Kind::Printed).bytes = "LABEL";
    add(Happening::Kind::PrintFailed).bytes = "paper.txt: cannot append the print: No space left";
    Happening& tone = add(Happening::Kind::Tone);
    tone.tone = 1;
    tone.duration = 60;
    sample.steps.push_back(record);
    TranscriptStep held;
    held.kind = TranscriptStep::Kind::Expectation;
    held.line = 4;
    held.text = "@expect result 0";
    sample.steps.push_back(held);
    // Copied from the step that held, so it must set every field in which it differs, the verdict
    // included.
    TranscriptStep failed = held;
    failed.line = 5;
    failed.text = "@expect var 1 \"17\"";
    failed.held = false;
    failed.expected = "17";
    failed.actual = "18";
    sample.steps.push_back(failed);
    t.changedVariables = {{1, "18"}};
    // The outcome is set by hand; counting the failed step is not relied on to bring it about.
    t.outcome.status = Outcome::Status::ExpectationFailed;
    t.outcome.endMs = 1234;
    return sample;
}

TEST(TranscriptTest, TextShowsRecordsFramesAndFailures) {
    // The whole text is compared, so blanks count too. The short row is filled up to the frame's
    // width with its control character shown as a question mark, and it gets no line of ^ marks
    // because its modes are all zeros.
    EXPECT_EQ(Write<TextSink>(MakeSample()),
              "termsim goods.tsim with events goods.events\n"
              "  display: standard (2 x 40)\n"
              "  serial 1: scripted\n"
              "line 3: 31FOOBAR1 THIS RECORD NAMES NO COMMAND\n"
              "  display at 0.001s:\n"
              "      +----------------------------------------+\n"
              "    0 |BAD CFR M1:31FOOBAR1 THIS REC           |\n"
              "      |^^^^^^^^^^^^^^^^^^^^^^^^^^^^^           |  (^ highlighted)\n"
              "    1 |Press any key?                          |\n"
              "      +----------------------------------------+\n"
              "  serial 1 sent \"4711;\\xE9\\r\\n\"\n"
              "  printed \"LABEL\"\n"
              "  print failed: paper.txt: cannot append the print: No space left\n"
              "  tone 1, duration 60\n"
              "  => 0  at 1.234s\n"
              "line 4: @expect result 0  held\n"
              "line 5: @expect var 1 \"17\"  FAILED\n"
              "  expected \"17\"\n"
              "  actual   \"18\"\n"
              "variables changed:\n"
              "  1 = \"18\"\n"
              "expectations: 1 held, 1 failed\n"
              "failed at 1.234s\n");
}

TEST(TranscriptTest, JsonParsesAndKeepsEveryByte) {
    Sample sample = MakeSample();
    // A later step of a kind keeps nothing of the one before it.
    TranscriptStep waiting;
    waiting.kind = TranscriptStep::Kind::Event;
    waiting.line = 6;
    waiting.text = "@event 1";
    // An unfinished step has no result: null in the JSON, where the finished record has 0.
    waiting.finished = false;
    sample.steps.push_back(waiting);
    std::string written = Write<JsonSink>(sample);
    nlohmann::json json = nlohmann::json::parse(written);
    EXPECT_EQ(json["script"], "goods.tsim");
    ASSERT_EQ(json["steps"].size(), 4u);
    EXPECT_EQ(json["steps"][3]["kind"], "event");
    EXPECT_EQ(json["steps"][3]["text"], "@event 1");
    EXPECT_TRUE(json["steps"][3]["result"].is_null());
    EXPECT_TRUE(json["steps"][3]["happenings"].empty());
    EXPECT_EQ(json["steps"][1]["held"], true);
    const auto& record = json["steps"][0];
    EXPECT_EQ(record["kind"], "record");
    EXPECT_EQ(record["line"], 3);
    EXPECT_EQ(record["result"], 0);
    EXPECT_EQ(record["happenings"][0]["rows"][0], "BAD CFR M1:31FOOBAR1 THIS REC           ");
    // Unlike the text form, JSON keeps the control character itself.
    EXPECT_EQ(record["happenings"][0]["rows"][1], "Press any key\u0001");
    EXPECT_EQ(record["happenings"][1]["bytes"], "4711;\u00e9\r\n");
    EXPECT_EQ(record["happenings"][3]["kind"], "print-failed");
    EXPECT_EQ(record["happenings"][3]["reason"],
              "paper.txt: cannot append the print: No space left");
    EXPECT_EQ(record["happenings"][4]["tone"], 1);
    EXPECT_EQ(json["steps"][2]["held"], false);
    EXPECT_EQ(json["steps"][2]["actual"], "18");
    EXPECT_EQ(json["variables_changed"]["1"], "18");
    EXPECT_EQ(json["expectations"]["failed"], 1);
    EXPECT_EQ(json["outcome"]["status"], "failed");
    EXPECT_EQ(json["outcome"]["exit_status"], 1);
}

// Written piece by piece, the document is byte for byte the one dump of the
// whole, with steps and without.
TEST(TranscriptTest, JsonPiecesMakeTheDumpOfTheWhole) {
    Sample sample = MakeSample();
    // The same header without steps covers the empty list, which has no first or last step to hang
    // the brackets and commas on.
    Sample empty{sample.header, {}};
    for (const Sample& s : {sample, empty}) {
        std::string written = Write<JsonSink>(s);
        // Only ordered_json keeps the keys in the order they were written; the plain json type
        // sorts them, and its dump would differ.
        EXPECT_EQ(written, nlohmann::ordered_json::parse(written).dump(2) + "\n");
    }
}

// Every byte, in every kind of text the document holds, comes out as the
// library writes it: U+0000 to U+00FF in UTF-8, escaped where JSON wants.
TEST(TranscriptTest, JsonWritesEveryByteAsTheLibraryDoes) {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += char(byte);
    Sample sample = MakeSample();
    sample.header.script = bytes;
    sample.header.setup.emplace_back("printer", bytes);
    sample.header.changedVariables.emplace_back(2, bytes);
    sample.header.outcome.message = bytes;
    TranscriptStep& record = sample.steps[0];
    record.text = bytes;
    record.happenings[0].display.rows[1] = bytes;
    record.happenings[1].bytes = bytes;
    sample.steps[2].actual = bytes;
    std::string written = Write<JsonSink>(sample);
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(written);
    EXPECT_EQ(written, json.dump(2) + "\n");
    std::string utf8 = json["steps"][0]["text"];
    // The first 128 bytes take one byte each in UTF-8, the other 128 take two: 384 in all.
    ASSERT_EQ(utf8.size(), 128u + 2 * 128u);
    for (int byte = 0; byte < 256; ++byte) {
        // Finds the character and decodes it by hand. Byte 233 starts at 128 + 2 * 105 = 338,
        // where C3 A9 stands: 3 * 64 + 41 = 233.
        size_t at = byte < 128 ? size_t(byte) : 128 + 2 * size_t(byte - 128);
        auto code = byte < 128 ? unsigned(static_cast<unsigned char>(utf8[at]))
                               : (unsigned(static_cast<unsigned char>(utf8[at]) & 0x1F) << 6) |
                                     (static_cast<unsigned char>(utf8[at + 1]) & 0x3F);
        EXPECT_EQ(code, unsigned(byte));
    }
    std::ostringstream error;
    WriteJsonInputError(bytes, "", bytes, 0, bytes, error);
    // An input error is a document of its own, held to the same form by parsing it and dumping it
    // again.
    EXPECT_EQ(error.str(), nlohmann::ordered_json::parse(error.str()).dump(2) + "\n");
    EXPECT_TRUE(nlohmann::json::parse(error.str())["events"].is_null());
}

// Each byte at each place of a text that is otherwise copied eight bytes
// at a time, and numbers of every length, as the library writes them.
TEST(TranscriptTest, JsonWriterEscapesAnyByteAnywhereAndWritesEveryNumber) {
    for (int byte = 0; byte < 256; ++byte) {
        // Seventeen places are two full groups of eight and one character left over, so the byte
        // is tried at each position in a group and in the remainder.
        for (size_t at = 0; at < 17; ++at) {
            std::string text = "abcdefghijklmnopq";
            text[at] = char(byte);
            OutputBuffer buffer;
            JsonWriter(buffer).String(text);
            // The library's dump throws on a string that is not valid UTF-8, so the bytes are
            // converted before it sees them.
            nlohmann::json expected = Latin1(text);
            ASSERT_EQ(buffer.View(), expected.dump()) << "byte " << byte << " at " << at;
        }
    }
    uint64_t number = 0;
    for (int digits = 1; digits <= 20; ++digits) {
        // Appends the next digit: 1, 12, 123 and so on to 12345678901234567890, which has 20
        // digits and still fits in 64 bits, though not in a signed number.
        number = number * 10 + uint64_t(digits % 10);
        // The neighbours add 0, from 1 - 1, and other last digits.
        for (uint64_t each : {number, number - 1, number + 1}) {
            OutputBuffer buffer;
            // The remainder is small enough to be negated as a signed number. The two numbers
            // stand without a separator: 12 gives "12-12", and 1234567890 gives
            // "1234567890-234567883".
            JsonWriter(buffer).Unsigned(each).Signed(-int64_t(each % 1000000007));
            EXPECT_EQ(buffer.View(),
                      std::to_string(each) + std::to_string(-int64_t(each % 1000000007)));
        }
    }
}

TEST(TranscriptTest, ExitStatusIsZeroOnlyForAPassedRun) {
    Transcript t;
    // A new transcript counts as passed until its outcome says otherwise.
    EXPECT_EQ(t.ExitStatus(), 0);
    for (auto status : {Outcome::Status::ExpectationFailed, Outcome::Status::WaitingForInput,
                        Outcome::Status::LoopGuard}) {
        t.outcome.status = status;
        EXPECT_EQ(t.ExitStatus(), 1) << StatusName(status);
    }
    // A failed save has a status of its own, 2, which tells it from a script that ran and did not
    // pass.
    t.outcome.status = Outcome::Status::SaveFailed;
    EXPECT_EQ(t.ExitStatus(), 2);
    EXPECT_STREQ(StatusName(t.outcome.status), "failed to save");
}

}  // namespace
}  // namespace termsim
