// The field editor: entry modes, editing keys, end keys, scanner packets,
// the time-out and the edit cursor.
#include "data_entry/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_test_support.h"
#include "support/fake_host.h"

namespace termcmd::test {
namespace {

using W = FakeHost::Write;
// The tests put the field at row 1, column 4, so an expected display position is kColumn plus the
// index in the field: index 3 is column 7.
constexpr uint8_t kRow = 1;
constexpr uint8_t kColumn = 4;

// Fixture for one field entry after another on the fake host. A test queues keys or packets, calls
// Edit, then compares the result code, the text buffer and the host calls. Loops over table rows
// share one host, so whatever a row leaves behind must be cleared before the next.
class FieldEditorTest : public FakeHostTest {
  protected:
    // Receives the edited text. It is not cleared between rows, so an expected text also shows
    // that the editor replaced what the previous entry left.
    char text[512] = {};

    // Returns the editor's end code: 13 for KeyEnter, 4 for KeyCancel, 1 for an accepted packet, 2
    // for a time-out, and 5, 38 or 42 for F1 to F3. The default time-out 0 waits without limit, so
    // a test that uses it must supply an end key or an acceptable packet.
    int16_t Edit(int16_t width, EntryMode mode, const char* initial, int16_t timeout = 0,
                 bool signToggle = false, bool decimalsAllowed = true) {
        // Filled by position: kRow and kColumn have the same type, so swapping them would still
        // compile and move the field.
        FieldDescription field{width, kRow, kColumn, mode, timeout, signToggle, decimalsAllowed};
        return FieldEditor(field, initial, text);
    }

    // The tones the editor sounded, as (tone, duration).
    std::vector<std::pair<int, int>> Tones() const {
        // The registers are widened to int so that a failed comparison prints numbers, not
        // characters.
        std::vector<std::pair<int, int>> out;
        for (const Call& c : host.callsOf(Service::Tone))
            out.push_back({c.al(), c.bl()});
        return out;
    }

    // Checks how an entry of a table row ended; every scripted key was read.
    void ExpectEnded(int16_t result, int16_t wantResult, const char* wantText) {
        EXPECT_EQ(result, wantResult);
        EXPECT_STREQ(text, wantText);
        EXPECT_TRUE(host.keys.empty());
        // A failed EXPECT does not stop the test, so leftover keys are removed here to keep one
        // bad row from spoiling the next.
        host.keys.clear();
    }

    // Writes from the nth HostWriteText call on.
    std::vector<W> WritesFrom(size_t n) const {
        // The list is copied so that both iterators come from one vector. The clamp turns an n
        // past the end into an empty result instead of an invalid iterator.
        std::vector<W> all = host.writes();
        return std::vector<W>(all.begin() + long(std::min(n, all.size())), all.end());
    }
};

/// Editing by mode ///

struct EditCase {
    // One row of the editing table; its name appears in the trace of a failure.
    const char* name;
    EntryMode mode;
    int16_t width;
    const char* initial;
    bool signToggle;
    bool decimalsAllowed;
    std::string keys;  // KeyEnter is pressed after them
    const char* text;
};

// In numeric modes index 0 holds the sign, so a first "7" gives " 7". A first "." with width 2
// gives " 0.", three characters, because the inserted zero is not held to the width. For "1.",
// KeyLeft, "2.", the 2 overwrites the separator at index 2, which makes the next separator
// acceptable: " 12.".
TEST_F(FieldEditorTest, EditingFollowsTheRulesOfTheMode) {
    // In masked modes the cursor jumps the separators. After "123" it is at index 4; two
    // KeyBackspace take it to 3 and then 1, so "9" gives "19-3D-YYYY". Only as the first key does
    // KeyRight stop on a separator: in "1-25" it goes to index 1, and "9" replaces the dash.
    const EditCase cases[] = {
        {"capitals", 1, 10, "", false, true, "ab1", "AB1"},
        {"mode 2 edits as mode 1, blank taken", 2, 10, "", false, true, "ab1 z", "AB1 Z"},
        {"overwrite", 1, 10, "HELLO", false, true, R + "x", "HXLLO"},
        {"width limit", 1, 3, "", false, true, "ABCDE", "ABC"},
        {"right stops at text end", 1, 10, "AB", false, true, R + R + R + "X", "ABX"},
        {"right stops at width", 1, 2, "ABCD", false, true, R + R + R + "X", "ABCD"},
        {"backspace closes the gap", 1, 10, "ABCD", false, true, R + R + BS, "ACD"},
        {"backspace at the end", 1, 10, "", false, true, "ABC" + BS + BS + "X", "AX"},
        {"bytes out of range dropped", 1, 10, "", false, true, "\xE9{~zA", "ZA"},
        {"scanner-only mode drops keys", 0, 10, "X", false, true, "ab", "X"},
        {"numeric first key 7", 3, 5, "", false, true, "7", " 7"},
        {"mode 4 edits as mode 3", 4, 5, "", false, true, "7", " 7"},
        {"zero inserted, past the field", 3, 2, "", false, true, ".", " 0."},
        {"second separator dropped", 3, 10, "", false, true, "1.5.6", " 1.56"},
        {"separator again after backspace", 3, 10, "", false, true, "1." + BS + ",", " 1,"},
        {"separator again after overwrite", 3, 10, "", false, true, "1." + L + "2.", " 12."},
        {"separator of the initial text counts", 3, 10, " 1.5", false, true, R + R + ".", " 1.5"},
        {"decimals not allowed", 3, 10, "", false, false, "1.5,2", " 152"},
        {"sign toggles back and forth", 3, 10, "", true, true, "-5-", " 5"},
        {"sign toggled after a digit", 3, 10, "", true, true, "5-", "-5"},
        {"no sign toggle", 3, 10, "", false, true, "-5", " 5"},
        {"sign replaces a digit at position 0", 3, 10, "12", true, true, "-", "-2"},
        {"sign position cannot be deleted", 3, 10, "", false, true, "7" + BS + BS + BS, " "},
        {"blank only as the first key", 3, 10, "", false, true, "  5", "  5"},
        {"slash refused", 3, 10, "", false, true, "/5", " 5"},
        {"left stops at the sign position", 3, 10, "", false, true, "12" + L + L + L + "9", " 92"},
        {"date: two digits, mask stays", 5, 10, "", false, true, "12", "12-DD-YYYY"},
        {"date: european mask filled", 6, 10, "", false, true, "24122026", "24-12-2026"},
        {"time mask filled", 7, 8, "", false, true, "123456", "12:34:56"},
        {"date: backspace only moves left", 5, 10, "", false, true, "123" + BS + BS + "9",
         "19-3D-YYYY"},
        {"time: left skips the separator", 7, 8, "", false, true, "12" + L + "9", "19:MM:SS"},
        {"date: right skips the separator", 5, 10, "12-25-2026", false, true, R + R + R + "9",
         "12-29-2026"},
        {"date: first right stops on a separator", 5, 10, "1-25", false, true, R + "9", "1925"},
        {"date: letters dropped", 5, 10, "", false, true, "A1", "1M-DD-YYYY"},
        {"date: blank only as the first key", 5, 10, "", false, true, " 1 2", " 1-2D-YYYY"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // KeyEnter closes each script, which is why every row expects 13.
        PushScript(host, c.keys + END);
        ExpectEnded(Edit(c.width, c.mode, c.initial, 0, c.signToggle, c.decimalsAllowed), 13,
                    c.text);
    }
}

TEST_F(FieldEditorTest, CursorAndFieldAfterTheFirstCharacters) {
    // Two date digits would leave the cursor at index 2, but that is the separator, so it rests at
    // 3. The numeric "7" lands at index 1 and leaves it at 2. Unfilled columns show the mask in a
    // date and underscores in a number.
    struct Case {
        EntryMode mode;
        int16_t width;
        std::string keys;
        int cursor;         // index in the field
        const char* shown;  // the field on the display
    } cases[] = {
        {kModeAmericanDate, 10, "12", 3, "12-DD-YYYY"},  // past the separator
        {kModeNumeric, 5, "7", 2, " 7___"},              // past the sign position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        PushScript(host, c.keys + END);
        EXPECT_EQ(Edit(c.width, c.mode, ""), 13);
        EXPECT_EQ(host.cursorColumn, kColumn + c.cursor);
        EXPECT_EQ(host.row(kRow).substr(kColumn, size_t(c.width)), c.shown);
    }
}

/// End keys ///

TEST_F(FieldEditorTest, EndAndCancelKeysByCodeWhileWaitingAndByWordWhileEditing) {
    // A key word has its character in the high byte and its code in the low byte. While the editor
    // waits for the first key only the code counts, so 0x410D ends as 13. While editing, 0x430D is
    // no KeyEnter and types its "C". Code 38 still ends the entry then, but 0x4326 types its "C"
    // first, giving "XC".
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
        int16_t result;
        const char* text;
    } cases[] = {
        {"enter first", {kKeyEnter}, 13, "AB"},
        {"F1 first", {kKeyF1}, 5, "AB"},
        {"F2 first", {kKeyF2}, 38, "AB"},
        {"F3 first", {kKeyF3}, 42, "AB"},
        {"cancel first", {kKeyCancel}, 4, "AB"},
        {"code 13 with a character, first", {0x410D}, 13, "AB"},
        {"code 4 with a character, first", {0x4104}, 4, "AB"},
        {"cancel while editing", {CharKey('x'), kKeyCancel}, 4, "XB"},
        {"F1 while editing", {CharKey('x'), kKeyF1}, 5, "XB"},
        {"code 13 with a character is typed while editing",
         {CharKey('x'), 0x430D, kKeyEnter},
         13,
         "XC"},
        {"code 4 with a character is typed while editing",
         {CharKey('x'), 0x4304, kKeyEnter},
         13,
         "XC"},
        {"code 38 ends by its code while editing, its character typed",
         {CharKey('x'), 0x4326},
         38,
         "XC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint16_t k : c.keys)
            host.pushKey(k);
        ExpectEnded(Edit(10, kModeFreeText, "AB"), c.result, c.text);
    }
}

// Characters are dropped without ending the entry. The numeric entry is tried as well because its
// cursor starts after the sign, already beyond a field of width 0.
TEST_F(FieldEditorTest, WidthZeroTakesNoCharacterButEndKeysWork) {
    PushScript(host, "AB" + END);
    EXPECT_EQ(Edit(0, kModeFreeText, ""), 13);
    EXPECT_STREQ(text, "");
    host.pushKey(kKeyCancel);
    EXPECT_EQ(Edit(0, kModeNumeric, ""), 4);
}

TEST_F(FieldEditorTest, FailedKeyPollWhileEditingIsNoKey) {
    host.pushKey(CharKey('A'));
    host.pushKeyStatus(0xFFFF);
    host.pushKeyStatus(1);
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Edit(10, kModeFreeText, ""), 13);
    EXPECT_STREQ(text, "A") << "a failed poll must not repeat the last key";
    // One delay for each of the two failed polls; the polls that deliver a key add none.
    EXPECT_EQ(host.delays(), std::vector<uint16_t>({0, 0}));
}

/// Display ///

TEST_F(FieldEditorTest, StartDrainsTheScannerDrawsTheFieldAndShowsTheText) {
    // Two stale packets need three reads: the drain goes on, with a delay after each packet, until
    // a read finds nothing. Without it, old scans would be taken as this entry's input.
    host.pushScan("OLD1");
    host.pushScan("OLD2");
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Edit(6, kModeNumeric, " 12"), 13);
    EXPECT_STREQ(text, " 12");

    std::vector<Service> services = host.services();
    // An ASSERT, because taking ten elements from a shorter vector would be undefined. The tenth
    // call is the first underscore of the field.
    ASSERT_GE(services.size(), 10u);
    std::vector<Service> head(services.begin(), services.begin() + 10);
    EXPECT_EQ(head, (std::vector<Service>{
                        Service::SetCursorShape, Service::SetCursor, Service::ReadScanner,
                        Service::Delay, Service::ReadScanner, Service::Delay, Service::ReadScanner,
                        Service::GetTime, Service::GetDate, Service::WriteText}));
    EXPECT_EQ(host.delays(), std::vector<uint16_t>({0, 0}));
    // KeyEnter leaves the cursor shape at 3, unlike an accepted packet, which sets it to 0.
    EXPECT_EQ(host.cursorShape, 3);

    std::vector<W> want;
    // The underscores come first, one write per column, and the text goes over them; the other
    // order would erase it.
    for (int i = 0; i < 6; ++i)
        want.push_back({kRow, kColumn + i, 0, "_"});
    want.push_back({kRow, kColumn, 0, " 12"});
    EXPECT_EQ(host.writes(), want);
    EXPECT_EQ(host.row(kRow).substr(kColumn, 6), " 12___");
    EXPECT_EQ(host.cursorColumn, kColumn + 1) << "numeric text starts after the sign";
}

TEST_F(FieldEditorTest, ScannerOnlyModeLeavesTheCursorAlone) {
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Edit(4, kModeScannerOnly, ""), 13);
    EXPECT_EQ(host.countOf(Service::SetCursorShape), 0u);
    // The cursor can also be switched by writing to display memory, so both ways must stay unused.
    EXPECT_TRUE(host.memoryWrites.empty());
}

// The fill loop has nothing to draw, yet the initial text is still shown in full: the width limits
// neither the text nor its display here.
TEST_F(FieldEditorTest, NegativeWidthDrawsNothing) {
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Edit(-1, kModeFreeText, "AB"), 13);
    EXPECT_EQ(host.writes(), (std::vector<W>{{kRow, kColumn, 0, "AB"}}));
}

// Two KeyRight put the cursor at index 2; KeyBackspace removes the "B" at index 1 and leaves the
// cursor there. The text gets shorter, so without the new fill the old "D" would stay in the
// fourth column.
TEST_F(FieldEditorTest, BackspaceInsideTheTextRedrawsTheWholeField) {
    PushScript(host, R + R + BS + END);
    EXPECT_EQ(Edit(6, kModeFreeText, "ABCD"), 13);
    EXPECT_STREQ(text, "ACD");
    // Eight writes come before the redraw. The second KeyRight and the final KeyEnter write
    // nothing, or the comparison below would fail.
    size_t before = 6 + 1 + 1;  // fill, initial text, the first key's show
    std::vector<W> want;
    for (int i = 0; i < 6; ++i)
        want.push_back({kRow, kColumn + i, 0, "_"});
    want.push_back({kRow, kColumn, 0, "ACD"});
    EXPECT_EQ(WritesFrom(before), want);
    EXPECT_EQ(host.row(kRow).substr(kColumn, 6), "ACD___");
    EXPECT_EQ(host.cursorColumn, kColumn + 1);
}

TEST_F(FieldEditorTest, EveryCharacterShowsTheWholeTextAndPlacesTheCursor) {
    PushScript(host, "ab" + END);
    EXPECT_EQ(Edit(4, kModeFreeText, ""), 13);
    // fill (4), empty initial text, "A" by the character, "A" by the first key, "AB"
    std::vector<W> tail = WritesFrom(5);
    EXPECT_EQ(tail,
              (std::vector<W>{
                  {kRow, kColumn, 0, "A"}, {kRow, kColumn, 0, "A"}, {kRow, kColumn, 0, "AB"}}));
    EXPECT_EQ(host.cursorColumn, kColumn + 2);
}

/// Scanner packets ///

TEST_F(FieldEditorTest, PacketOfExactlyTheWidthIsAcceptedAsTheText) {
    // Four characters for width 4 is the upper limit of what fits. The packet replaces the initial
    // "XY" completely and ends the entry without KeyEnter.
    ScanDuringWait(host, "abcd");
    EXPECT_EQ(Edit(4, kModeFreeText, "XY"), 1);
    EXPECT_STREQ(text, "abcd") << "no capitals for scanned data";
    EXPECT_EQ(host.writes().back(), (W{kRow, kColumn, 1, "abcd"}));
    EXPECT_EQ(host.cursorShape, 0) << "an accepted packet switches the cursor off";
    EXPECT_EQ(Tones(), (std::vector<std::pair<int, int>>{{1, 60}}));
    auto setups = host.callsOf(Service::ToneSetup);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].bl(), 0);
    EXPECT_EQ(setups[0].in.cx, 3);
}

// Five characters exceed width 4. The refusal sounds tone 0 twice, and the entry goes on with its
// text intact until KeyEnter.
TEST_F(FieldEditorTest, PacketOneLongerThanTheWidthIsRefused) {
    ScanDuringWait(host, "abcde");
    host.overrides[Service::GetKey] = [this](Call&, Registers& regs) {
        regs.ax = 5;  // the key comes only after the packet
        // The first scanner read is the drain and the second takes the packet. A key queued from
        // the start would be polled before that second read, and the packet would never be seen.
        if (host.countOf(Service::ReadScanner) >= 2) {
            regs.ax = 0;
            regs.bx = kKeyEnter;
        }
    };
    EXPECT_EQ(Edit(4, kModeFreeText, "XY"), 13);
    EXPECT_STREQ(text, "XY");
    auto writes = host.writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], (W{kRow, kColumn, 0, "?"}));
    EXPECT_EQ(writes.back(), (W{kRow, kColumn, 0, "_"}));
    // The question mark and then the underscore cover the "X" on the display only; the text buffer
    // still holds "XY".
    EXPECT_EQ(host.row(kRow).substr(kColumn, 4), "_Y__");
    EXPECT_EQ(Tones(), (std::vector<std::pair<int, int>>{{0, 25}, {0, 25}}));
    for (const Call& c : host.callsOf(Service::ToneSetup))
        EXPECT_EQ(c.in.cx, 6);
    EXPECT_EQ(host.countOf(Service::ToneSetup), 2u);
    std::vector<uint16_t> delays = host.delays();
    ASSERT_FALSE(delays.empty());
    EXPECT_EQ(delays[0], 100) << "between the two tones";
}

// An accepted packet sounds tone 1. Type 7 adds three more: 2, 3, 4 for flag 0 and 5, 6, 7 for
// flag 9. Another type gets no extra tones, even with a flag set.
TEST_F(FieldEditorTest, TypeSevenPacketsAddThreeTonesByFlag) {
    struct Case {
        uint8_t type, flag;
        std::vector<std::pair<int, int>> tones;
    } cases[] = {
        {7, 0, {{1, 60}, {2, 60}, {3, 60}, {4, 60}}},
        {7, 9, {{1, 60}, {5, 60}, {6, 60}, {7, 60}}},
        {3, 1, {{1, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type) * 100 + c.flag);
        // Tones() collects from all recorded calls, so the former row's tones must go first.
        host.calls.clear();
        ScanDuringWait(host, "12", c.type, c.flag);
        EXPECT_EQ(Edit(4, kModeFreeText, ""), 1);
        EXPECT_EQ(Tones(), c.tones);
    }
}

// Types 6 and 8 make no sound and do not end the entry, so the single tone belongs to "EF".
TEST_F(FieldEditorTest, PacketsOfTypesSixAndEightAreIgnored) {
    ScanDuringWait(host, "AB", 6);
    host.pushScan("CD", 8);
    host.pushScan("EF", 0);
    EXPECT_EQ(Edit(4, kModeFreeText, ""), 1);
    EXPECT_STREQ(text, "EF");
    EXPECT_EQ(host.countOf(Service::Tone), 1u);
    EXPECT_EQ(host.delays(), std::vector<uint16_t>({0, 0})) << "waiting went on after each";
}

// The letters would be refused as numeric or date keys, and scanner-only mode drops keys
// altogether. Scanned data passes no such filter and gets neither a sign position nor a mask.
TEST_F(FieldEditorTest, PacketDataEntersUnchangedInEveryMode) {
    for (EntryMode mode : {kModeNumeric, kModeAmericanDate, kModeScannerOnly}) {
        SCOPED_TRACE(int(mode));
        ScanDuringWait(host, "ab-1.5");
        EXPECT_EQ(Edit(10, mode, "12"), 1);
        EXPECT_STREQ(text, "ab-1.5");
    }
}

// "X" has length 1, more than 0, and is refused; the empty packet has length 0, which fits, and
// clears the initial text.
TEST_F(FieldEditorTest, WidthZeroAcceptsOnlyAnEmptyPacket) {
    ScanDuringWait(host, "X");
    host.pushScan("");
    EXPECT_EQ(Edit(0, kModeFreeText, "AB"), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(host.countOf(Service::Tone), 3u) << "two for the refusal, one for the packet";
}

TEST_F(FieldEditorTest, NegativeWidthRefusesEvenAnEmptyPacket) {
    ScanDuringWait(host, "");
    // The empty poll lets the editor reach the scanner before it sees KeyEnter. Length 0 is still
    // more than -1, hence the refusal.
    host.pushKeyStatus(5);
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Edit(-1, kModeFreeText, "AB"), 13);
    EXPECT_STREQ(text, "AB");
    EXPECT_EQ(Tones(), (std::vector<std::pair<int, int>>{{0, 25}, {0, 25}}));
}

TEST_F(FieldEditorTest, PacketLengthBeyondThePacketBufferIsRefused) {
    // The host stores at most 200 bytes, so 250 data bytes cannot be there.
    std::vector<uint8_t> packet = {0, 0, 250};
    // Three header bytes and 250 data bytes. The width of 300 would admit that length, so the
    // refusal can only come from the buffer limit.
    packet.resize(253, 'Z');
    ScannerAfterDrain(host);
    host.pushScanBytes(packet);
    host.pushKeyStatus(5);
    host.pushKey(kKeyEnter);
    EXPECT_EQ(Edit(300, kModeFreeText, "AB"), 13);
    EXPECT_STREQ(text, "AB");
    EXPECT_EQ(host.countOf(Service::Tone), 2u);
}

// KeyLeft and KeyBackspace change nothing at index 0, but they still count as the first key and
// end the wait for a packet.
TEST_F(FieldEditorTest, AfterTheFirstKeyTheScannerIsNoLongerRead) {
    for (uint16_t first : {kKeyLeft, kKeyBackspace, CharKey('a')}) {
        SCOPED_TRACE(first);
        host.calls.clear();
        // Each row leaves its "NEW" packet unread, so the queue must be emptied for the size check
        // below to hold.
        host.scans.clear();
        ScanDuringWait(host, "NEW");
        host.pushKey(first);
        // Two empty polls give the editor the chance to read the scanner again, which it must not
        // take.
        host.pushKeyStatus(5);
        host.pushKeyStatus(5);
        host.pushKey(kKeyEnter);
        EXPECT_EQ(Edit(10, kModeFreeText, "AB"), 13);
        EXPECT_EQ(host.countOf(Service::ReadScanner), 1u) << "only the drain";
        EXPECT_EQ(host.scans.size(), 1u);
        EXPECT_EQ(text[1], 'B');
    }
    host.scans.clear();
}

/// Time-out ///

TEST_F(FieldEditorTest, TimeOutEndsWhenMoreThanItsSecondsPass) {
    // Whole seconds are compared: 2 is not more than 2, so the entry ends when the count reaches
    // 3, after 30 delays of 100 ms.
    FastDelays(host);
    int64_t start = host.clockMs;
    EXPECT_EQ(Edit(4, kModeFreeText, "AB", 2), 2);
    EXPECT_EQ(host.clockMs - start, 3000);
    EXPECT_STREQ(text, "AB");
}

// Zero elapsed seconds are already more than -1, so a single key poll and a single delay come
// before the end.
TEST_F(FieldEditorTest, NegativeTimeOutEndsAtTheFirstTest) {
    EXPECT_EQ(Edit(4, kModeFreeText, "AB", -1), 2);
    EXPECT_EQ(host.countOf(Service::GetKey), 1u);
    EXPECT_EQ(host.delays(), std::vector<uint16_t>({0}));
}

TEST_F(FieldEditorTest, TimeOutZeroWaitsWithoutLimit) {
    FastDelays(host, 1000);
    // The key arrives after ten minutes of fake time. KeysOnTime keeps a reference to this deque,
    // so it must outlive the Edit call.
    std::deque<std::pair<int64_t, uint16_t>> keys = {{host.clockMs + 600 * 1000, kKeyEnter}};
    KeysOnTime(host, keys);
    EXPECT_EQ(Edit(4, kModeFreeText, "AB", 0), 13);
    EXPECT_TRUE(keys.empty());
}

TEST_F(FieldEditorTest, DroppedKeysAndIgnoredPacketsRestartTheTimeOut) {
    FastDelays(host);
    int64_t start = host.clockMs;
    // The dropped key restarts the count at second 1. Without that the entry would end at second
    // 3, before the packet at 3.5 s arrives. The packet restarts it at second 3, and more than two
    // seconds later is second 6.
    std::deque<std::pair<int64_t, uint16_t>> keys = {{start + 1500, CharKey('a')}};
    KeysOnTime(host, keys);
    std::deque<std::pair<int64_t, std::vector<uint8_t>>> packets = {{start + 3500, {6, 0, 0}}};
    PacketsOnTime(host, packets);
    // Scanner-only mode drops the key; the packet of type 6 is ignored.
    EXPECT_EQ(Edit(4, kModeScannerOnly, "AB", 2), 2);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(host.clockMs - start, 6000) << "restarted at second 3 by the packet";
}

// The "b" at 2.5 s restarts the count at second 2, so the end comes at second 5; counted from the
// "a" it would be second 3.
TEST_F(FieldEditorTest, EveryKeyWhileEditingRestartsTheTimeOut) {
    FastDelays(host);
    int64_t start = host.clockMs;
    std::deque<std::pair<int64_t, uint16_t>> keys = {{start, CharKey('a')},
                                                     {start + 2500, CharKey('b')}};
    KeysOnTime(host, keys);
    EXPECT_EQ(Edit(4, kModeFreeText, "", 2), 2);
    EXPECT_STREQ(text, "AB") << "the text as far as it was edited";
    EXPECT_EQ(host.clockMs - start, 5000);
}

/// Edit cursor ///

TEST_F(FieldEditorTest, EditCursorByDisplayCommandsOrThroughTheHost) {
    // The editor uses display commands only if the bytes at 0xE0028 and 0xE0029 are '0' and '1' in
    // that order; otherwise it sets the cursor shape through the host. A zero in a row means the
    // byte is not set at all.
    struct Case {
        const char* name;
        uint8_t first, second;
        bool direct;
    } cases[] = {
        {"signature 01", '0', '1', true},
        {"reversed", '1', '0', false},
        {"first byte only", '0', 0, false},
        {"no signature", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        // A signature left by the first row would make the later rows take the direct way too.
        host.memory.clear();
        host.memoryWrites.clear();
        if (c.first) host.memory[0xE0028] = c.first;
        if (c.second) host.memory[0xE0029] = c.second;
        // The entry ends by a packet because accepting one switches the cursor off, so both
        // switches can be checked.
        ScanDuringWait(host, "12");
        EXPECT_EQ(Edit(4, kModeFreeText, ""), 1);
        if (c.direct) {
            // Four writes of 0x0E switch the cursor on and four of 0x0C switch it off, all to one
            // address, with one delay of 1 for each group.
            std::vector<std::pair<uint32_t, uint8_t>> want(4, {0xB0000, 0x0E});
            want.insert(want.end(), 4, {0xB0000, 0x0C});
            EXPECT_EQ(host.memoryWrites, want);
            EXPECT_EQ(host.delays(), std::vector<uint16_t>({1, 1}));
            EXPECT_EQ(host.countOf(Service::SetCursorShape), 0u);
        } else {
            EXPECT_TRUE(host.memoryWrites.empty());
            auto shapes = host.callsOf(Service::SetCursorShape);
            ASSERT_EQ(shapes.size(), 2u);
            EXPECT_EQ(shapes[0].al(), 3);
            EXPECT_EQ(shapes[1].al(), 0);
            EXPECT_TRUE(host.delays().empty());
        }
    }
}

// A count of 3 from column 38 reaches column 40, each column with its own host call. A count of 0
// must make no call at all.
TEST_F(FieldEditorTest, WriteRepeatedCharWritesOneCharacterPerColumn) {
    WriteRepeatedChar(0, 38, '*', 3, 1);
    EXPECT_EQ(host.writes(), (std::vector<W>{{0, 38, 1, "*"}, {0, 39, 1, "*"}, {0, 40, 1, "*"}}));
    host.calls.clear();
    WriteRepeatedChar(0, 0, '*', 0, 0);
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace termcmd::test
