// The table itself: every command's record as the module reads it.
#include "lang/layout.h"

namespace termsim {
namespace {

using K = FieldKind;
using F = FaultKind;

// clang-format off

/// Shared texts ///

constexpr FieldChoice kPorts[] = {
    {"SERIAL_1", "1", "serial port 1"},
    {"SERIAL_2", "2", "serial port 2"},
};
// Shared by SEND, READ S and PRINT. The value is null because a number follows the keyword:
// KeywordText takes the text of the first entry and adds the padded digits.
constexpr FieldChoice kVarKeyword[] = {{"VAR", nullptr, "three digits one separator after it"}};
// Shared by SET, SEND and READ S, so a change of this code changes all three. A Missing fault
// needs no value, as the keyword is simply left out.
constexpr FieldFault kPortFaults[] = {{F::Missing, nullptr, "S1"}};

/// SET ///

constexpr FieldChoice kBauds[] = {
    {"BAUD_110", "110", ""},   {"BAUD_150", "150", ""},   {"BAUD_300", "300", ""},
    {"BAUD_1200", "1200", ""}, {"BAUD_2400", "2400", ""}, {"BAUD_4800", "4800", ""},
    {"BAUD_9600", "9600", ""}, {"BAUD_19200", "19200", ""},
};
// The short forms are compared without regard to case, so parity=NONE and parity=parity_none both
// lay PARITY_NONE.
constexpr FieldChoice kParities[] = {
    {"PARITY_NONE", "none", ""}, {"PARITY_EVEN", "even", ""}, {"PARITY_ODD", "odd", ""},
};
constexpr FieldChoice kStopBits[] = {{"STOP_BITS_1", "1", ""}, {"STOP_BITS_2", "2", ""}};
// The short values look like numbers but are matched as texts, since the field's width is 0: "8"
// is found here, "08" is refused.
constexpr FieldChoice kDataBits[] = {
    {"DATA_BITS_6", "6", ""}, {"DATA_BITS_7", "7", ""}, {"DATA_BITS_8", "8", "parity none"},
};
// A switch with one choice: purge=yes lays PURGE, and leaving the field out is the way to say no,
// because KeywordText refuses purge=no.
constexpr FieldChoice kPurge[] = {{"PURGE", "yes", "apply even when the port is set so"}};

// LayRecord names the keywords in this order, whatever the order of the pairs. All the examples
// together give SET SERIAL_1 BAUD_9600 PARITY_NONE STOP_BITS_1 DATA_BITS_8 PURGE, a length of 64.
constexpr FieldLayout kSetFields[] = {
    {"port", kAnywhere, 0, K::Keyword, "the port to configure", ItemsOf(kPorts), nullptr,
     ItemsOf(kPortFaults), "1", nullptr},
    {"baud", kAnywhere, 0, K::Keyword, "baud rate", ItemsOf(kBauds), nullptr, {}, "9600",
     "absent: kept, 9600 on a port never set"},
    {"parity", kAnywhere, 0, K::Keyword, "parity", ItemsOf(kParities), nullptr, {}, "none",
     "absent: kept, none on a port never set"},
    {"stop", kAnywhere, 0, K::Keyword, "stop bits", ItemsOf(kStopBits), nullptr, {}, "1",
     "absent: kept, 1 on a port never set"},
    {"data", kAnywhere, 0, K::Keyword, "data bits", ItemsOf(kDataBits), nullptr, {}, "8",
     "absent: 8 on a port never set with parity none, otherwise 7"},
    {"purge", kAnywhere, 0, K::Keyword, "apply the settings even when they are in force",
     ItemsOf(kPurge), nullptr, {}, "yes", nullptr},
};

/// SEND ///

constexpr FieldFault kSendVarFaults[] = {{F::Missing, nullptr, "S3"}, {F::Unreadable, nullptr, "S2"}};
// The 3 of var counts the digits after the keyword, not columns, and port's 0 marks a keyword that
// stands alone. The examples give "21SEND SERIAL_1 VAR 005".
constexpr FieldLayout kSendFields[] = {
    {"port", kAnywhere, 0, K::Keyword, "the port to send on", ItemsOf(kPorts), nullptr,
     ItemsOf(kPortFaults), "1", nullptr},
    {"var", kAnywhere, 3, K::Keyword, "variable whose text is sent, \\XHH escapes decoded",
     ItemsOf(kVarKeyword), nullptr, ItemsOf(kSendVarFaults), "5", nullptr},
};

/// READ S ///

constexpr FieldFault kReadSVarFaults[] = {
    {F::Missing, nullptr, "S3"}, {F::WriteFailed, nullptr, "S2"}, {F::WriteRefused, nullptr, "S5"},
};
constexpr FieldChoice kTimeoutKeyword[] = {{"TIMEOUT", nullptr, "three digits one separator after it"}};
constexpr FieldChoice kCharKeyword[] = {{"CHAR", nullptr, "three digits one separator after it"}};
constexpr FieldChoice kLengthKeyword[] = {{"LENGTH", nullptr, "three digits one separator after it"}};
// The last number of timeout, char and length is bits; port and var leave it at 0. Among
// three-digit numbers only char's 8 bits change anything: 269 leaves 13. The examples lay a record
// of length 55, with TIMEOUT 010, CHAR 013 and LENGTH 100 after the variable.
constexpr FieldLayout kReadSFields[] = {
    {"port", kAnywhere, 0, K::Keyword, "the port to read", ItemsOf(kPorts), nullptr,
     ItemsOf(kPortFaults), "1", nullptr},
    {"var", kAnywhere, 3, K::Keyword, "variable each character is appended to",
     ItemsOf(kVarKeyword), nullptr, ItemsOf(kReadSVarFaults), "6", nullptr},
    {"timeout", kAnywhere, 3, K::Keyword, "seconds of silence that end the reception; 0: none",
     ItemsOf(kTimeoutKeyword), nullptr, {}, "10", "absent: 10", 32},
    {"char", kAnywhere, 3, K::Keyword, "character code that ends the reception, kept",
     ItemsOf(kCharKeyword), nullptr, {}, "13", "absent: 0", 8},
    {"length", kAnywhere, 3, K::Keyword, "most characters received", ItemsOf(kLengthKeyword),
     nullptr, {}, "100", "absent: 100", 16},
};

/// PRINT ///

constexpr FieldFault kPrintVarFaults[] = {{F::Missing, nullptr, "P1"}, {F::Unreadable, nullptr, "P2"}};
// Text and short value differ here, so complain=yes and complain=COMPLAIN both lay the keyword
// COMPLAIN.
constexpr FieldChoice kComplain[] = {{"COMPLAIN", "yes", "report printer faults and retry"}};
constexpr FieldLayout kPrintFields[] = {
    {"var", kAnywhere, 3, K::Keyword, "variable whose text is printed", ItemsOf(kVarKeyword),
     nullptr, ItemsOf(kPrintVarFaults), "7", nullptr},
    {"complain", kAnywhere, 0, K::Keyword, "show printer faults and offer the text again",
     ItemsOf(kComplain), nullptr, {}, "yes", "absent: faults pass in silence"},
};

/// COMPARE, CMP_INT ///

constexpr FieldChoice kRelations[] = {
    {"EQ", "EQ", "equal (E alone decides)"}, {"NE", "NE", "not equal (N alone decides)"},
    {"GE", "GE", "greater or equal"},        {"GT", "GT", "greater"},
    {"LE", "LE", "less or equal"},           {"LT", "LT", "less"},
};
// Text and value are the same because the letter itself stands in the record. These entries
// describe the field; FixedText does not test a value against them.
constexpr FieldChoice kActions[] = {
    {"S", "S", "1 when the relation holds, else 0"}, {"N", "N", "0 when it holds, else 1"},
    {"A", "A", "2 when it holds, else 0"},           {"C", "C", "0 when it holds, else 2"},
};
// Used by COMPARE, CMP_INT and INTMATH alike. Unreadable carries no value, since the fault lies in
// what the host does with the variable and not in the record's text.
constexpr FieldFault kLeftFaults[] = {{F::Unreadable, nullptr, "C2"}};
constexpr FieldFault kRightFaults[] = {{F::Unreadable, nullptr, "C3"}};
// The value fills both columns and has neither E nor N in it, the letters that decide alone
// according to kRelations.
constexpr FieldFault kRelationFaults[] = {{F::Value, "XX", "C5"}};
constexpr FieldFault kActionFaults[] = {{F::Value, "X", "C4"}};
// Shared by COMPARE and CMP_INT, whose names are both seven characters long. The fields end at
// columns 15, 19, 25 and 33, and the columns between them stay blank in a laid-out record, so its
// length is 31 with every field given.
constexpr FieldLayout kCompareFields[] = {
    {"left", 12, 3, K::Digits, "variable of the left operand", {}, nullptr, ItemsOf(kLeftFaults),
     "10", nullptr},
    {"relation", 17, 2, K::Word, "relation of left to right", ItemsOf(kRelations), nullptr,
     ItemsOf(kRelationFaults), "GT", nullptr},
    {"right", 22, 3, K::Digits, "variable of the right operand", {}, nullptr,
     ItemsOf(kRightFaults), "11", nullptr},
    {"action", 32, 1, K::Letter, "which result the relation gives", ItemsOf(kActions), nullptr,
     ItemsOf(kActionFaults), "S", nullptr},
};
// A length of 31 means 33 characters with the length digits, columns 0 to 32, so the shortest
// record just holds the action letter.
constexpr LengthRule kCompareLengths[] = {{nullptr, 31, kNoMaximum, "C1"}};
// One less than for COMPARE, though the fields are the same: the shortest record ends at column
// 31, before the action. FieldsPastSmallestLength therefore lists action for CMP_INT and not for
// COMPARE.
constexpr LengthRule kCmpIntLengths[] = {{nullptr, 30, kNoMaximum, "C1"}};

/// INTMATH ///

constexpr FieldChoice kOperators[] = {
    {"+", "+", "sum"}, {"-", "-", "difference"}, {"*", "*", "product"},
    {"/", "/", "quotient; a zero divisor shows C5"},
};
constexpr FieldFault kOperatorFaults[] = {{F::Value, "x", "C5"}};
// The operand faults are those of the comparisons, so C2 and C3 mean the left and right variable
// here too. C5 stands for the operator.
constexpr FieldLayout kIntMathFields[] = {
    {"left", 12, 3, K::Digits, "variable of the first operand", {}, nullptr,
     ItemsOf(kLeftFaults), "10", nullptr},
    {"operator", 17, 1, K::Letter, "operation; the result is appended to variable 1",
     ItemsOf(kOperators), nullptr, ItemsOf(kOperatorFaults), "*", nullptr},
    {"right", 21, 3, K::Digits, "variable of the second operand", {}, nullptr,
     ItemsOf(kRightFaults), "11", nullptr},
};
// The shortest record is 24 characters and ends with the last digit of right, at column 23.
constexpr LengthRule kIntMathLengths[] = {{nullptr, 22, kNoMaximum, "C1"}};

/// TM_DATE ///

constexpr FieldChoice kHourForms[] = {{"12", "12", "12-hour clock"}, {"24", "24", "24-hour clock"}};
constexpr FieldChoice kDateOrders[] = {
    {"AMER", "AMER", "month first, MM/DD/YY"}, {"EURO", "EURO", "day first, DD.MM.YY"},
};
constexpr FieldFault kHourFaults[] = {{F::Value, "13", "E4"}};
// The blank fills the fourth column of the field; FixedText would pad "ISO" to the same text.
constexpr FieldFault kOrderFaults[] = {{F::Value, "ISO ", "E5"}};
// Serves both timevar and datevar, so the code alone does not tell which of the two variables
// could not be written.
constexpr FieldFault kStampFaults[] = {{F::WriteFailed, nullptr, "E2"}, {F::WriteRefused, nullptr, "M2"}};
// The field hours has a fixed set of texts but is of kind Digits, so a value of one digit is
// padded with a zero: "9" is laid as "09".
constexpr FieldLayout kTmDateFields[] = {
    {"hours", 10, 2, K::Digits, "hour form", ItemsOf(kHourForms), nullptr, ItemsOf(kHourFaults),
     "24", nullptr},
    {"timevar", 18, 3, K::Digits, "variable the time is appended to", {}, nullptr,
     ItemsOf(kStampFaults), "20", nullptr},
    {"order", 23, 4, K::Word, "date order", ItemsOf(kDateOrders), nullptr, ItemsOf(kOrderFaults),
     "EURO", nullptr},
    {"datevar", 35, 3, K::Digits, "variable the date is appended to", {}, nullptr,
     ItemsOf(kStampFaults), "21", "the same as timevar: date, a blank, time"},
};
// The shortest record has 39 characters, while datevar ends at column 38. LayRecord therefore adds
// one blank after the examples to reach length 37.
constexpr LengthRule kTmDateLengths[] = {{nullptr, 37, kNoMaximum, "E1"}};

/// V_DELAY, WAIT_UV ///

constexpr FieldLayout kVDelayFields[] = {
    {"units", 10, 5, K::Signed, "delay units to pause, to the record's end", {}, nullptr, {},
     "100", nullptr, 16},
};
// The only rule without a minimum, so LayRecord pads nothing at the end. The maximum is the
// field's end less the two length digits: 10 + 5 - 2 = 13. units=100 is laid as two blanks and
// 100, which just reaches it.
constexpr LengthRule kVDelayLengths[] = {{nullptr, kNoMinimum, 13, "V1"}};

constexpr FieldFault kWaitVarFaults[] = {{F::Unreadable, nullptr, "W3"}};
// The 8 at the end of var is bits: 268 leaves 12, the same variable as the example. The timeout
// has no such limit and keeps the default 0.
constexpr FieldLayout kWaitUvFields[] = {
    {"var", 14, 3, K::Digits, "variable waited for until it holds text (low byte)", {}, nullptr,
     ItemsOf(kWaitVarFaults), "12", nullptr, 8},
    {"timeout", 22, 3, K::Digits, "seconds to wait", {}, nullptr, {}, "5", nullptr},
};
// The shortest record ends at column 23, but timeout covers 22 to 24, so its third digit may be
// absent. FieldsPastSmallestLength reports it; a record laid with timeout has length 23.
constexpr LengthRule kWaitUvLengths[] = {{nullptr, 22, kNoMaximum, "W2"}};

/// READ C ///

constexpr FieldChoice kEntryTypes[] = {
    {"REAL", "REAL", "number with sign and decimals"}, {"INTE", "INTE", "whole number"},
    {"AMER", "AMER", "date MM-DD-YYYY"},              {"EURO", "EURO", "date DD-MM-YYYY"},
    {"TIME", "TIME", "time HH:MM:SS"},
};
constexpr FieldChoice kEntryModes[] = {
    {"KS", "KS", "free text"},   {"KY", "KY", "free text"},     {"NK", "NK", "numeric"},
    {"NS", "NS", "numeric"},     {"SR", "SR", "scanner only"},
};
constexpr FieldFault kReadCVarFaults[] = {{F::Unreadable, nullptr, "R3"}};
// The width is Signed and so right-aligned with a blank, "6" becoming " 6", while row and column
// are Digits and become "01". The first field starts at column 9, right after the head's name
// field, although READ C itself ends at column 7. With 8 bits, var 299 leaves 43.
constexpr FieldLayout kReadCFields[] = {
    {"type", 9, 4, K::Word, "entry type", ItemsOf(kEntryTypes), nullptr, {}, "INTE",
     "anything else: no type, the mode decides"},
    {"width", 16, 2, K::Signed, "positions of the input field", {}, nullptr, {}, "6", nullptr},
    {"mode", 24, 2, K::Word, "entry mode unless the type is a date or time", ItemsOf(kEntryModes),
     nullptr, {}, "NK", "anything else: free text"},
    {"row", 30, 2, K::Digits, "display row of the field, from 1", {}, nullptr, {}, "1", nullptr},
    {"column", 34, 2, K::Digits, "display column of the field, from 1", {}, nullptr, {}, "1",
     nullptr},
    {"timeout", 42, 3, K::Digits, "seconds without input that abandon the entry; 0: none", {},
     nullptr, {}, "0", nullptr},
    {"var", 50, 3, K::Digits, "variable edited and stored (low byte)", {}, nullptr,
     ItemsOf(kReadCVarFaults), "43", nullptr, 8},
};
// The 51 brings the shortest record to 53 characters, exactly the end of var at columns 50 to 52.
constexpr LengthRule kReadCLengths[] = {{nullptr, 51, kNoMaximum, "R2"}};

/// CHKUNIQ ///

constexpr FieldChoice kChkuniqOptions[] = {
    {"V", "V", "check a value, remember it when new"}, {"R", "R", "empty a list"},
};
constexpr FieldChoice kLists[] = {{"1", "1", "list 1"}, {"2", "2", "list 2"}};
constexpr FieldFault kChkuniqVarFaults[] = {{F::Unreadable, nullptr, "U3"}};
constexpr FieldFault kListFaults[] = {{F::Value, "3", "U4"}};
// Two fields share the name list and differ in option and column, so a search by name needs the
// option letter to pick the right one. Their order matters for option 0, where FindField returns
// the first, at column 26.
constexpr FieldLayout kChkuniqFields[] = {
    {"option", 10, 1, K::Letter, "what to do", ItemsOf(kChkuniqOptions), nullptr, {}, "V",
     "any other letter: nothing, result 0"},
    {"var", 14, 3, K::Digits, "variable whose text is checked", {}, "V",
     ItemsOf(kChkuniqVarFaults), "30", nullptr},
    {"list", 26, 1, K::Digits, "list checked", ItemsOf(kLists), "V", ItemsOf(kListFaults), "1",
     nullptr},
    {"list", 23, 1, K::Digits, "list emptied", ItemsOf(kLists), "R", ItemsOf(kListFaults), "1",
     nullptr},
};
// The rules exclude each other, and a letter other than V or R has no minimum. With V the shortest
// record ends at column 25, one before its list; with R it ends at column 23, on its list.
constexpr LengthRule kChkuniqLengths[] = {
    {"V", 24, kNoMaximum, "U2"},
    {"R", 22, kNoMaximum, "U5"},
};

/// VERIFY- ///

constexpr FieldFault kVerifyVarFaults[] = {{F::Unreadable, nullptr, "R3"}};
// The 19 is the most characters the file name may have, not a padded width, so a record ends with
// the name. The example ITEMS ends it at 32 characters, length 30.
constexpr FieldLayout kVerifyFields[] = {
    {"var", 14, 3, K::Digits, "variable holding the number to check", {}, nullptr,
     ItemsOf(kVerifyVarFaults), "42", nullptr},
    {"file", 27, 19, K::Trailing, "validation file name, to the record's end", {}, nullptr, {},
     "ITEMS", nullptr},
};
// Both bounds follow from the file field: 25 + 2 is its first column, so the name may be empty,
// and 44 + 2 is 27 + 19, a name of full size.
constexpr LengthRule kVerifyLengths[] = {{nullptr, 25, 44, "R2"}};

/// DICOUNT, DI_RATE ///

constexpr FieldChoice kDicountOptions[] = {
    {"S", "S", "store the count in a variable"}, {"I", "I", "count up"},
    {"D", "D", "count down, not below 0"},       {"R", "R", "reset to 0"},
};
constexpr FieldFault kDicountOptionFaults[] = {{F::Value, "X", "D5"}};
// The value has three digits so that it fills the field, and 8 lies just outside the accepted
// range 0-7.
constexpr FieldFault kDicountCounterFaults[] = {{F::Value, "008", "D2"}};
constexpr FieldFault kDicountVarFaults[] = {{F::WriteFailed, nullptr, "D4"}, {F::WriteRefused, nullptr, "M2"}};
// The 0 after counter's null note is bits, written out only because accepts comes after it. var
// belongs to S alone, so LayRecord refuses it with I, D or R.
constexpr FieldLayout kDicountFields[] = {
    {"option", 10, 1, K::Letter, "operation", ItemsOf(kDicountOptions), nullptr,
     ItemsOf(kDicountOptionFaults), "S", nullptr},
    {"counter", 20, 3, K::Digits, "counter, 0-7 or 100-107", {}, nullptr,
     ItemsOf(kDicountCounterFaults), "3", nullptr, 0, "0-7 100-107"},
    {"var", 32, 3, K::Digits, "variable the count is appended to", {}, "S",
     ItemsOf(kDicountVarFaults), "40", nullptr},
};
// S has to pass both rules, in this order: length 20 shows D1, length 25 shows D3. For I, D and R
// only the first applies, and 21 just covers the counter at columns 20 to 22.
constexpr LengthRule kDicountLengths[] = {
    {nullptr, 21, kNoMaximum, "D1"},
    {"S", 33, kNoMaximum, "D3"},
};

constexpr FieldChoice kRateOptions[] = {
    {"S", "S", "sample the counter's increase over the interval"},
    {"P", "P", "set the interval from a variable"},
};
constexpr FieldFault kRateOptionFaults[] = {{F::Value, "X", "DE"}};
constexpr FieldFault kRateCounterFaults[] = {{F::Value, "008", "DB"}};
// These belong to S, which writes the variable; kRateReadFaults belongs to P, which reads it.
constexpr FieldFault kRateWriteFaults[] = {{F::WriteFailed, nullptr, "DC"}, {F::WriteRefused, nullptr, "M2"}};
constexpr FieldFault kRateReadFaults[] = {{F::Unreadable, nullptr, "DD"}};
// Both var fields cover columns 31 to 33, but they differ in faults and in bits: S uses the low
// byte, P the whole number. counter is for S only, so under P its columns 19 to 21 belong to no
// field.
constexpr FieldLayout kDiRateFields[] = {
    {"option", 10, 1, K::Letter, "operation", ItemsOf(kRateOptions), nullptr,
     ItemsOf(kRateOptionFaults), "S", nullptr},
    {"counter", 19, 3, K::Digits, "counter, 0-7 or 100-107", {}, "S", ItemsOf(kRateCounterFaults),
     "2", nullptr, 0, "0-7 100-107"},
    {"var", 31, 3, K::Digits, "variable the increase is appended to (low byte)", {}, "S",
     ItemsOf(kRateWriteFaults), "41", nullptr, 8},
    {"var", 31, 3, K::Digits, "variable holding the interval in delay units", {}, "P",
     ItemsOf(kRateReadFaults), "41", nullptr},
};
// One rule for both options. The shortest record has 35 characters and var ends at column 34, so
// LayRecord adds one blank at the end.
constexpr LengthRule kDiRateLengths[] = {{nullptr, 33, kNoMaximum, "DA"}};

/// POPUPWN ///

constexpr FieldChoice kPopupOptions[] = {
    {"C", "C", "save the display and clear it"}, {"R", "R", "restore the saved display"},
};
constexpr FieldLayout kPopupFields[] = {
    {"option", 10, 1, K::Letter, "what to do", ItemsOf(kPopupOptions), nullptr, {}, "C",
     "any other letter: nothing"},
};
// The shortest record is 10 characters, columns 0 to 9, and so lacks the option letter at column
// 10. One laid with an option has length 9.
constexpr LengthRule kPopupLengths[] = {{nullptr, 8, kNoMaximum, "P2"}};

/// The commands, in the order of the reference ///

constexpr CommandLayout kCommands[] = {
    {"SET", "configures a serial port", {}, ItemsOf(kSetFields), nullptr, nullptr},
    {"SEND", "sends a variable's text on a serial port", {}, ItemsOf(kSendFields), nullptr,
     nullptr},
    {"READ S", "receives characters from a serial port into a variable", {},
     ItemsOf(kReadSFields), nullptr, "1: time-out or the cancel key"},
    {"COMPARE", "compares two variables as texts", ItemsOf(kCompareLengths),
     ItemsOf(kCompareFields), nullptr, "1 or 2 as the action letter says"},
    {"CMP_INT", "compares two variables as integers", ItemsOf(kCmpIntLengths),
     ItemsOf(kCompareFields), nullptr, "1 or 2 as the action letter says"},
    {"INTMATH", "integer arithmetic on two variables into variable 1", ItemsOf(kIntMathLengths),
     ItemsOf(kIntMathFields), nullptr, nullptr},
    {"TM_DATE", "stores the date and the time in variables", ItemsOf(kTmDateLengths),
     ItemsOf(kTmDateFields), nullptr, nullptr},
    {"V_DELAY", "pauses", ItemsOf(kVDelayLengths), ItemsOf(kVDelayFields), nullptr, nullptr},
    {"WAIT_UV", "waits for a variable to fill, the cancel key or a time-out",
     ItemsOf(kWaitUvLengths), ItemsOf(kWaitUvFields), nullptr,
     "1: the variable holds text; 2: the cancel key"},
    {"READ C", "keyboard and scanner entry of a field into a variable", ItemsOf(kReadCLengths),
     ItemsOf(kReadCFields), nullptr, "2: abandoned by time-out or the cancel key"},
    {"CHKUNIQ", "tells whether a value was among the ten last remembered",
     ItemsOf(kChkuniqLengths), ItemsOf(kChkuniqFields), "option", "V: 1 when the value is new"},
    {"VERIFY-", "checks a number against a validation file", ItemsOf(kVerifyLengths),
     ItemsOf(kVerifyFields), nullptr, "2: the number was refused"},
    {"DICOUNT", "reads, steps or resets an input counter", ItemsOf(kDicountLengths),
     ItemsOf(kDicountFields), "option", nullptr},
    {"DI_RATE", "samples a counter's rate, or sets the sampling interval",
     ItemsOf(kDiRateLengths), ItemsOf(kDiRateFields), "option", nullptr},
    {"POPUPWN", "saves and clears the display, or restores it", ItemsOf(kPopupLengths),
     ItemsOf(kPopupFields), "option", nullptr},
    {"PRINT", "prints a variable's text", {}, ItemsOf(kPrintFields), nullptr, nullptr},
};

// clang-format on

}  // namespace

// The table has static storage, so the view and the pointers taken from it stay valid for the
// whole run. The count comes from the array's size, and a new entry in kCommands needs no other
// change here.
Items<CommandLayout> CommandLayouts() {
    return ItemsOf(kCommands);
}

}  // namespace termsim
