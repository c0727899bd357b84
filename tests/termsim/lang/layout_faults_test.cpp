// The layout table against the module, invalid records: each field made
// invalid as the table says, and each record outside its length rules,
// shows the error box with the code the table names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/layout.h"
#include "termsim/layout_host.h"

namespace termsim {
namespace {

using test::Host;

// Runs a record that must show `code`, with a key for the box.
void ExpectBox(Host& host, const std::string& record, const std::string& code) {
    SCOPED_TRACE(record);
    host.terminal->pushKey(HOST_KEY_ENTER);
    EXPECT_EQ(host.run(record), 0);
    EXPECT_EQ(host.shownCode(), code);
    EXPECT_EQ(host.starved(), 0);
}

TEST(LayoutOnModule, EachInvalidFieldShowsItsCode) {
    for (const CommandLayout& command : CommandLayouts())
        for (char option : OptionLetters(command))
            for (const FieldLayout& field : command.fields) {
                if (!FieldApplies(field, option)) continue;
                for (const FieldFault& fault : field.faults) {
                    FieldValues values = OptionExampleValues(command, option);
                    Host host;
                    if (command.name == std::string("READ S")) host.terminal->pushSerial(1, "Q");
                    auto value = std::find_if(values.begin(), values.end(),
                                              [&](const auto& v) { return v.first == field.name; });
                    uint16_t number = uint16_t(std::atoi(value->second.c_str()));
                    switch (fault.kind) {
                        case FaultKind::Value:
                            value->second = fault.value;
                            break;
                        case FaultKind::Missing:
                            values.erase(value);
                            break;
                        case FaultKind::Unreadable:
                            host.terminal->failVariableReads(number);
                            break;
                        case FaultKind::WriteFailed:
                            host.terminal->failVariableWrites(number);
                            break;
                        case FaultKind::WriteRefused:
                            host.terminal->failVariableWrites(number, HOST_STATUS_REFUSED);
                            break;
                    }
                    // A refused option letter takes the fields of its option along.
                    char now = OptionOf(command, values);
                    values.erase(std::remove_if(values.begin(), values.end(),
                                                [&](const auto& v) {
                                                    return FindField(command, v.first, now) ==
                                                           nullptr;
                                                }),
                                 values.end());
                    SCOPED_TRACE(std::string(command.name) + " " + field.name);
                    ExpectBox(host, LayRecord(command, values), fault.code);
                }
            }
}

// The record with its length digits set for `length` body characters,
// cut or padded with blanks to match.
std::string WithLength(std::string record, int length) {
    record.resize(size_t(length) + 2, ' ');
    record[0] = char('0' + length / 10);
    record[1] = char('0' + length % 10);
    return record;
}

TEST(LayoutOnModule, RecordsOutsideTheirLengthsShowTheLengthCode) {
    for (const CommandLayout& command : CommandLayouts())
        for (char option : OptionLetters(command)) {
            std::vector<const LengthRule*> rules = LengthRules(command, option);
            std::string record = LayRecord(command, OptionExampleValues(command, option));
            for (const LengthRule* rule : rules) {
                // The first rule in the module's order that the length breaks.
                int length =
                    rule->minLength != kNoMinimum ? rule->minLength - 1 : rule->maxLength + 1;
                const LengthRule* broken = nullptr;
                for (const LengthRule* r : rules)
                    if (broken == nullptr && (length < r->minLength || length > r->maxLength))
                        broken = r;
                Host host;
                ExpectBox(host, WithLength(record, length), broken->code);
            }
        }
}

// A record of just the smallest length that cuts fields reads them short:
// the first cut field that the module checks shows its code, and cut
// fields it does not check show none.
TEST(LayoutOnModule, RecordsOfTheSmallestLengthReadCutFieldsShort) {
    for (const CommandLayout& command : CommandLayouts())
        for (char option : OptionLetters(command)) {
            std::vector<const FieldLayout*> past = FieldsPastSmallestLength(command, option);
            if (past.empty()) continue;
            std::string code;
            for (const FieldLayout* field : past)
                for (const FieldFault& fault : field->faults)
                    if (code.empty() && fault.kind == FaultKind::Value) code = fault.code;
            std::string record = LayRecord(command, OptionExampleValues(command, option));
            Host host;
            ExpectBox(host, WithLength(record, SmallestLength(command, option)), code);
        }
}

TEST(LayoutOnModule, KeywordCommandsTestNoLength) {
    for (const CommandLayout& command : CommandLayouts()) {
        if (!IsKeywordCommand(command)) continue;
        EXPECT_TRUE(command.lengths.empty()) << command.name;
        // Length digits of 0 leave an empty body: the first keyword is missing.
        Host host;
        const FieldFault& missing = *command.fields.first->faults.first;
        ExpectBox(host, "00" + LayRecord(command, ExampleValues(command)).substr(2), missing.code);
    }
}

}  // namespace
}  // namespace termsim
