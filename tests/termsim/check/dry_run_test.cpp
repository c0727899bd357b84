// The dry run of termsim check: every record's run ends, whatever the
// record; and one that would not is given up at a bound, the records after
// it still run.
#include "check/dry_run.h"

#include <gtest/gtest.h>

#include <random>

#include "lang/layout.h"

namespace termsim {
namespace {

constexpr int kCounters[] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 102, 103, 104, 105, 106, 107};

// A value the field takes as the module reads it: one of its texts, or a
// number that fits it.
std::string RandomValue(const FieldLayout& field, std::mt19937& random) {
    auto below = [&random](int n) { return int(random() % unsigned(n)); };
    if (field.kind == FieldKind::Keyword && field.width > 0) return std::to_string(below(1000));
    if (!field.choices.empty()) {
        const FieldChoice& choice = field.choices.first[below(field.choices.count)];
        return field.kind == FieldKind::Keyword && choice.value != nullptr ? choice.value
                                                                           : choice.text;
    }
    if (std::string(field.name) == "counter") return std::to_string(kCounters[below(16)]);
    switch (field.kind) {
        case FieldKind::Digits:
            return std::to_string(below(field.width == 2 ? 41 : 1000));
        case FieldKind::Signed:
            return std::to_string(below(field.width == 2 ? 45 : 3000) - 4);
        case FieldKind::Trailing:
            return "ITEMS";
        default:
            return "x";
    }
}

// A well-formed record of the command: a random option, each of its fields
// given a random value, an optional keyword now and then left out.
std::string RandomRecord(const CommandLayout& command, std::mt19937& random) {
    std::vector<char> options = OptionLetters(command);
    char option = options[random() % options.size()];
    FieldValues values;
    for (const FieldLayout& field : command.fields) {
        if (!FieldApplies(field, option)) continue;
        bool chooses =
            command.optionField != nullptr && field.name == std::string_view(command.optionField);
        bool required = !field.faults.empty() && field.faults.first->kind == FaultKind::Missing;
        if (field.kind == FieldKind::Keyword && !required && random() % 3 == 0) continue;
        values.emplace_back(field.name,
                            chooses ? std::string(1, option) : RandomValue(field, random));
    }
    return LayRecord(command, values);
}

std::string ReadC(const std::string& type, const std::string& mode, int timeout) {
    return LayRecord(*FindCommand("READ C"), {{"type", type},
                                              {"width", "8"},
                                              {"mode", mode},
                                              {"row", "1"},
                                              {"column", "1"},
                                              {"timeout", std::to_string(timeout)},
                                              {"var", "43"}});
}

TEST(DryRun, EveryRecordEndsWithinItsBounds) {
    std::vector<DryRunRecord> records;
    for (const CommandLayout& command : CommandLayouts())
        for (char option : OptionLetters(command))
            records.push_back({0, LayRecord(command, OptionExampleValues(command, option))});
    // Every entry type and mode, with and without a time-out; the variable
    // the field edits holds no text, so a date or time field starts from
    // its mask and starts from it again after the cancel key.
    for (const char* type : {"REAL", "INTE", "AMER", "EURO", "TIME", "----"})
        for (const char* mode : {"KS", "KY", "NK", "NS", "SR", "XX"})
            for (int timeout : {0, 30})
                records.push_back({0, ReadC(type, mode, timeout)});
    std::mt19937 random(2025);
    for (const CommandLayout& command : CommandLayouts())
        for (int i = 0; i < 25; ++i)
            records.push_back({0, RandomRecord(command, random)});
    std::vector<DryRunResult> results = DryRun(records);
    ASSERT_EQ(results.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(results[i].stopped, "") << records[i].text;
}

// A date field given only the cancel key starts over from its mask and
// keeps waiting for ever: each bound gives it up, and the record after it
// runs in a child of its own (its box takes the cancel key).
TEST(DryRun, ARecordThatWouldNotEndIsGivenUpAtEachBound) {
    const std::string waits = ReadC("AMER", "KS", 0);
    const std::string after =
        LayRecord(*FindCommand("DICOUNT"), {{"option", "I"}, {"counter", "8"}});
    struct Case {
        DryRunLimits limits;
        const char* says;
    };
    DryRunLimits oneKey;
    oneKey.keys = 1;
    DryRunLimits calls = oneKey;
    calls.terminalMs = UINT64_MAX;
    calls.hostCalls = 5000;
    DryRunLimits wall = calls;
    wall.hostCalls = UINT64_MAX;
    wall.wallMs = 1000;
    const Case cases[] = {
        {oneKey, "did not end within 3600 s of the terminal's time"},
        {calls, "did not end within 5000 host calls"},
        {wall, "did not end within 1 s of real time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<DryRunResult> results = DryRun({{1, waits}, {2, after}}, c.limits);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].stopped, c.says);
        EXPECT_EQ(results[0].code, "");
        EXPECT_EQ(results[1].stopped, "");
        EXPECT_EQ(results[1].code, "D2");
    }
}

}  // namespace
}  // namespace termsim
