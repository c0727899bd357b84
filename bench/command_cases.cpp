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

// The characters of a keyword body: every one after the length digits.
int BodyOf(const std::string& record) {
    return static_cast<int>(record.size()) - 2;
}

// The clock texts behind one seconds count: six digits of time, six of date.
constexpr int kClockDigits = 12;

// The characters the decimal rule reads of the operands " 1234" and "-567".
constexpr int kOperandCharacters = 5 + 4;

// Keys typed into READ C's field, then Enter; a run takes the whole cycle.
const uint16_t kTypedKeys[] = {0x3131, 0x3232, 0x3333, HOST_KEY_ENTER};
void TypeThreeDigits(LeanHost& host) {
    host.keyCycle = kTypedKeys;
    host.keyCycleLength = sizeof kTypedKeys / sizeof kTypedKeys[0];
}

// The answer READ S takes in, its terminator last; a run takes all of it.
void AnswerOnTheLine(LeanHost& host) {
    host.serialCycle = "ACK\r";
}

std::vector<CommandCase> BuildCases() {
    std::vector<std::string> fillList;
    for (int i = 0; i < kRecentValues; ++i)
        fillList.push_back(CheckValue(kFirstListVariable + i));
    const int lastRemembered = kFirstListVariable + kRecentValues - 1;

    const std::string setUnchanged =
        LengthPrefixed("SET    SERIAL_1 BAUD_9600 PARITY_NONE STOP_BITS_1 DATA_BITS_8");
    const std::string setPurge = LengthPrefixed("SET    SERIAL_2 BAUD_19200 PARITY_EVEN PURGE");
    const std::string send = LengthPrefixed("SEND   SERIAL_1 VAR 040");
    const std::string readSerial = LengthPrefixed("READ S SERIAL_2 VAR 060 CHAR 013 TIMEOUT 002");
    const std::string print = LengthPrefixed("PRINT  VAR 040");

    // Each case's work as {digits, moved, compared, searched}: the fields'
    // digits by width, the letters and words compared, texts by the
    // characters handled. Host calls come from the case's expected count.
    return {
        // The port already runs with the settings asked for: two reads, no set.
        {"SET_unchanged", {}, setUnchanged, 0, 2, {0, 0, 0, BodyOf(setUnchanged)}},
        // PURGE applies the settings whatever the port holds: a read and a set.
        {"SET_purge", {}, setPurge, 0, 2, {0, 0, 0, BodyOf(setPurge)}},
        // The variable's 255 characters are searched for escapes.
        {"SEND_255_escapes", {}, send, 0, 3, {3, 0, 0, BodyOf(send) + 255}},
        // Four characters, the last the terminator; a clock count at the
        // start, before each read and after each character.
        {"READ_S_four_characters",
         {},
         readSerial,
         0,
         38,
         {9 + 9 * kClockDigits, 4, 0, BodyOf(readSerial)},
         AnswerOnTheLine},
        // Two 11-character texts that differ in the last one.
        {"COMPARE",
         {},
         FieldRecord("COMPARE", {{12, "010"}, {17, "LT"}, {22, "011"}, {32, "S"}}),
         1,
         2,
         {6, 0, 3 + 11, 0}},
        {"CMP_INT",
         {},
         FieldRecord("CMP_INT", {{12, "012"}, {17, "GT"}, {22, "013"}, {32, "S"}}),
         1,
         2,
         {6 + kOperandCharacters, 0, 3, 0}},
        // 1234 * -567 keeps its low 16 bits: 21218.
        {"INTMATH",
         {},
         FieldRecord("INTMATH", {{12, "012"}, {17, "*"}, {21, "013"}}),
         0,
         3,
         {6 + kOperandCharacters + 5, 0, 1, 0}},
        // The value equals the last of ten remembered ones: every entry is
        // compared, nine up to their twelfth character, the last whole.
        {"CHKUNIQ_V_full_list",
         fillList,
         CheckValue(lastRemembered),
         0,
         1,
         {4, 0, 1 + 9 * 12 + 14, 0}},
        {"CHKUNIQ_R",
         {},
         FieldRecord("CHKUNIQ", {{10, "R"}, {23, "2"}}),
         0,
         0,
         {1, kRecentValues, 1, 0}},
        // Date and time into two variables: eight characters each.
        {"TM_DATE",
         {},
         FieldRecord("TM_DATE", {{10, "24"}, {18, "030"}, {23, "EURO"}, {35, "031"}, {38, " "}}),
         0,
         6,
         {8, 16, 4, 0}},
        // The date, a blank and the 12-hour time into one variable.
        {"TM_DATE_12_hour_one_variable",
         {},
         FieldRecord("TM_DATE", {{10, "12"}, {18, "031"}, {23, "AMER"}, {35, "031"}, {38, " "}}),
         0,
         7,
         {8, 8 + 1 + 11, 4, 0}},
        {"V_DELAY", {}, FieldRecord("V_DELAY", {{10, "100"}}), 0, 1, {3, 0, 0, 0}},
        // The variable holds text: one pass of the wait.
        {"WAIT_UV_filled",
         {},
         FieldRecord("WAIT_UV", {{14, "009"}, {22, "005"}}),
         1,
         6,
         {6 + kClockDigits, 0, 1, 0}},
        // Three digits typed into an integer field of six places, then Enter:
        // the field's text shown after each key, and stored.
        {"READ_C_three_digits",
         {},
         FieldRecord("READ C", {{9, "INTE"},
                                {16, "06"},
                                {24, "NK"},
                                {30, "01"},
                                {34, "01"},
                                {42, "005"},
                                {50, "070"}}),
         0,
         36,
         {12 + 5 * kClockDigits, 2 + 2 + 3 + 4 + 4, 4 + 2 + 4, 0},
         TypeThreeDigits},
        {"VERIFY-",
         {},
         FieldRecord("VERIFY-", {{14, "005"}, {27, "CARDS.DAT"}}),
         0,
         3,
         {3, 9, 0, 0}},
        {"DICOUNT_I", {}, FieldRecord("DICOUNT", {{10, "I"}, {20, "007"}}), 0, 3, {3, 0, 1, 0}},
        // The count 4711 into a variable.
        {"DICOUNT_S",
         {},
         FieldRecord("DICOUNT", {{10, "S"}, {20, "007"}, {32, "050"}}),
         0,
         3,
         {6 + 4, 0, 1, 0}},
        // Two reads of a counter that stands still: the rate 0.
        {"DI_RATE_S",
         {},
         FieldRecord("DI_RATE", {{10, "S"}, {19, "007"}, {31, "051"}, {34, " "}}),
         0,
         6,
         {6 + 1, 0, 1, 0}},
        {"POPUPWN_C", {}, FieldRecord("POPUPWN", {{10, "C"}}), 0, 4, {0, 0, 1, 0}},
        {"POPUPWN_R", {}, FieldRecord("POPUPWN", {{10, "R"}}), 0, 3, {0, 0, 1, 0}},
        // The variable's 255 characters printed in three blocks, each its
        // own pass with a clock count.
        {"PRINT", {}, print, 0, 16, {3 + 3 * kClockDigits, 255, 0, BodyOf(print)}},
        // The error box of an unknown name: five texts and one key.
        {"unknown_command",
         {},
         FieldRecord("FOOBAR1", {{10, "THIS NAMES NO COMMAND"}}),
         0,
         6,
         {0, 18, 0, 0}},
        // Unknown names that cost the lookup most: one tried against every
        // row of the busiest first letter, and one the record cuts short.
        {"unknown_in_busy_slot",
         {},
         FieldRecord("CZZZZZZ", {{10, "THIS NAMES NO COMMAND"}}),
         0,
         6,
         {0, 18, 0, 0}},
        // The copy rule writes all 18 characters of the excerpt, NULs for the
        // 15 the record does not hold.
        {"unknown_short_name", {}, LengthPrefixed("C"), 0, 6, {0, 18, 0, 0}},
    };
}

}  // namespace

uint64_t FloorOf(const CommandCase& command) {
    const FloorWork& w = command.work;
    return 40 + 20 * command.expectedCalls + 4 * uint64_t(w.digits) + uint64_t(w.moved) +
           2 * uint64_t(w.compared) + 3 * uint64_t(w.searched);
}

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
    host.variables[5] = "123456";  // a number the validation takes
    host.variables[9] = "x";       // a filled variable for WAIT_UV
    host.variables[52] = "200";    // a sampling interval
}

std::string PrepareCase(LeanHost& host, const CommandCase& command) {
    InstallLeanHost(host);
    LoadFixedData(host);
    if (command.setUp != nullptr) command.setUp(host);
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
