// The layout table against the module, valid records: records laid out
// from the table (the reference's examples, edge values and seeded random
// values) run on the simulated terminal without an error box, and their
// field values reach the host calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lang/layout.h"
#include "termsim/layout_host.h"

namespace termsim {
namespace {

using test::Host;

using Values = std::map<std::string, std::string>;

// Throws if the record has no such field or its value does not start with a number, so a check may
// ask only for fields that its command and option have.
int Number(const Values& values, const std::string& name) {
    return std::stoi(values.at(name));
}
// The start of the logged call that reads a variable: up to 3 through HostGetVariable, from 4 on
// through HostGetVariableEx. The blank at the end closes the number, so that var=1 does not also
// match var=12.
std::string VariableRead(int number) {
    return (number <= 3 ? "HostGetVariable var=" : "HostGetVariableEx var=") +
           std::to_string(number <= 3 ? number & 0xFF : number) + " ";
}

/// What each command needs and shows ///

// Sets up the input a valid record of the command needs, runs it and
// checks that its field values reached the host.
using Check = std::function<void(Host&, const Values&, const std::string& record)>;

// strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
int TextSign(const std::string& a, const std::string& b) {
    int c = std::strcmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The result a comparison record must return, worked out from its relation and action; sign is
// that of left against right.
uint16_t ComparisonResult(const Values& v, int sign) {
    const std::string& r = v.at("relation");
    // The last branch stands for the one remaining relation, less than; an unknown relation would
    // land there too.
    bool holds = r == "EQ"   ? sign == 0
                 : r == "NE" ? sign != 0
                 : r == "GE" ? sign >= 0
                 : r == "GT" ? sign > 0
                 : r == "LE" ? sign <= 0
                             : sign < 0;
    // Each pair is the result when the relation holds and when it does not. With NE and C, unequal
    // values make it hold and give 0, while equal ones give 2.
    const std::map<std::string, std::pair<uint16_t, uint16_t>> actions = {
        {"S", {1, 0}}, {"N", {0, 1}}, {"A", {2, 0}}, {"C", {0, 2}}};
    auto [whenHolds, whenNot] = actions.at(v.at("action"));
    return holds ? whenHolds : whenNot;
}

void CheckComparison(Host& h, const Values& v, const std::string& record, bool asIntegers) {
    int left = Number(v, "left"), right = Number(v, "right");
    // When both fields name the same variable, the second write would replace the first value, so
    // both sides get "17".
    std::string a = "17", b = left == right ? "17" : "9";
    h.terminal->setVariable(uint16_t(left), a);
    h.terminal->setVariable(uint16_t(right), b);
    // 17 and 9 order differently by kind: as text "17" comes first because '1' is below '9' (sign
    // -1), as integers 17 is greater (sign 1). A command that compares the wrong way thus gives
    // the wrong result for the ordering relations.
    int sign = asIntegers ? (a == b ? 0 : 1) : TextSign(a, b);
    EXPECT_EQ(h.run(record), ComparisonResult(v, sign));
    EXPECT_TRUE(h.called(VariableRead(left)));
    EXPECT_TRUE(h.called(VariableRead(right)));
}

const std::map<std::string, Check> kChecks = {
    {"SET",
     [](Host& h, const Values& v, const std::string& record) {
         // The host takes codes, not the record's words; odd is 1 and even 2.
         const std::map<std::string, int> parity = {{"none", 0}, {"even", 2}, {"odd", 1}};
         const std::vector<std::string> bauds = {"110",  "150",  "300",  "1200",
                                                 "2400", "4800", "9600", "19200"};
         // The baud code is the rate's position in the list: 110 is 0 and 9600 is 6, so the order
         // of the list matters.
         int baud = int(std::find(bauds.begin(), bauds.end(), v.at("baud")) - bauds.begin());
         int data = Number(v, "data") - 5;
         // With 8 data bits (code 3) the parity code is 0 whatever the record asks for. With
         // 19200, odd, 2 stop bits and 7 data bits, the codes are 7,1,2,2.
         int par = data == 3 ? 0 : parity.at(v.at("parity"));
         h.run(record);
         EXPECT_TRUE(h.called("HostSetPortSettings port=" + v.at("port") +
                              " codes=" + std::to_string(baud) + "," + std::to_string(par) + "," +
                              v.at("stop") + "," + std::to_string(data) + " "));
     }},
    {"SEND",
     [](Host& h, const Values& v, const std::string& record) {
         // The variable holds the escape as four plain characters; the port must receive a single
         // CR byte in their place.
         h.terminal->setVariable(uint16_t(Number(v, "var")), "PING\\x0d");
         h.run(record);
         EXPECT_TRUE(h.called(VariableRead(Number(v, "var"))));
         EXPECT_EQ(h.terminal->serialSent(Number(v, "port")), "PING\r");
     }},
    {"READ S",
     [](Host& h, const Values& v, const std::string& record) {
         // The end character is given in the record as a decimal code, so 10 means a line feed.
         int var = Number(v, "var"), port = Number(v, "port");
         std::string end(1, char(Number(v, "char")));
         h.terminal->resetVariable(uint16_t(var));
         // The read has to stop at the end character and keep it, leaving Z out. With length 1 it
         // stops earlier, after Q.
         h.terminal->pushSerial(port, "Q" + end + "Z");
         EXPECT_EQ(h.run(record), 0);
         EXPECT_TRUE(h.called("HostSerialRead port=" + std::to_string(port) + " "));
         EXPECT_EQ(h.terminal->variable(uint16_t(var)), Number(v, "length") == 1 ? "Q" : "Q" + end);
     }},
    {"COMPARE",
     [](Host& h, const Values& v, const std::string& r) { CheckComparison(h, v, r, false); }},
    {"CMP_INT",
     [](Host& h, const Values& v, const std::string& r) { CheckComparison(h, v, r, true); }},
    {"INTMATH",
     [](Host& h, const Values& v, const std::string& record) {
         // If both operands are one variable, both are 84. Otherwise 84 and 4 divide evenly, so
         // the quotient is exactly 21.
         int left = Number(v, "left"), right = Number(v, "right");
         h.terminal->setVariable(uint16_t(left), "84");
         h.terminal->setVariable(uint16_t(right), left == right ? "84" : "4");
         int b = left == right ? 84 : 4;
         const std::map<std::string, int> results = {
             {"+", 84 + b}, {"-", 84 - b}, {"*", 84 * b}, {"/", 84 / b}};
         // The result goes to variable 1, which is cleared first so that an old value cannot pass
         // for it. For the same reason kRanges keeps random operands at 2 and above.
         h.terminal->resetVariable(1);
         h.run(record);
         EXPECT_EQ(h.terminal->variable(1), std::to_string(results.at(v.at("operator"))));
     }},
    {"TM_DATE",
     [](Host& h, const Values& v, const std::string& record) {
         int timeVar = Number(v, "timevar"), dateVar = Number(v, "datevar");
         h.terminal->resetVariable(uint16_t(timeVar));
         h.terminal->resetVariable(uint16_t(dateVar));
         h.run(record);
         // The simulated clock stands at 14:05:09, which the 12-hour form writes as 02:05:09 PM.
         std::string time = v.at("hours") == "24" ? "14:05:09" : "02:05:09 PM";
         std::string date = v.at("order") == "AMER" ? "07/31/26" : "31.07.26";
         // When both fields name one variable, it must end up with the date, a blank and the time,
         // rather than the later value alone.
         if (timeVar == dateVar) {
             EXPECT_EQ(h.terminal->variable(uint16_t(dateVar)), date + " " + time);
         } else {
             EXPECT_EQ(h.terminal->variable(uint16_t(timeVar)), time);
             EXPECT_EQ(h.terminal->variable(uint16_t(dateVar)), date);
         }
     }},
    {"V_DELAY",
     [](Host& h, const Values& v, const std::string& record) {
         h.run(record);
         // The count keeps its low 16 bits.
         uint16_t units = uint16_t(Number(v, "units"));
         // The largest count the field holds, 99999, therefore arrives as 99999 - 65536 = 34463.
         EXPECT_TRUE(h.called("HostDelay units=" + std::to_string(units) + " "));
     }},
    {"WAIT_UV",
     [](Host& h, const Values& v, const std::string& record) {
         int var = Number(v, "var"), timeout = Number(v, "timeout");
         h.terminal->resetVariable(uint16_t(var));
         // Measured on the terminal's simulated clock. A timeout of 20 must take from 20000 to
         // 22000 ms; the 2 seconds above it are leeway.
         uint64_t start = h.terminal->nowMs();
         EXPECT_EQ(h.run(record), 0) << "timed out";
         EXPECT_TRUE(h.called("HostGetVariable var=" + std::to_string(var & 0xFF) + " "));
         uint64_t waited = h.terminal->nowMs() - start;
         EXPECT_GE(waited, uint64_t(timeout) * 1000);
         EXPECT_LE(waited, uint64_t(timeout + 2) * 1000);
     }},
    {"READ C",
     [](Host& h, const Values& v, const std::string& record) {
         // This read goes through the low byte of the variable number, so the check uses the same
         // byte to prepare and to look for it.
         int var = Number(v, "var") & 0xFF;
         h.terminal->setVariable(uint16_t(var), "");
         // Queued before the run, since the record waits for input and would otherwise sit until
         // its timeout.
         h.terminal->pushKey(HOST_KEY_ENTER);
         h.run(record);
         EXPECT_TRUE(h.called("HostGetVariable var=" + std::to_string(var) + " "));
         // Rows and columns count from 1 in the record and from 0 in the host call: row 2, column
         // 33 is logged as row=1 col=32.
         EXPECT_TRUE(h.called("HostWriteText row=" + std::to_string(Number(v, "row") - 1) +
                              " col=" + std::to_string(Number(v, "column") - 1) + " "));
     }},
    {"CHKUNIQ",
     [](Host& h, const Values& v, const std::string& record) {
         // Kept across calls, so that each run of this check gets a value no earlier run used. A
         // repeated value could be found in a list already and spoil the expected 1.
         static int serial = 0;
         int list = Number(v, "list");
         const CommandLayout& chk = *FindCommand("CHKUNIQ");
         std::string value = "VALUE-" + std::to_string(++serial);
         h.terminal->setVariable(90, value);
         // Asks whether the value is new in list l, through a V record on variable 90. Asking also
         // stores the value: 1 means it was new, and the same question then gives 0.
         auto check = [&](int l) {
             return h.run(
                 LayRecord(chk, {{"option", "V"}, {"var", "90"}, {"list", std::to_string(l)}}));
         };
         if (v.at("option") == "V") {
             h.terminal->setVariable(uint16_t(Number(v, "var")), value);
             EXPECT_EQ(h.run(record), 1) << "new in the list";
             EXPECT_TRUE(h.called(VariableRead(Number(v, "var"))));
             EXPECT_EQ(check(list), 0) << "remembered in the list";
             // The lists are 1 and 2, so 3 - list names the other one.
             EXPECT_EQ(check(3 - list), 1) << "not in the other list";
         } else {
             // The first question puts the value in the list. Only if the record under test
             // empties it can the same question give 1 again.
             EXPECT_EQ(check(list), 1);
             EXPECT_EQ(h.run(record), 0);
             EXPECT_EQ(check(list), 1) << "the list was emptied";
         }
     }},
    {"VERIFY-",
     [](Host& h, const Values& v, const std::string& record) {
         h.terminal->setVariable(uint16_t(Number(v, "var")), "4711");
         h.run(record);
         EXPECT_TRUE(h.called(VariableRead(Number(v, "var"))));
         // Ends at the closing quote, which already bounds the number, so no blank is needed here.
         EXPECT_TRUE(h.called("HostValidateNumber file=\"" + v.at("file") + "\" number=\"4711\""));
     }},
    {"DICOUNT",
     [](Host& h, const Values& v, const std::string& record) {
         int counter = Number(v, "counter");
         // Starting from 5 makes the four options tell apart: 5 after S, 6 after I, 4 after D and
         // 0 after R.
         h.terminal->setCounter(counter, 5);
         const std::map<std::string, uint32_t> after = {{"S", 5}, {"I", 6}, {"D", 4}, {"R", 0}};
         // Just the S option has a var field; asking for it under another option would throw.
         if (v.at("option") == "S") h.terminal->resetVariable(uint16_t(Number(v, "var")));
         h.run(record);
         EXPECT_EQ(h.terminal->counter(counter), after.at(v.at("option")));
         if (v.at("option") == "S") {
             EXPECT_EQ(h.terminal->variable(uint16_t(Number(v, "var"))), "5");
         }
     }},
    {"DI_RATE",
     [](Host& h, const Values& v, const std::string& record) {
         // The command works in two steps: P takes the interval from a variable and S measures a
         // counter over it. Whichever option is under test, the other is run with it, P before S,
         // so that the delay can be seen.
         const CommandLayout& rate = *FindCommand("DI_RATE");
         // Between 1 and 50, derived from the variable's number: variable 3 gives 4.
         std::string interval = std::to_string(Number(v, "var") % 50 + 1);
         if (v.at("option") == "P") {
             h.terminal->setVariable(uint16_t(Number(v, "var")), interval);
             h.run(record);
             EXPECT_TRUE(h.called(VariableRead(Number(v, "var"))));
             h.run(LayRecord(rate, {{"option", "S"}, {"counter", "1"}, {"var", "91"}}));
         } else {
             h.terminal->setVariable(92, interval);
             h.run(LayRecord(rate, {{"option", "P"}, {"var", "92"}}));
             h.terminal->resetVariable(uint16_t(Number(v, "var") & 0xFF));
             h.run(record);
             EXPECT_TRUE(h.called("HostReadCounter counter=" + v.at("counter") + " "));
             // Nothing steps the counter during the delay, so the measured change is 0.
             EXPECT_EQ(h.terminal->variable(uint16_t(Number(v, "var") & 0xFF)), "0");
         }
         EXPECT_TRUE(h.called("HostDelay units=" + interval + " "));
     }},
    {"POPUPWN",
     [](Host& h, const Values& v, const std::string& record) {
         const CommandLayout& popup = *FindCommand("POPUPWN");
         h.terminal->pushKey(HOST_KEY_ENTER);
         h.run("15NOSUCH  COMMAND");  // an error box puts text on row 0
         const std::string shown = h.terminal->displayRow(0);
         // C clears row 0 after reading it and R brings it back, so they are tested as a pair: the
         // record under test takes its own half and a helper record the other. Either way row 0
         // must end as it was before.
         if (v.at("option") == "C") {
             h.run(record);
             EXPECT_TRUE(h.called("HostReadScreen row=0 "));
             EXPECT_EQ(h.terminal->displayRow(0), std::string(40, ' '));
             h.run(LayRecord(popup, {{"option", "R"}}));
         } else {
             h.run(LayRecord(popup, {{"option", "C"}}));
             h.run(record);
         }
         EXPECT_EQ(h.terminal->displayRow(0), shown);
     }},
    {"PRINT",
     [](Host& h, const Values& v, const std::string& record) {
         h.terminal->setVariable(uint16_t(Number(v, "var")), "LABEL");
         h.run(record);
         EXPECT_EQ(h.printed(), "LABEL");
     }},
};

/// Values for the fields ///

Values ToMap(const FieldValues& values) {
    return Values(values.begin(), values.end());
}

// Ranges that keep a random record's run short and observable.
struct Range {
    const char* command;
    const char* field;
    // Both ends are included.
    int lo, hi;
};
// READ C's limits keep the field on the row: column 21 with width 20 ends at column 40. The
// variables up to 255 fit the one byte that WAIT_UV and READ C use, and the low timeouts for
// WAIT_UV keep the wait short.
const Range kRanges[] = {
    {"READ S", "char", 1, 80},   {"READ S", "length", 1, 999},  {"READ S", "timeout", 1, 999},
    {"INTMATH", "left", 2, 999}, {"INTMATH", "right", 2, 999},  {"V_DELAY", "units", 0, 9999},
    {"WAIT_UV", "var", 0, 255},  {"WAIT_UV", "timeout", 0, 20}, {"READ C", "width", 1, 20},
    {"READ C", "row", 1, 2},     {"READ C", "column", 1, 21},   {"READ C", "var", 0, 255},
};

// The order of the tests matters: counters and trailing names come first, then fixed choices, then
// the ranges above, and only a field that none of them covers gets any number its width can hold.
std::string RandomValue(std::mt19937& rng, const CommandLayout& command, const FieldLayout& field) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    if (std::string(field.name) == "counter") {
        // Valid counters are 0 to 7 and 100 to 107, so 8 to 15 are moved up by 92.
        int n = pick(0, 15);
        return std::to_string(n < 8 ? n : n + 92);
    }
    if (field.kind == FieldKind::Trailing) {
        std::string name;
        for (int i = pick(1, field.width); i > 0; --i)
            name += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[pick(0, 35)];
        return name;
    }
    // A field that may stand anywhere and has a width takes a number of its own, so its choices
    // are passed over.
    bool valued = field.column == kAnywhere && field.width > 0;
    if (!field.choices.empty() && !valued) {
        const FieldChoice& c = field.choices.first[pick(0, field.choices.count - 1)];
        // A choice may stand for a value other than its text; the value is what a record is laid
        // out from.
        return c.value != nullptr ? c.value : c.text;
    }
    for (const Range& r : kRanges)
        if (command.name == std::string(r.command) && field.name == std::string(r.field)) {
            int n = pick(r.lo, r.hi);
            if (std::string(field.name) == "char" && (n == 'Q' || n == 'Z')) ++n;
            return std::to_string(n);
        }
    // Ten to the power of the width, so a width of 3 draws from 0 to 999. Valued fields use three
    // digits whatever their width.
    int most = 1;
    for (int i = 0; i < (valued ? 3 : field.width); ++i)
        most *= 10;
    return std::to_string(pick(0, most - 1));
}

// Random valid values: the option first, then every field it has.
FieldValues RandomValues(std::mt19937& rng, const CommandLayout& command) {
    // The option is drawn before the rest because it decides which fields apply. A command without
    // an option field keeps option 0.
    FieldValues values;
    char option = 0;
    if (command.optionField != nullptr) {
        values.emplace_back(command.optionField,
                            RandomValue(rng, command, *FindField(command, command.optionField, 0)));
        option = values.back().second[0];
    }
    // The option field itself is skipped here, having been added above; otherwise it would appear
    // twice, perhaps with two letters.
    for (const FieldLayout& field : command.fields)
        if (FieldApplies(field, option) &&
            (command.optionField == nullptr || field.name != std::string(command.optionField)))
            values.emplace_back(field.name, RandomValue(rng, command, field));
    return values;
}

void RunValid(const CommandLayout& command, const FieldValues& values) {
    std::string record = LayRecord(command, values);
    SCOPED_TRACE(record);
    // A new terminal for each record, so that variables, keys and the display of one case cannot
    // reach the next.
    Host host;
    // Throws for a command that has no entry in kChecks, so a command added to the table needs a
    // check here as well.
    kChecks.at(command.name)(host, ToMap(values), record);
    // Looked at after the check, so it also covers the helper records that some checks run.
    EXPECT_EQ(host.shownCode(), "");
    EXPECT_EQ(host.starved(), 0);
}

/// Valid records ///

// Every command's example values (those of the reference), per option, and
// values at the edges of the variable routes and the field widths.
std::vector<std::pair<const CommandLayout*, FieldValues>> ValidCases() {
    std::vector<std::pair<const CommandLayout*, FieldValues>> cases;
    for (const CommandLayout& command : CommandLayouts())
        for (char option : OptionLetters(command))
            cases.emplace_back(&command, OptionExampleValues(command, option));
    // Adds one hand-picked case. The command is held as a pointer into the layout table, not
    // copied.
    auto add = [&](const char* name, FieldValues values) {
        cases.emplace_back(FindCommand(name), values);
    };
    // Variables 3 and 4 lie on either side of the switch from HostGetVariable to
    // HostGetVariableEx.
    add("COMPARE", {{"left", "3"}, {"relation", "NE"}, {"right", "4"}, {"action", "C"}});
    add("CMP_INT", {{"left", "999"}, {"relation", "LE"}, {"right", "0"}, {"action", "A"}});
    add("SEND", {{"port", "2"}, {"var", "999"}});
    add("READ S", {{"port", "2"}, {"var", "3"}, {"timeout", "1"}, {"char", "10"}, {"length", "1"}});
    // One variable for both values, the case where date and time must be joined.
    add("TM_DATE", {{"hours", "12"}, {"timevar", "4"}, {"order", "AMER"}, {"datevar", "4"}});
    add("V_DELAY", {{"units", "99999"}});
    // Width 8 from column 33 fills the row exactly up to column 40.
    add("READ C", {{"type", "TIME"},
                   {"width", "8"},
                   {"mode", "KS"},
                   {"row", "2"},
                   {"column", "33"},
                   {"timeout", "999"},
                   {"var", "255"}});
    add("VERIFY-", {{"var", "4"}, {"file", "ABCDEFGHIJKLMNOPQRS"}});
    add("DICOUNT", {{"option", "I"}, {"counter", "107"}});
    add("DI_RATE", {{"option", "S"}, {"counter", "100"}, {"var", "3"}});
    // 7 data bits, because with 8 the odd parity would not reach the host.
    add("SET", {{"port", "2"},
                {"baud", "19200"},
                {"parity", "odd"},
                {"stop", "2"},
                {"data", "7"},
                {"purge", "yes"}});
    return cases;
}

TEST(LayoutOnModule, ExampleAndEdgeRecordsReachTheHost) {
    for (const auto& [command, values] : ValidCases())
        RunValid(*command, values);
}

TEST(LayoutOnModule, RandomRecordsReachTheHost) {
    // A fixed seed makes a failure repeatable. The one generator serves all commands in turn, so a
    // new command in the table changes the values of those after it.
    std::mt19937 rng(20261224);
    for (const CommandLayout& command : CommandLayouts())
        for (int i = 0; i < 20; ++i)
            RunValid(command, RandomValues(rng, command));
}

TEST(LayoutOnModule, TimeOutsInTheRecordAreWaited) {
    struct Case {
        const char* command;
        FieldValues values;
        uint16_t result;
    };
    // No key and no serial data is queued, so the records can end only by their 3-second timeout.
    // READ S reports that as 1 and READ C as 2.
    const Case cases[] = {
        {"READ S", {{"port", "1"}, {"var", "60"}, {"timeout", "3"}}, 1},
        {"READ C",
         {{"type", "INTE"},
          {"width", "4"},
          {"row", "1"},
          {"column", "1"},
          {"timeout", "3"},
          {"var", "61"}},
         2},
    };
    for (const Case& c : cases) {
        std::string record = LayRecord(*FindCommand(c.command), c.values);
        SCOPED_TRACE(record);
        Host host;
        EXPECT_EQ(host.run(record), c.result);
        // Simulated time, counted from the start of the new terminal: at least the full 3 seconds,
        // with less than 2 seconds on top.
        EXPECT_GE(host.terminal->nowMs(), 3000u);
        EXPECT_LT(host.terminal->nowMs(), 5000u);
        EXPECT_EQ(host.starved(), 0);
    }
}

}  // namespace
}  // namespace termsim
