#include "bench/command_cases.h"

#include <initializer_list>
#include <utility>

namespace termcmd::bench {
namespace {

// The command name at column 2 and each field at its 0-based column,
// blanks between.
std::string FieldRecord(const std::string& name,
                        std::initializer_list<std::pair<size_t, std::string>> fields) {
    std::string text = "  " + name;
    for (const auto& [column, value] : fields) {
        if (text.size() < column + value.size()) text.resize(column + value.size(), ' ');
        text.replace(column, value.size(), value);
    }
    return LengthPrefixed(text.substr(2));
}

constexpr int kFirstListVariable = 20;  // CHKUNIQ fills a list from variables 20-29
constexpr int kRecentValues = 10;

// A line for the host computer: 255 characters in which every frame is
// wrapped in \x02 ... \x0D\x0A escapes.
const std::string& SerialLine() {
    static const std::string line = [] {
        const std::string frame = "\\x02PALLET 004711 QTY 0012 LOC A-07\\x0D\\x0A";
        std::string text;
        while (text.size() + frame.size() <= 255)
            text += frame;
        text.append(255 - text.size(), '.');
        return text;
    }();
    return line;
}

const char* ListValue(int index) {
    static const char* const values[kRecentValues] = {
        "PALLET-000101", "PALLET-000102", "PALLET-000103", "PALLET-000104", "PALLET-000105",
        "PALLET-000106", "PALLET-000107", "PALLET-000108", "PALLET-000109", "PALLET-000110"};
    return values[index];
}

std::string CheckValue(int variable) {
    std::string number = std::to_string(variable);
    number.insert(0, 3 - number.size(), '0');
    return FieldRecord("CHKUNIQ", {{10, "V"}, {14, number}, {26, "1"}});
}

std::vector<CommandCase> BuildCases() {
    std::vector<std::string> fillList;
    for (int i = 0; i < kRecentValues; ++i)
        fillList.push_back(CheckValue(kFirstListVariable + i));
    const int lastRemembered = kFirstListVariable + kRecentValues - 1;

    return {
        // The port already runs with the settings asked for: two reads, no set.
        {"SET_unchanged",
         {},
         LengthPrefixed("SET    SERIAL_1 BAUD_9600 PARITY_NONE STOP_BITS_1 DATA_BITS_8"),
         0,
         2},
        {"SEND_255_escapes", {}, LengthPrefixed("SEND   SERIAL_1 VAR 040"), 0, 3},
        {"COMPARE",
         {},
         FieldRecord("COMPARE", {{12, "010"}, {17, "LT"}, {22, "011"}, {32, "S"}}),
         1,
         2},
        {"CMP_INT",
         {},
         FieldRecord("CMP_INT", {{12, "012"}, {17, "GT"}, {22, "013"}, {32, "S"}}),
         1,
         2},
        {"INTMATH", {}, FieldRecord("INTMATH", {{12, "012"}, {17, "*"}, {21, "013"}}), 0, 3},
        // The value equals the last of ten remembered ones: every entry is compared.
        {"CHKUNIQ_V_full_list", fillList, CheckValue(lastRemembered), 0, 1},
        {"TM_DATE",
         {},
         FieldRecord("TM_DATE", {{10, "24"}, {18, "030"}, {23, "EURO"}, {35, "031"}, {38, " "}}),
         0,
         6},
        // The error box of an unknown name: five texts and one key.
        {"unknown_command", {}, FieldRecord("FOOBAR1", {{10, "THIS NAMES NO COMMAND"}}), 0, 6},
        // Unknown names that cost the lookup most: one tried against every
        // row of the busiest first letter, and one the record cuts short.
        {"unknown_in_busy_slot", {}, FieldRecord("CZZZZZZ", {{10, "THIS NAMES NO COMMAND"}}), 0, 6},
        {"unknown_short_name", {}, LengthPrefixed("C"), 0, 6},
    };
}

}  // namespace

const std::vector<CommandCase>& CommandCases() {
    static const std::vector<CommandCase> cases = BuildCases();
    return cases;
}

const CommandCase* FindCommandCase(const std::string& name) {
    for (const CommandCase& command : CommandCases())
        if (command.name == name) return &command;
    return nullptr;
}

void LoadFixedData(LeanHost& host) {
    host.variables[10] = "ITEM-004711";
    host.variables[11] = "ITEM-004712";
    host.variables[12] = " 1234";
    host.variables[13] = "-567";
    for (int i = 0; i < kRecentValues; ++i)
        host.variables[kFirstListVariable + i] = ListValue(i);
    host.variables[40] = SerialLine().c_str();
}

std::string PrepareCase(LeanHost& host, const CommandCase& command) {
    InstallLeanHost(host);
    LoadFixedData(host);
    for (const std::string& record : command.preparation)
        ModuleEntry(3, record.c_str());
    uint64_t before = host.calls;
    uint16_t result = ModuleEntry(3, command.record.c_str());
    uint64_t calls = host.calls - before;
    if (result != command.expectedResult || calls != command.expectedCalls)
        return command.name + ": result " + std::to_string(result) + " after " +
               std::to_string(calls) + " host calls, expected " +
               std::to_string(command.expectedResult) + " after " +
               std::to_string(command.expectedCalls);
    return "";
}

}  // namespace termcmd::bench
