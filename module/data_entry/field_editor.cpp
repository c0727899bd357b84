#include "data_entry/field_editor.h"

#include <cstring>

#include "frame/clock_seconds.h"
#include "frame/keys.h"
#include "frame/module_data.h"
#include "frame/sounder.h"
#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

constexpr char kFillChar = '_';
constexpr char kRejectMark = '?';

constexpr char kAmericanMask[] = "MM-DD-YYYY";
constexpr char kEuropeanMask[] = "DD-MM-YYYY";
constexpr char kTimeMask[] = "HH:MM:SS";

// Packet layout: type, flag, length, then the data.
constexpr int kPacketType = 0;
constexpr int kPacketFlag = 1;
constexpr int kPacketLength = 2;
constexpr int kPacketData = HOST_SCANNER_PACKET_HEAD;
constexpr int kPacketDataCapacity = kScannerPacketSize - kPacketData;
// Packets of these types carry nothing for the field and are passed over.
constexpr uint8_t kIgnoredPacketType = 6;
constexpr uint8_t kOtherIgnoredPacketType = 8;
// A packet of this type is signalled with three more tones.
constexpr uint8_t kSignalledPacketType = 7;

// The signals of a refused and of an accepted packet.
constexpr uint16_t kRefusalSetting = 6;
constexpr uint8_t kRefusalDuration = 25;
constexpr uint16_t kRefusalPause = 100;
constexpr uint16_t kAcceptSetting = 3;
constexpr uint8_t kAcceptDuration = 60;

// Commands of the display controller that switch its cursor on and off.
constexpr uint8_t kDirectCursorOn = 0x0E;
constexpr uint8_t kDirectCursorOff = 0x0C;

// Internal outcome of the first-key wait: a key was taken, editing begins.
constexpr int16_t kGoOnEditing = -1;

// The state of one entry: the field (whose mode the first key may change)
// and the editing; it lives only as long as one FieldEditor call.
struct Entry : FieldDescription {
    char* text;
    int length;
    int cursor;
    bool decimalSeen;
    uint32_t timeoutStart;
    uint16_t keyWord;
};

/// Keys and characters ///

uint8_t KeyCode(uint16_t keyWord) {
    return HostLow(keyWord);
}

// The key's character; the space key carries none of its own.
char KeyCharacter(uint16_t keyWord) {
    return keyWord == HOST_KEY_SPACE ? ' ' : static_cast<char>(HostHigh(keyWord));
}

bool IsEndCode(uint8_t code) {
    return code == HOST_KEY_F1 || code == HOST_KEY_ENTER || code == HOST_KEY_F2 ||
           code == HOST_KEY_F3;
}

bool IsCursorCode(uint8_t code) {
    return code == HOST_KEY_LEFT || code == HOST_KEY_RIGHT || code == HOST_KEY_BACKSPACE;
}

// While editing, F1 and Enter end the entry only as whole key words.
bool IsEndKeyWhileEditing(uint16_t keyWord) {
    uint8_t code = KeyCode(keyWord);
    return keyWord == HOST_KEY_ENTER || keyWord == HOST_KEY_F1 || code == HOST_KEY_F2 ||
           code == HOST_KEY_F3;
}

bool IsNumericMode(EntryMode mode) {
    return mode == kModeNumeric || mode == kModeNumericNS;
}

// The range test is strict and on the signed byte, so 128-255 never pass.
bool InModeRange(EntryMode mode, char c) {
    int8_t value = static_cast<int8_t>(c);
    if (mode >= kModeNumeric && mode <= kModeTime) return value > 43 && value < 58;
    return value > 31 && value < 123;
}

// A character the field takes from the keyboard; numeric fields refuse '/'.
bool TakesCharacter(EntryMode mode, char c) {
    return InModeRange(mode, c) && !(mode == kModeNumeric && c == '/');
}

char Capital(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool IsDecimalSeparator(char c) {
    return c == '.' || c == ',';
}
bool IsMaskSeparator(char c) {
    return c == '-' || c == ':';
}

int FirstEditable(const Entry& e) {
    return e.mode == kModeNumeric ? 1 : 0;
}

/// Display and time ///

void PlaceCursor(const Entry& e) {
    HostSetCursor(e.row, static_cast<uint8_t>(e.column + e.cursor));
}

// Terminates the text at its length and shows it from the field's start.
void ShowText(const Entry& e) {
    e.text[e.length] = '\0';
    uint16_t countBack = 0;
    HostWriteText(e.text, static_cast<uint16_t>(e.length), e.row, e.column, &countBack, 0);
}

// The field's empty positions; a field of no positions shows nothing.
void DrawFill(const Entry& e) {
    if (e.width > 0)
        WriteRepeatedChar(e.row, e.column, kFillChar, static_cast<uint16_t>(e.width), 0);
}

void RestartTimeout(Entry& e) {
    e.timeoutStart = GetClockSeconds();
}

// The difference is signed, so a negative time-out ends at the first test.
bool TimedOut(const Entry& e) {
    if (e.timeout == 0) return false;
    return static_cast<int32_t>(GetClockSeconds() - e.timeoutStart) > int32_t{e.timeout};
}

void DrainScanner() {
    while (HostReadScanner(ModuleData.ScannerPacket, kScannerPacketSize) != HOST_STATUS_NOT_READY)
        HostDelay(0);
}

const char* MaskOf(EntryMode mode) {
    if (mode == kModeAmericanDate) return kAmericanMask;
    if (mode == kModeEuropeanDate) return kEuropeanMask;
    return kTimeMask;
}

/// Start ///

void StartEntry(Entry& e, const char* initialText) {
    e.decimalSeen = false;
    if (e.mode != kModeScannerOnly) {
        SetEditCursor(true);
        HostSetCursor(e.row, e.column);
    }
    DrainScanner();
    e.timeoutStart = GetClockSeconds();
    DrawFill(e);
    if (initialText[0] == '\0' && IsDateTimeMode(e.mode)) initialText = MaskOf(e.mode);

    int length = static_cast<int>(strlen(initialText));
    uint16_t countBack = 0;
    HostWriteText(initialText, static_cast<uint16_t>(length), e.row, e.column, &countBack, 0);
    memmove(e.text, initialText, static_cast<size_t>(length) + 1);  // may be the text itself

    e.length = length;
    e.cursor = IsNumericMode(e.mode) && length > 0 ? 1 : 0;
    PlaceCursor(e);
}

/// Entering a character ///

// Overwrites the character under the cursor; the text grows only when the
// cursor passes its end.
void EnterCharacter(Entry& e, char c) {
    bool written = true;
    if (e.mode == kModeNumeric && c == '-') {
        if (e.signToggle) e.text[0] = e.text[0] == '-' ? ' ' : '-';
        written = false;
    } else if (e.mode == kModeNumeric && IsDecimalSeparator(c)) {
        if (e.decimalSeen || !e.decimalsAllowed) {
            written = false;
        } else {
            if (e.cursor == 1) e.text[e.cursor++] = '0';  // a leading separator gets its zero
            e.text[e.cursor++] = c;
            e.decimalSeen = true;
        }
    } else if (e.mode == kModeNumeric) {
        if (IsDecimalSeparator(e.text[e.cursor])) e.decimalSeen = false;
        e.text[e.cursor++] = c;
    } else {
        e.text[e.cursor++] = c;
        // Typing runs over the mask's separators; past the text there are none.
        if (IsDateTimeMode(e.mode) && e.cursor < e.length && IsMaskSeparator(e.text[e.cursor]))
            ++e.cursor;
    }
    if (written) {
        PlaceCursor(e);
        if (e.cursor > e.length) e.length = e.cursor;
    }
    ShowText(e);
}

/// Scanner packet ///

void RefusePacket(const Entry& e) {
    WriteRepeatedChar(e.row, e.column, kRejectMark, 1, 0);
    SoundTone(kRefusalSetting, kAlertTone, kRefusalDuration);
    HostDelay(kRefusalPause);
    SoundTone(kRefusalSetting, kAlertTone, kRefusalDuration);
    WriteRepeatedChar(e.row, e.column, kFillChar, 1, 0);
}

void AcceptPacket(Entry& e, const char* data, int length, uint8_t type, uint8_t flag) {
    uint16_t countBack = 0;
    HostWriteText(data, static_cast<uint16_t>(length), e.row, e.column, &countBack, 1);
    memcpy(e.text, data, static_cast<size_t>(length));
    e.text[length] = '\0';
    SetEditCursor(false);
    SoundTone(kAcceptSetting, kAcceptTone, kAcceptDuration);
    if (type == kSignalledPacketType) {
        uint8_t first = flag == 0 ? kSignalTonesFlagClear : kSignalTonesFlagSet;
        for (uint8_t tone = first; tone < first + kSignalToneCount; ++tone)
            HostTone(tone, kAcceptDuration);
    }
}

// True when the packet in ModuleData.ScannerPacket was accepted as the text.
bool TakePacket(Entry& e) {
    RestartTimeout(e);
    const uint8_t* packet = ModuleData.ScannerPacket;
    uint8_t type = packet[kPacketType];
    int length = packet[kPacketLength];
    if (type == kIgnoredPacketType || type == kOtherIgnoredPacketType) return false;
    // A length the packet buffer cannot hold is refused like a long one.
    if (length > e.width || length > kPacketDataCapacity) {
        RefusePacket(e);
        return false;
    }
    AcceptPacket(e, reinterpret_cast<const char*>(packet + kPacketData), length, type,
                 packet[kPacketFlag]);
    return true;
}

/// Waiting for the first key ///

bool IsTakenFirstKey(const Entry& e) {
    if (e.mode == kModeScannerOnly) return false;
    char c = KeyCharacter(e.keyWord);
    if (e.mode == kModeNumeric && c == '/') return false;
    return InModeRange(e.mode, c) || IsCursorCode(KeyCode(e.keyWord)) ||
           e.keyWord == HOST_KEY_SPACE;
}

// Keys and scanner packets both count until the first key is taken.
int16_t WaitForFirstKey(Entry& e) {
    for (;;) {
        uint16_t keyWord = 0;
        if (HostGetKey(&keyWord) == HOST_STATUS_OK) {
            e.keyWord = keyWord;
            if (e.mode == kModeNumericNS) e.mode = kModeNumeric;
            RestartTimeout(e);
            uint8_t code = KeyCode(keyWord);
            if (code == HOST_KEY_CANCEL) return kEntryCancelled;
            if (IsEndCode(code)) return code;
            if (IsTakenFirstKey(e)) return kGoOnEditing;
        }
        if (HostReadScanner(ModuleData.ScannerPacket, kScannerPacketSize) !=
                HOST_STATUS_NOT_READY &&
            TakePacket(e))
            return kEntryScanned;
        HostDelay(0);
        if (TimedOut(e)) return kEntryTimedOut;
    }
}

/// The first key ///

void TakeFirstKey(Entry& e) {
    char c = Capital(KeyCharacter(e.keyWord));
    uint8_t code = KeyCode(e.keyWord);
    if (e.mode == kModeNumeric) {
        if (e.length > 0) {
            e.decimalSeen = strchr(e.text, '.') != nullptr || strchr(e.text, ',') != nullptr;
        } else {
            e.text[0] = ' ';  // the sign position
            e.length = 1;
            e.text[1] = '\0';
        }
        e.cursor = 1;
    }
    PlaceCursor(e);
    if (e.cursor < e.width && !IsCursorCode(code)) EnterCharacter(e, c);
    // A first KeyRight does not skip a mask separator; KeyLeft and KeyBackspace
    // leave the cursor at the first editable position.
    if (code == HOST_KEY_RIGHT && e.cursor < e.width && e.cursor < e.length) {
        ++e.cursor;
        PlaceCursor(e);
    }
    ShowText(e);
}

/// Editing ///

// Only a delivered key ends the wait: a failed poll is no key, so it can
// neither repeat the last key nor keep the loop from yielding.
bool WaitForKey(Entry& e) {
    uint16_t keyWord = 0;
    for (;;) {
        if (HostGetKey(&keyWord) == HOST_STATUS_OK) break;
        HostDelay(0);
        if (TimedOut(e)) return false;
    }
    e.keyWord = keyWord;
    return true;
}

void DeleteLeft(Entry& e) {
    if (e.cursor <= FirstEditable(e)) return;
    if (IsDecimalSeparator(e.text[e.cursor - 1])) e.decimalSeen = false;
    if (e.cursor < e.length) {
        char* gap = e.text + e.cursor - 1;
        memmove(gap, gap + 1, static_cast<size_t>(e.length - e.cursor) + 1);
    }
    --e.cursor;
    --e.length;
    DrawFill(e);
    ShowText(e);
    PlaceCursor(e);
}

void MoveLeft(Entry& e) {
    int first = FirstEditable(e);
    if (e.cursor <= first) return;
    --e.cursor;
    if (IsDateTimeMode(e.mode) && e.cursor > first && IsMaskSeparator(e.text[e.cursor])) --e.cursor;
    PlaceCursor(e);
}

void MoveRight(Entry& e) {
    if (e.cursor >= e.width || e.cursor >= e.length) return;
    ++e.cursor;
    if (IsDateTimeMode(e.mode) && IsMaskSeparator(e.text[e.cursor])) ++e.cursor;
    PlaceCursor(e);
}

// From the first key on only the keyboard is read.
int16_t EditField(Entry& e) {
    for (;;) {
        if (IsEndKeyWhileEditing(e.keyWord)) return KeyCode(e.keyWord);
        if (!WaitForKey(e)) return kEntryTimedOut;
        char c = KeyCharacter(e.keyWord);
        RestartTimeout(e);
        if (e.keyWord == HOST_KEY_CANCEL) return kEntryCancelled;

        uint8_t code = KeyCode(e.keyWord);
        if (TakesCharacter(e.mode, c) && e.cursor < e.width && !IsCursorCode(code))
            EnterCharacter(e, Capital(c));
        if (IsDateTimeMode(e.mode) && code == HOST_KEY_BACKSPACE) code = HOST_KEY_LEFT;
        if (code == HOST_KEY_BACKSPACE)
            DeleteLeft(e);
        else if (code == HOST_KEY_LEFT)
            MoveLeft(e);
        else if (code == HOST_KEY_RIGHT)
            MoveRight(e);
    }
}

}  // namespace

int16_t FieldEditor(const FieldDescription& field, const char* initialText, char* text) {
    Entry e{};
    static_cast<FieldDescription&>(e) = field;
    e.text = text;

    StartEntry(e, initialText);
    int16_t result = WaitForFirstKey(e);
    if (result != kGoOnEditing) return result;
    TakeFirstKey(e);
    return EditField(e);
}

bool IsDateTimeMode(EntryMode mode) {
    return mode == kModeAmericanDate || mode == kModeEuropeanDate || mode == kModeTime;
}

void SetEditCursor(bool on) {
    if (IsDirectCursorTerminal()) {
        uint8_t command = on ? kDirectCursorOn : kDirectCursorOff;
        for (int i = 0; i < 4; ++i)
            WriteDisplayCommand(command);
        HostDelay(1);
    } else {
        HostSetCursorShape(on ? HOST_CURSOR_SHOWN : HOST_CURSOR_HIDDEN);
    }
}

bool IsDirectCursorTerminal() {
    uint8_t first = ReadRealModeByte(0xE000, 0x0028);
    uint8_t second = ReadRealModeByte(0xE000, 0x0029);
    return first == '0' && second == '1';
}

int WriteDisplayCommand(uint8_t command) {
    WriteRealModeByte(0xB000, 0x0000, command);
    return 1;
}

void WriteRepeatedChar(uint8_t row, uint8_t column, char character, uint16_t count,
                       uint8_t displayMode) {
    uint16_t countBack = 0;
    for (uint16_t i = 0; i < count; ++i)
        HostWriteText(&character, 1, row, static_cast<uint8_t>(column + i), &countBack,
                      displayMode);
}

}  // namespace termcmd
