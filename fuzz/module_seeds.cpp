/*
 * Builds hand-written inputs for the module, each paired with the error box and the result codes
 * it is expected to give. Record helpers lay out the command texts, answer helpers append what the
 * host will reply, and Ok or Box turns the finished builder into a seed. Answers carry no label
 * saying which call they belong to, so they must stand in the exact order of the module's host
 * calls; one too many or too few shifts all that follow. The groups share nothing but the output
 * vector.
 */
#include "module_seeds.h"

#include <cstdio>
#include <utility>

#include "module_input.h"

namespace termcmd::fuzz {
namespace {

using namespace std::string_literals;

/// Records ///

// The record with its length digits counting the characters after them.
std::string Rec(const std::string& afterLength) {
    char digits[8];
    // The remainder keeps the count at two digits: 30 characters give "30", 5 give "05", and 123
    // would give "23".
    snprintf(digits, sizeof digits, "%02zu", afterLength.size() % 100);
    return digits + afterLength;
}

// A fixed-column record: each text at its column, blanks between.
std::string At(std::initializer_list<std::pair<int, std::string>> fields) {
    // Columns count from the start of the whole record, whose first two places belong to the
    // length digits, so fields start at column 2. V_DELAY at 2 and 100 at 10 make 13 characters
    // with a blank at column 9; dropping the two leading blanks leaves 11, and the result is
    // "11V_DELAY 100".
    std::string text;
    for (const auto& [column, value] : fields) {
        if (text.size() < size_t(column)) text.resize(column, ' ');
        text.replace(column, value.size(), value);
    }
    return Rec(text.substr(2));
}

// The record cut or padded with blanks to RecordLength n.
std::string Length(const std::string& record, size_t n) {
    // The old digits are dropped first, because n counts only the characters after them and Rec
    // writes new digits for the changed length.
    std::string text = record.substr(2);
    text.resize(n, ' ');
    return Rec(text);
}

/// Answers ///

InputBuilder One(const std::string& record) {
    // Returned by value. Calls chained onto the result give a reference to that temporary, so use
    // it up in the same statement or copy it into a named builder, as the seeds below do.
    InputBuilder b;
    b.command(3, record);
    return b;
}

// The two clock reads of one seconds count: the 24-hour time, then the date.
InputBuilder& Seconds(InputBuilder& b, const std::string& hhmmss, const std::string& yymmdd) {
    return b.clock(hhmmss).clock(yymmdd);
}

InputBuilder& Codes(InputBuilder& b, const std::string& fourCodes) {
    // No length byte goes before the codes, so the string must hold exactly four bytes. Callers
    // write the literal with the s suffix because a code of 0 would otherwise end the string
    // early.
    return b.ok().bytes(fourCodes);
}

InputBuilder& Count(InputBuilder& b, uint32_t count) {
    // Low word first, and each word goes low byte first, so 0x00012345 is written as 45 23 01 00.
    return b.ok().word(uint16_t(count & 0xFFFF)).word(uint16_t(count >> 16));
}

InputBuilder& ScreenKind(InputBuilder& b, uint8_t kind) {
    // The five bytes land in DH, DL, CH, BL and BH, so kind is what the module finds in BL. The
    // explicit length 3 keeps the NUL that stands for CH.
    return b.ok().bytes(std::string("\x02\x28\x00", 3)).byte(kind).byte(0);
}

Seed Ok(const std::string& name, const InputBuilder& b, std::vector<uint16_t> results = {0}) {
    // The third member stays empty because no box is expected. The default of one 0 suits a single
    // command; a seed with more commands must pass one result for each.
    return {name, b.build(), {}, std::move(results)};
}

Seed Box(const std::string& name, const InputBuilder& b, const std::string& code,
         std::vector<uint16_t> results = {0}) {
    return {name, b.build(), {code}, std::move(results)};
}

/// Events and dispatch ///

void FrameSeeds(std::vector<Seed>& out) {
    InputBuilder events;
    events.command(0, "").command(2, "").command(1, "99XX").command(-1, "99XX");
    out.push_back(Ok("event_other_codes", events, {0, 0, 0, 0}));
    out.push_back(Box("dispatch_m1_unknown", One(Rec("FOOBAR1 THIS RECORD NAMES NONE")), "M1"));
    // Written out by hand, since Rec would never claim 5 characters where only 2 follow.
    out.push_back(Box("dispatch_m1_short_record", One("05SE"), "M1"));
}

/// Serial line ///

void SerialSeeds(std::vector<Seed>& out) {
    const std::string set = Rec("SET     SERIAL_2 BAUD_19200 PARITY_EVEN DATA_BITS_8");
    InputBuilder b = One(set);
    Codes(b, "\x06\x00\x01\x03"s);
    // The settings are answered twice before the status of the change itself.
    Codes(b, "\x06\x00\x01\x03"s).ok();
    out.push_back(Ok("set_applies", b));

    b = One(Rec("SET     serial_1"));
    Codes(b, "\x06\x00\x01\x02"s);
    // Both answers already match what the record asks for, and no status for a change is stocked
    // after them.
    Codes(b, "\x06\x00\x01\x02"s);
    out.push_back(Ok("set_already_so", b));

    // Events 0 and 2 offer the table again to a port that lost it.
    b = InputBuilder();
    b.command(3, Rec("SET SERIAL_1 PURGE BAUD_1200")).command(0, "").command(2, "");
    // One answer stream serves all three commands, so each reply here is used up by whichever
    // command makes the next call, not by the command it was written next to.
    Codes(b, "\x64\x64\x64\x64"s).ok();
    Codes(b, "\x06\x00\x01\x03"s).ok();
    Codes(b, "\x03\x00\x01\x03"s);
    out.push_back(Ok("set_then_events_reassert", b, {0, 0, 0}));

    out.push_back(Box("set_s1_no_port", One(Rec("SET     BAUD_9600")), "S1"));
    b = One(Rec("SET     SERIAL_1 BAUD_1200"));
    Codes(b, "\x06\x00\x01\x03"s);
    // The same two settings answers as in a successful change; only the status after them differs.
    Codes(b, "\x06\x00\x01\x03"s).status(HOST_STATUS_NO_SERVICE);
    out.push_back(Box("set_s4_refused", b, "S4"));

    b = One(Rec("SEND    SERIAL_1 VAR 012"));
    // After the C++ escapes the variable holds A\x0dB\\X41\, which has a hex escape, a doubled
    // backslash and a lone backslash as its last character. The first write is answered not ready
    // and the second ok, so the text must be offered again.
    b.variable("A\\x0dB\\\\X41\\").status(HOST_STATUS_NOT_READY).ok();
    out.push_back(Ok("send_escapes_busy_then_sent", b));
    // The longest text a variable holds fills ScratchText to its last byte.
    b = One(Rec("SEND    SERIAL_2 VAR 001")).variable(std::string(255, 'L')).ok();
    out.push_back(Ok("send_longest_variable", b));
    out.push_back(Box("send_s1_no_port", One(Rec("SEND    VAR 012")), "S1"));
    out.push_back(Box("send_s3_no_var", One(Rec("SEND    SERIAL_2")), "S3"));
    b = One(Rec("SEND    SERIAL_1 VAR 002"));
    out.push_back(Box("send_s2_unreadable", b.status(HOST_STATUS_FAILED), "S2"));
    b = One(Rec("SEND    SERIAL_2 VAR 002"));
    out.push_back(
        Box("send_s4_port_failed", b.variable("HELLO").status(HOST_STATUS_PORT_FAILED), "S4"));

    // Start count; then per pass the time-out test, the read and, after a
    // character, the new start and the write; then the key poll.
    b = One(Rec("READ S  SERIAL_1 VAR 005 CHAR 013 LENGTH 010 TIMEOUT 005"));
    Seconds(b, "120000", "260101");
    Seconds(b, "120001", "260101").ok().byte('A');
    Seconds(b, "120001", "260101").ok().noKey();
    // The carriage return is character 13, the one CHAR 013 names, so the command ends well before
    // LENGTH 010 is reached. The key poll after it is still made and needs its answer.
    Seconds(b, "120002", "260101").ok().byte('\r');
    Seconds(b, "120002", "260101").ok().noKey();
    out.push_back(Ok("read_s_until_terminator", b));
    b = One(Rec("READ S  SERIAL_2 VAR 001 TIMEOUT 001"));
    Seconds(b, "120000", "260101");
    // Five seconds pass against a limit of one. The time-out test comes first in a pass, so no
    // serial status is stocked.
    Seconds(b, "120005", "260101");
    out.push_back(Ok("read_s_time_out", b, {1}));
    b = One(Rec("READ S  SERIAL_2 VAR 001 TIMEOUT 000"));
    // With TIMEOUT 000 the pass makes no time-out test, so the serial status follows the start
    // count directly, without a second pair of clock answers.
    Seconds(b, "120000", "260101").status(HOST_STATUS_NOT_READY).key(HOST_KEY_CANCEL);
    out.push_back(Ok("read_s_cancel_key", b, {1}));
    // A LENGTH of 000 is met by the first character, so one pass is enough.
    b = One(Rec("READ S  SERIAL_1 VAR 001 LENGTH 000 TIMEOUT 000"));
    Seconds(b, "120000", "260101").ok().byte('x');
    Seconds(b, "120000", "260101").ok().noKey();
    out.push_back(Ok("read_s_length_reached", b));
    out.push_back(Box("read_s_s1_no_port", One(Rec("READ S  VAR 001")), "S1"));
    out.push_back(Box("read_s_s3_no_var", One(Rec("READ S  SERIAL_1")), "S3"));
    // S4: the port fails; S2, S5: the variable write fails or is refused.
    for (auto [code, status] : {std::pair<const char*, uint16_t>{"S4", HOST_STATUS_NO_SERVICE},
                                {"S2", HOST_STATUS_FAILED},
                                {"S5", HOST_STATUS_REFUSED}}) {
        b = One(Rec("READ S  SERIAL_1 VAR 001 TIMEOUT 000"));
        Seconds(b, "120000", "260101");
        // S4 fails in the read itself, before a character exists. The other two need a character
        // and the new start count first, because their status belongs to the variable write that
        // follows them.
        if (code == std::string("S4")) {
            b.status(status);
        } else {
            b.ok().byte('x');
            Seconds(b, "120000", "260101").status(status);
        }
        out.push_back(Box(std::string("read_s_") + code, b, code));
    }
}

/// Comparison and arithmetic ///

void CalcSeeds(std::vector<Seed>& out) {
    // Both commands share one record layout, since their names are equally long, but COMPARE
    // treats the variables as texts and CMP_INT as integers, so some results differ.
    for (const std::string name : {"COMPARE", "CMP_INT"}) {
        const std::string lower = name == "COMPARE" ? "compare" : "cmp_int";
        auto record = [&](const std::string& relation, const std::string& action) {
            return At({{2, name}, {12, "003"}, {17, relation}, {22, "004"}, {32, action}});
        };
        InputBuilder b = One(record("GT", "S"));
        b.variable("10").variable("9");
        // As text "10" sorts before "9", so GT does not hold and the result is 0; as integers 10
        // is greater than 9, and action S gives 1.
        out.push_back(Ok(lower + "_greater", b, {name == "COMPARE" ? uint16_t(0) : uint16_t(1)}));
        b = One(record("LE", "C"));
        b.variable(std::string(255, 'z')).variable(std::string(255, 'z'));
        out.push_back(Ok(lower + "_longest_variables", b));
        b = One(record("E", "A"));
        // "007" and "7" differ as texts, which gives 0, but are equal as integers, where action A
        // gives 2.
        out.push_back(Ok(lower + "_equal_action_a", b.variable("007").variable("7"),
                         {name == "COMPARE" ? uint16_t(0) : uint16_t(2)}));
        // The whole record has 31 characters after its digits, the action letter being the last.
        // C1 is expected at 30 for COMPARE but only at 29 for CMP_INT.
        size_t shortLength = name == "COMPARE" ? 30 : 29;
        out.push_back(Box(lower + "_c1_short", One(Length(record("E", "S"), shortLength)), "C1"));
        out.push_back(Box(lower + "_c2_first_unreadable",
                          One(record("E", "S")).status(HOST_STATUS_FAILED), "C2"));
        b = One(record("E", "S"));
        out.push_back(
            Box(lower + "_c3_second_unreadable", b.variable("1").status(HOST_STATUS_FAILED), "C3"));
        // Both values are stocked although the record itself is at fault: an unknown action or
        // relation is reported after the two variables were read.
        b = One(record("E", "X"));
        out.push_back(Box(lower + "_c4_action", b.variable("1").variable("1"), "C4"));
        b = One(record("GQ", "S"));
        out.push_back(Box(lower + "_c5_relation", b.variable("1").variable("1"), "C5"));
    }

    auto intmath = [](const std::string& op) {
        return At({{2, "INTMATH"}, {12, "002"}, {17, op}, {21, "005"}});
    };
    out.push_back(Ok("intmath_add", One(intmath("+")).variable("12").variable("5").ok()));
    InputBuilder b = One(intmath("/"));
    // The quotient 32768 does not fit a signed 16-bit integer and wraps to -32768. The seed
    // expects no box, and the last ok answers the write of the result.
    b.variable("-32768").variable("-1").ok();
    out.push_back(Ok("intmath_divide_wraps", b));
    // Division by zero shares its box code with an unknown operator.
    out.push_back(
        Box("intmath_c5_divide_by_zero", One(intmath("/")).variable("7").variable("0"), "C5"));
    out.push_back(Box("intmath_c1_short", One(Length(intmath("*"), 21)), "C1"));
    out.push_back(
        Box("intmath_c2_first_unreadable", One(intmath("-")).status(HOST_STATUS_FAILED), "C2"));
    out.push_back(Box("intmath_c3_second_unreadable",
                      One(intmath("-")).variable("1").status(HOST_STATUS_FAILED), "C3"));
    out.push_back(Box("intmath_c5_operator", One(intmath("x")).variable("1").variable("1"), "C5"));
}

/// Clock and timing ///

void TimingSeeds(std::vector<Seed>& out) {
    auto tmDate = [](const std::string& form, const std::string& order, const std::string& time,
                     const std::string& date) {
        // The date's variable number ends the record at 36 characters, so Length adds one blank to
        // reach 37. The E1 seed below uses 36, one short of that.
        return Length(At({{2, "TM_DATE"}, {10, form}, {18, time}, {23, order}, {35, date}}), 37);
    };
    InputBuilder b = One(tmDate("24", "AMER", "001", "002"));
    // The date is read and written before the time is read, so each clock text is followed by the
    // status of its own write.
    b.clock("073194").ok().clock("140509").ok();
    out.push_back(Ok("tm_date_two_variables", b));
    b = One(tmDate("12", "euro", "005", "005"));
    // With the same variable number for date and time, one more status is taken between the two
    // clock reads. The 12-hour text has 8 characters, and 8 % (8 + 2) leaves the length byte at 8.
    b.clock("073194").ok().ok().clock("020509PM").ok();
    out.push_back(Ok("tm_date_one_variable", b));
    out.push_back(Box("tm_date_e1_short", One(Length(tmDate("24", "AMER", "1", "2"), 36)), "E1"));
    out.push_back(Box("tm_date_e4_hour_form", One(tmDate("13", "AMER", "001", "002")), "E4"));
    // Lower-case "euro" is accepted above, but "EUR" with a blank in place of the last letter is
    // not.
    out.push_back(Box("tm_date_e5_order", One(tmDate("24", "EUR ", "001", "002")), "E5"));
    b = One(tmDate("24", "AMER", "001", "002"));
    out.push_back(
        Box("tm_date_e2_write_failed", b.clock("073194").status(HOST_STATUS_FAILED), "E2"));
    b = One(tmDate("24", "AMER", "001", "002"));
    // The date is written without trouble here, so the failure falls on the second write; the box
    // code is the same as for the first.
    b.clock("073194").ok().clock("140509").status(HOST_STATUS_FAILED);
    out.push_back(Box("tm_date_e2_time_write_failed", b, "E2"));
    b = One(tmDate("24", "AMER", "001", "002"));
    out.push_back(
        Box("tm_date_m2_write_refused", b.clock("073194").status(HOST_STATUS_REFUSED), "M2"));

    out.push_back(Ok("v_delay", One(At({{2, "V_DELAY"}, {10, "100"}}))));
    // The hand-written digits say 05 although the name alone has 7 characters; the seed expects
    // neither a box nor a result other than 0.
    out.push_back(Ok("v_delay_no_count", One("05V_DELAY")));
    out.push_back(Box("v_delay_v1_long", One(At({{2, "V_DELAY"}, {10, "123456"}})), "V1"));

    const std::string wait = At({{2, "WAIT_UV"}, {14, "001"}, {22, "005"}});
    b = One(wait).variable("");
    // The order after the start count is key poll, variable, time-out test. A filled variable ends
    // the wait before the test, so this seed needs no second pair of clock answers.
    Seconds(b, "120000", "260101").noKey().variable("Z");
    out.push_back(Ok("wait_uv_filled", b, {1}));
    b = One(wait).variable("");
    Seconds(b, "120000", "260101").key(HOST_KEY_CANCEL);
    out.push_back(Ok("wait_uv_cancel", b, {2}));
    b = One(wait).variable("");
    Seconds(b, "120000", "260101").noKey().variable("");
    // Ten seconds have passed against a limit of 005. The result is 0, which sets a time-out apart
    // from a filled variable (1) and the cancel key (2).
    Seconds(b, "120010", "260101");
    out.push_back(Ok("wait_uv_time_out", b, {0}));
    out.push_back(Box("wait_uv_w2_short", One(Length(wait, 21)), "W2"));
    out.push_back(Box("wait_uv_w3_unreadable", One(wait).status(HOST_STATUS_FAILED), "W3"));
}

/// Keyboard entry ///

// Every key the field editor takes restarts its time-out: a seconds count.
InputBuilder& Key(InputBuilder& b, uint16_t keyWord) {
    return Seconds(b.key(keyWord), "120000", "260101");
}

constexpr uint16_t CharKey(char c) {
    // The character goes into both bytes of the key word: 'a' (0x61) gives 0x6161.
    return uint16_t(uint8_t(c) << 8 | uint8_t(c));
}

void EntrySeeds(std::vector<Seed>& out) {
    auto readC = [](const std::string& type, const std::string& width, const std::string& mode,
                    const std::string& timeout) {
        // The columns are fixed: the variable number at 50 ends the record at 51 characters after
        // the digits, and the R2 seed below cuts it to 50.
        return At({{2, "READ C"},
                   {9, type},
                   {16, width},
                   {24, mode},
                   {30, "01"},
                   {34, "05"},
                   {42, timeout},
                   {50, "001"}});
    };
    // The start: the variable, the terminal probe (unless scanner only), the
    // drained scanner and the time-out's start.
    auto restart = [](InputBuilder& b, const std::string& probe) -> InputBuilder& {
        // The probe bytes go in raw because real-mode reads take one byte each and no status. Not
        // ready from the scanner ends the draining. This part is separate from start because a
        // cancelled entry runs it again without reading the variable anew.
        return Seconds(b.bytes(probe).status(HOST_STATUS_NOT_READY), "120000", "260101");
    };
    auto start = [&](InputBuilder& b, const std::string& value,
                     const std::string& probe) -> InputBuilder& {
        return restart(b.variable(value), probe);
    };
    InputBuilder b = One(readC("    ", "10", "KS", "000"));
    start(b, "", "00");
    // The cast gives all elements of the braced list one type, which the loop needs to deduce it.
    for (uint16_t k : {CharKey('a'), CharKey('b'), uint16_t(HOST_KEY_ENTER)})
        Key(b, k);
    // The last ok answers the write of the entered text to the variable.
    out.push_back(Ok("read_c_typed_then_enter", b.ok()));

    b = One(readC("    ", "10", "ks", "000"));
    start(b, "ABCD", "00");
    for (uint16_t k :
         {uint16_t(HOST_KEY_RIGHT), uint16_t(HOST_KEY_LEFT), uint16_t(HOST_KEY_BACKSPACE),
          CharKey('z'), uint16_t(HOST_KEY_SPACE), uint16_t(HOST_KEY_F2)})
        Key(b, k);
    out.push_back(Ok("read_c_cursor_keys", b.ok()));

    b = One(readC("REAL", "08", "  ", "000"));
    start(b, "", "00");
    for (uint16_t k : {CharKey('1'), CharKey('.'), CharKey('5'), CharKey('-'), CharKey(','),
                       uint16_t(HOST_KEY_BACKSPACE), uint16_t(HOST_KEY_F3)})
        Key(b, k);
    out.push_back(Ok("read_c_numeric_real", b.ok()));

    b = One(readC("amer", "10", "KS", "000"));
    start(b, "", "01");  // the direct-cursor terminal
    for (uint16_t k : {CharKey('1'), CharKey('2'), uint16_t(HOST_KEY_BACKSPACE),
                       uint16_t(HOST_KEY_RIGHT), uint16_t(HOST_KEY_F1)})
        Key(b, k);
    out.push_back(Ok("read_c_date_mask_direct_cursor", b.ok()));

    b = One(readC("    ", "10", "SR", "000"));
    // The empty probe is for the scanner-only mode, which makes no terminal probe. In the packet,
    // 7 is the type and 1 the flag, and text adds the length byte 5 and the data.
    start(b, "OLD", "").noKey().ok().byte(7).byte(1).text("12345");
    Seconds(b, "120000", "260101").bytes("00").ok();
    out.push_back(Ok("read_c_scanner_packet", b));

    b = One(readC("INTE", "02", "NS", "000"));
    // Five characters arrive for a field whose width is 02. The entry goes on after the packet, so
    // F1 is needed to end it.
    start(b, "", "00").noKey().ok().byte(0).byte(0).text("12345");
    Seconds(b, "120000", "260101");
    Key(b, HOST_KEY_F1).ok();
    out.push_back(Ok("read_c_packet_refused", b));

    // KeyCancel empties the field and starts the entry over; on an empty
    // field it abandons the entry.
    b = One(readC("    ", "08", "NK", "000"));
    start(b, "12", "00");
    Key(b, HOST_KEY_CANCEL);
    // The second key word is a plain 4 with a zero high byte. It meets an emptied field, so the
    // entry is abandoned with result 2 and no write status is stocked.
    Key(restart(b, "00"), 4);
    out.push_back(Ok("read_c_cancel_then_cancel", b, {2}));
    b = One(readC("TIME", "08", "KS", "000"));
    start(b, "", "00");
    Key(b, HOST_KEY_CANCEL);
    // A plain 13 with a zero high byte ends the entry here, and the ok after it answers the
    // variable write.
    Key(restart(b, "00"), 13).ok();
    out.push_back(Ok("read_c_time_mask_survives_cancel", b));

    b = One(readC("    ", "10", "KY", "001"));
    // Key and scanner are polled before the time-out test, so both answers come ahead of the later
    // clock reading. Five seconds against a limit of 001 give result 2.
    start(b, "", "00").noKey().status(HOST_STATUS_NOT_READY);
    Seconds(b, "120005", "260101");
    out.push_back(Ok("read_c_time_out", b, {2}));

    b = One(readC("    ", "99", "KS", "000"));
    // A starting value of 129 characters is still accepted; the R3 seed below shows 200 being
    // refused with the same code as an unreadable variable.
    start(b, std::string(129, 'c'), "00");
    for (uint16_t k : {CharKey('x'), uint16_t(HOST_KEY_RIGHT), uint16_t(HOST_KEY_ENTER)})
        Key(b, k);
    out.push_back(Ok("read_c_longest_value", b.ok()));
    out.push_back(Box("read_c_r2_short", One(Length(readC("", "10", "KS", "000"), 50)), "R2"));
    out.push_back(Box("read_c_r3_unreadable",
                      One(readC("", "10", "KS", "000")).status(HOST_STATUS_FAILED), "R3"));
    b = One(readC("", "10", "KS", "000"));
    out.push_back(Box("read_c_r3_value_too_long", b.variable(std::string(200, 'v')), "R3"));
}

/// Recent values and validation ///

void ListSeeds(std::vector<Seed>& out) {
    auto check = [](const std::string& list) {
        return At({{2, "CHKUNIQ"}, {10, "V"}, {14, "001"}, {26, list}});
    };
    auto reset = [](const std::string& list) {
        // A reset has its list digit at column 23, not 26 as in a check, since it names no
        // variable.
        return At({{2, "CHKUNIQ"}, {10, "r"}, {23, list}});
    };
    InputBuilder b;
    b.command(3, check("1")).command(3, check("1")).command(3, reset("1")).command(3, check("1"));
    // Three values serve four commands because the reset reads no variable. The results read new,
    // seen, reset, new again.
    b.variable("ABC").variable("ABC").variable("ABC");
    out.push_back(Ok("chkuniq_new_seen_reset", b, {1, 0, 0, 1}));
    // Eleven values: the eleventh takes the oldest entry, which is then new.
    b = InputBuilder();
    std::vector<uint16_t> results;
    // Twelve checks: "value 0" to "value 10" fill ten entries and then overwrite the first, so the
    // repeated "value 0" is reported as new. Keep such loops within kMaxCommands (16), or the
    // parser would take the remaining commands as answers.
    for (int i = 0; i <= 11; ++i) {
        b.command(3, check("2"));
        b.variable(i == 11 ? "value 0" : "value " + std::to_string(i % 11));
        results.push_back(1);
    }
    out.push_back(Ok("chkuniq_list_wraps", b, results));
    b = InputBuilder();
    b.command(3, check("2")).command(3, check("2"));
    b.variable(std::string(255, 'u')).variable(std::string(255, 'u'));
    // Both results are 1: a value of 255 characters is reported as new the second time too.
    out.push_back(Ok("chkuniq_longest_value", b, {1, 1}));
    out.push_back(Ok("chkuniq_other_letter", One(At({{2, "CHKUNIQ"}, {10, "X"}, {26, "1"}}))));
    out.push_back(Box("chkuniq_u2_short", One(Length(check("1"), 23)), "U2"));
    out.push_back(Box("chkuniq_u3_unreadable", One(check("1")).status(HOST_STATUS_FAILED), "U3"));
    out.push_back(Box("chkuniq_u4_check_list", One(check("3")).variable("A"), "U4"));
    // Lists 1 and 2 are the ones used above; 3 in a check and 0 in a reset both give U4. The reset
    // needs no variable answer.
    out.push_back(Box("chkuniq_u4_reset_list", One(reset("0")), "U4"));
    out.push_back(Box("chkuniq_u5_short", One(Length(reset("1"), 21)), "U5"));

    auto verify = [](const std::string& file) {
        return At({{2, "VERIFY-"}, {14, "004"}, {27, file}});
    };
    out.push_back(Ok("verify_accepted", One(verify("VALID.DAT")).variable("12345").ok()));
    // Each of these statuses means a refusal with result 2 and no box, unlike a variable that
    // cannot be read.
    for (uint16_t status : {1, 10, 12, 5}) {
        InputBuilder v = One(verify("VALID.DAT")).variable("12345").status(status);
        out.push_back(Ok("verify_refused_" + std::to_string(status), v, {2}));
    }
    // A name of 19 characters, A to S, still fits; one more letter gives R2 below.
    b = One(verify("ABCDEFGHIJKLMNOPQRS")).variable(std::string(255, '9')).ok();
    out.push_back(Ok("verify_longest_number_and_name", b));
    out.push_back(Box("verify_r2_short", One(Length(verify(""), 24)), "R2"));
    out.push_back(Box("verify_r2_name_too_long", One(verify("ABCDEFGHIJKLMNOPQRST")), "R2"));
    out.push_back(
        Box("verify_r3_unreadable", One(verify("VALID.DAT")).status(HOST_STATUS_FAILED), "R3"));
}

/// Counters ///

void CounterSeeds(std::vector<Seed>& out) {
    auto dicount = [](const std::string& op, const std::string& counter) {
        // The record has 33 characters after its digits when the variable number is there. Only
        // the store needs that number, hence D3 at 32 for S but D1 at 20 for a step, whose counter
        // ends at 21.
        return At({{2, "DICOUNT"}, {10, op}, {20, counter}, {32, "005"}});
    };
    InputBuilder b = One(dicount("S", "003"));
    Count(b, 0xFFFFFFFF).ok();
    out.push_back(Ok("dicount_store", b));
    b = InputBuilder();
    b.command(3, dicount("i", "100")).command(3, dicount("D", "107")).command(3, dicount("R", "0"));
    // Two counts for three commands: the two steps each read their counter, the reset reads
    // nothing, and setting a counter takes no answer. The second step counts down from 0.
    Count(b, 7);
    Count(b, 0);
    out.push_back(Ok("dicount_step_and_reset", b, {0, 0, 0}));
    // An unreadable counter is expected to pass without a box, unlike a variable write that fails.
    out.push_back(
        Ok("dicount_counter_unreadable", One(dicount("S", "003")).status(HOST_STATUS_FAILED)));
    out.push_back(Box("dicount_d1_short", One(Length(dicount("I", "001"), 20)), "D1"));
    out.push_back(Box("dicount_d2_counter", One(dicount("I", "008")), "D2"));
    out.push_back(Box("dicount_d3_short_store", One(Length(dicount("S", "001"), 32)), "D3"));
    b = One(dicount("S", "003"));
    out.push_back(Box("dicount_d4_write_failed", Count(b, 5).status(HOST_STATUS_FAILED), "D4"));
    out.push_back(Box("dicount_d5_letter", One(dicount("X", "003")), "D5"));
    b = One(dicount("S", "003"));
    out.push_back(Box("dicount_m2_write_refused", Count(b, 5).status(HOST_STATUS_REFUSED), "M2"));

    auto rate = [](const std::string& op, const std::string& counter) {
        // The fields end at 32 characters and Length pads them to 33; the DA seed below cuts the
        // record back to 32.
        return Length(At({{2, "DI_RATE"}, {10, op}, {19, counter}, {31, "006"}}), 33);
    };
    b = InputBuilder();
    b.command(3, rate("P", "")).command(3, rate("s", "104"));
    // P takes the interval from its variable, then S reads the counter twice and writes its
    // result. The count falls from 10 to 4 between the two reads, so the difference is negative.
    b.variable("50");
    Count(b, 10);
    Count(b, 4).ok();
    out.push_back(Ok("di_rate_interval_then_sample", b, {0, 0}));
    out.push_back(Box("di_rate_da_short", One(Length(rate("S", "001"), 32)), "DA"));
    out.push_back(Box("di_rate_db_counter", One(rate("S", "099")), "DB"));
    b = One(rate("S", "001"));
    Count(b, 1);
    out.push_back(Box("di_rate_dc_write_failed", Count(b, 2).status(HOST_STATUS_FAILED), "DC"));
    out.push_back(
        Box("di_rate_dd_unreadable", One(rate("P", "")).status(HOST_STATUS_FAILED), "DD"));
    out.push_back(Box("di_rate_de_letter", One(rate("X", "001")), "DE"));
    b = One(rate("S", "001"));
    Count(b, 1);
    out.push_back(Box("di_rate_m2_write_refused", Count(b, 2).status(HOST_STATUS_REFUSED), "M2"));
}

/// Screen and printer ///

void ScreenSeeds(std::vector<Seed>& out) {
    InputBuilder b;
    b.command(3, At({{2, "POPUPWN"}, {10, "C"}})).command(3, At({{2, "POPUPWN"}, {10, "r"}}));
    // Saving reads the screen info and two rows of 40 characters. Restoring asks only for the
    // screen info again, because display writes take no answers.
    ScreenKind(b, 0).ok().text(std::string(40, 'A')).ok().text(std::string(40, 'B'));
    ScreenKind(b, 0);
    out.push_back(Ok("popupwn_save_restore", b, {0, 0}));
    b = InputBuilder();
    b.command(3, At({{2, "POPUPWN"}, {10, "c"}})).command(3, At({{2, "POPUPWN"}, {10, "R"}}));
    // With kind 1 only one row of 16 characters is read, so a second row's answer here would be
    // taken as the screen info of the restore.
    ScreenKind(b, 1).ok().text("NARROW DISPLAY16");
    ScreenKind(b, 1);
    out.push_back(Ok("popupwn_narrow_display", b, {0, 0}));
    out.push_back(Ok("popupwn_other_letter", One(At({{2, "POPUPWN"}, {10, "X"}}))));
    out.push_back(Box("popupwn_p2_short", One("07POPUPWN"), "P2"));

    // Each pass: the start count, then per attempt the status and the print.
    b = One(Rec("PRINT   var 004")).variable("Hello");
    Seconds(b, "120000", "260101").ok().byte(0).status(HOST_STATUS_BUFFER_FULL);
    Seconds(b, "120001", "260101").ok().byte(0).ok();
    out.push_back(Ok("print_buffer_full_then_taken", b));
    b = One(Rec("PRINT   VAR 001")).variable(std::string(150, 'x'));
    Seconds(b, "120000", "260101").ok().byte(0).status(HOST_STATUS_DEVICE_ERROR);
    Seconds(b, "120001", "260101").ok().byte(0).ok();
    out.push_back(Ok("print_blocks_quiet_failure", b));
    // A complaint: tone, save (screen info, two rows), messages, restore
    // (screen info), one key poll.
    b = One(Rec("PRINT   VAR 001 COMPLAIN")).variable("Hello");
    // The print call itself reports success; the complaint comes from the status byte 0x0C read
    // before it.
    Seconds(b, "120000", "260101").ok().byte(0x0C).ok();
    ScreenKind(b, 0).ok().text("").ok().text("");
    ScreenKind(b, 0).noKey();
    out.push_back(Ok("print_complain_fault_bits", b));
    b = One(Rec("PRINT   VAR 001 COMPLAIN")).variable(std::string(150, 'y'));
    // Here the status byte is 0 and the print call's own status causes the complaint, so both
    // paths are covered.
    Seconds(b, "120000", "260101").ok().byte(0).status(HOST_STATUS_NOT_PRINTER);
    ScreenKind(b, 0).ok().text("").ok().text("");
    ScreenKind(b, 0).key(HOST_KEY_CANCEL);
    out.push_back(Ok("print_complain_cancel", b));
    b = One(Rec("PRINT   VAR 001")).variable(std::string(255, 'p'));
    // 255 characters are printed in three blocks, each with its own start count, printer status
    // and print status.
    for (int block = 0; block < 3; ++block)
        Seconds(b, "120000", "260101").ok().byte(0).ok();
    out.push_back(Ok("print_longest_variable", b));
    out.push_back(Box("print_p1_no_var", One(Rec("PRINT   VOR 001")), "P1"));
    out.push_back(
        Box("print_p2_unreadable", One(Rec("PRINT   VAR 001")).status(HOST_STATUS_FAILED), "P2"));
}

}  // namespace

// Names must be unique across all groups, since the corpus writer uses them as file names and a
// repeated one would overwrite the earlier seed.
std::vector<Seed> ModuleSeeds() {
    std::vector<Seed> seeds;
    FrameSeeds(seeds);
    SerialSeeds(seeds);
    CalcSeeds(seeds);
    TimingSeeds(seeds);
    EntrySeeds(seeds);
    ListSeeds(seeds);
    CounterSeeds(seeds);
    ScreenSeeds(seeds);
    return seeds;
}

}  // namespace termcmd::fuzz
