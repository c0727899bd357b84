// VERIFY-: routing to the host's validation, the messages and the signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/record_layout.h"

namespace termcmd::test {
namespace {

// Must match the "005" that VerifyRecord puts at column 14, or the number set in SetUp would never
// be the one read.
constexpr int kVariable = 5;

// The file name starts at column 27 and its length is RecordLength less 25: 44 gives 19
// characters, 30 gives 5, and 25 gives an empty name. Lengths of 24 and 45 are refused with R2.
std::string VerifyRecord(const std::string& fileName, int length = 0) {
    return RecordWithFields("VERIFY-", {{14, "005"}, {27, fileName}}, length);
}

class VerifyTest : public FakeHostTest {
  protected:
    // The rows hold different letters and no blanks, so a cleared row, an untouched row and a row
    // written in the wrong place can be told apart.
    void SetUp() override {
        host.screen = {std::string(40, 'a'), std::string(40, 'b')};
        host.vars[kVariable] = "123456";
    }

    // The calls after the validation, by service.
    std::vector<Service> ServicesAfterValidation() const {
        std::vector<Service> all = host.services();
        size_t i = 0;
        // If no validation was called, i ends at the size of the list. The result is then empty,
        // and the check below keeps the start from moving past the end.
        while (i < all.size() && all[i] != Service::ValidateNumber)
            ++i;
        return {all.begin() + long(i < all.size() ? i + 1 : i), all.end()};
    }
};

TEST_F(VerifyTest, EachOutcomeShowsItsRowsAndSignal) {
    const std::string untouched0(40, 'a'), untouched1(40, 'b'), blank(40, ' ');
    auto pad = [](const std::string& text) { return text + std::string(40 - text.size(), ' '); };
    // status is what the validation answers and result is what Run returns: 0 only for status 0,
    // and 2 for each of the other statuses here, whether or not it has a message.
    struct Case {
        uint16_t status;
        uint16_t result;
        std::string row0, row1;
        std::vector<FakeHost::Write> writes;
    } cases[] = {
        {0, 0, blank, blank, {}},
        {1,
         2,
         pad("The validation file was not found"),
         pad("CARDS.DAT"),
         {{0, 0, 0, "The validation file was not found"}, {1, 0, 0, "CARDS.DAT"}}},
        {10,
         2,
         pad("Sorry, your number is not authorized."),
         blank,
         {{0, 0, 0, "Sorry, your number is not authorized."}}},
        {12,
         2,
         pad("Sorry, your number cannot be checked "),
         pad("at this time.  Try again later"),
         {{0, 0, 0, "Sorry, your number cannot be checked "},
          {1, 0, 0, "at this time.  Try again later"}}},
        {5, 2, untouched0, untouched1, {}},
        {0xFFFF, 2, untouched0, untouched1, {}},
    };
    // The order matters as much as the calls: the tone lies between two setups, with a delay after
    // the tone and another after the second setup.
    const std::vector<Service> signal = {Service::ToneSetup, Service::Tone, Service::Delay,
                                         Service::ToneSetup, Service::Delay};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        host.calls.clear();
        // The case before may have cleared or overwritten the rows, so they are put back before
        // the next one is judged.
        host.screen = {untouched0, untouched1};
        host.validateAnswers = {c.status};
        EXPECT_EQ(Run(VerifyRecord("CARDS.DAT")), c.result);
        EXPECT_EQ(host.row(0), c.row0);
        EXPECT_EQ(host.row(1), c.row1);
        EXPECT_EQ(host.writes(), c.writes);

        std::vector<Service> expected;
        // Only these four statuses clear the display. 5 and 0xFFFF leave both rows as they were,
        // yet still sound the signal.
        bool known = c.status == 0 || c.status == 1 || c.status == 10 || c.status == 12;
        if (known) expected.push_back(Service::ClearScreen);
        for (size_t i = 0; i < c.writes.size(); ++i)
            expected.push_back(Service::WriteText);
        // The signal follows the messages. Status 12 thus expects one clear, two writes and then
        // the five signal calls, and the exact comparison allows no other host call among or after
        // them.
        if (c.result == 2) expected.insert(expected.end(), signal.begin(), signal.end());
        EXPECT_EQ(ServicesAfterValidation(), expected);
    }
}

TEST_F(VerifyTest, RefusalSignalValues) {
    host.validateAnswers = {10};
    EXPECT_EQ(Run(VerifyRecord("F")), 2);
    auto setups = host.callsOf(Service::ToneSetup);
    ASSERT_EQ(setups.size(), 2u);
    // The setup before the tone and the one after it carry the same values.
    for (const Call& c : setups) {
        EXPECT_EQ(c.in.bx, 0);
        EXPECT_EQ(c.in.cx, 3);
    }
    auto tones = host.callsOf(Service::Tone);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].al(), 0);
    EXPECT_EQ(tones[0].in.bx, 50);
    // By the order of the signal, 100 is the delay after the tone and 500 the one after the second
    // setup.
    EXPECT_EQ(host.delays(), (std::vector<uint16_t>{100, 500}));
}

TEST_F(VerifyTest, HostGetsTheFileNameAndTheNumber) {
    struct Case {
        std::string record;
        std::string fileName;
    } cases[] = {
        {VerifyRecord("", 25), ""},
        {VerifyRecord("CARDS.DAT"), "CARDS.DAT"},
        {VerifyRecord("A23456789012345678S"), "A23456789012345678S"},  // RecordLength 44
        {VerifyRecord("name", 30), "name "},  // the field runs to the record's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.calls.clear();
        // No answer is queued for the validation here, and the result of 0 shows that the fake
        // then answers 0.
        EXPECT_EQ(Run(c.record), 0);
        auto validations = host.callsOf(Service::ValidateNumber);
        ASSERT_EQ(validations.size(), 1u);
        // The validation gets two texts, first the file name from the record and then the content
        // of the variable. In the "name " case the record is one character longer than the name,
        // and that blank is passed on too.
        EXPECT_EQ(validations[0].text, c.fileName);
        EXPECT_EQ(validations[0].text2, "123456");
        EXPECT_EQ(host.countOf(Service::GetVariableEx), 1u);
    }
}

TEST_F(VerifyTest, MalformedRecordsAndUnreadableVariable) {
    struct Case {
        std::string record;
        const char* code;
        uint16_t readStatus;
    } cases[] = {
        {RecordWithFields("VERIFY-", {{14, "005"}}, 24), "R2", 0},
        // A name of 20 characters would not fit; it is refused, never cut.
        {VerifyRecord("A234567890123456789T"), "R2", 0},
        {RecordWithFields("VERIFY-", {{14, "005"}}, 99), "R2", 0},
        {VerifyRecord("CARDS.DAT"), "R3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        host.calls.clear();
        host.readFailures.clear();
        // Of the read statuses only 1 is an error, giving R3. The other cases leave the read
        // working, so their R2 comes from the record's length alone.
        if (c.readStatus != 0) host.readFailures[kVariable] = c.readStatus;
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Run(c.record), 0);
        ASSERT_GE(host.writes().size(), 3u);
        EXPECT_EQ(host.writes()[2].text, c.code);
        // A bad record or a failed read ends the command before the host is asked about a number.
        EXPECT_EQ(host.countOf(Service::ValidateNumber), 0u);
    }
}

TEST_F(VerifyTest, ReadStatusOtherThanOneGoesOn) {
    host.readFailures[kVariable] = 2;
    host.validateAnswers = {0};
    EXPECT_EQ(Run(VerifyRecord("CARDS.DAT")), 0);
    // The result of 0 would also follow from a refused record, so the count is what proves that
    // the validation was reached.
    EXPECT_EQ(host.countOf(Service::ValidateNumber), 1u);
}

}  // namespace
}  // namespace termcmd::test
