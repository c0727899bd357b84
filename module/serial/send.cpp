#include <cstring>

#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "frame/variables.h"
#include "host/host_services.h"
#include "serial/serial_commands.h"
#include "serial/serial_keywords.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

constexpr const char* kSendKeywords[] = {"SERIAL_1", "SERIAL_2", "VAR"};
static_assert(IsKeywordList(kSendKeywords), "SEND's keywords fit the keyword body's pass");
static_assert(BeginsWithPorts(kSendKeywords, true),
              "SEND's list begins with the port names and VAR");
constexpr KeywordList kSendList = MakeKeywordList(kSendKeywords);

constexpr int kBlockSize = HOST_SERIAL_BLOCK_MAX;
constexpr uint16_t kPauseAfterWrite = 5;

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Up to two hexadecimal digits, ending at the first character that is not
// one; a NUL is never a digit, so the text's end is never passed.
char EscapeByte(const char* digits) {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        int digit = HexDigitValue(digits[i]);
        if (digit < 0) break;
        value = value * 16 + digit;
    }
    return static_cast<char>(value);
}

// Rewrites backslash-X-digit-digit as one byte, in place; the text only
// ever gets shorter. Any other backslash is kept with the character after
// it. The runs between backslashes move in one piece each, the terminating
// NUL with the last run.
void DecodeEscapes(char* text) {
    int length = static_cast<int>(strlen(text));
    int read = 0, write = 0;
    while (read <= length) {
        if (text[read] != '\\') {
            const void* slash = memchr(text + read, '\\', static_cast<size_t>(length - read));
            int run =
                (slash != nullptr ? static_cast<const char*>(slash) - text : length + 1) - read;
            memmove(text + write, text + read, static_cast<size_t>(run));
            read += run;
            write += run;
        } else if (IsOptionLetter(text[read + 1], 'X')) {
            text[write++] = EscapeByte(text + read + 2);
            read += 4;
        } else {
            text[write++] = text[read];
            text[write++] = text[read + 1];
            read += 2;
        }
    }
    // A pass without escapes has copied the terminator as its last byte; a
    // NUL after it would lie past a buffer that the text fills.
    if (write <= length) text[write] = '\0';
}

}  // namespace

bool SendInBlocks(uint8_t port, const char* text) {
    for (;;) {
        uint16_t count = static_cast<uint16_t>(strnlen(text, kBlockSize));
        if (count == 0) return true;
        uint16_t status;
        do {
            uint16_t word = 0;
            status = HostSerialWrite(port, count, text, &word);
            HostDelay(kPauseAfterWrite);
        } while (status == HOST_STATUS_NOT_READY);
        if (PortFailed(status)) return false;
        text += count;
    }
}

uint16_t SendCommand(const CommandRecord& record) {
    KeywordPlaces places;
    FindKeywords<kSendList>(record, &places);
    uint8_t port = RecordPort(record, places);
    int16_t number = 0;
    if (port == 0 || !RecordVariable<kSendList>(record, places, &number)) return 0;
    char* text = MakeKeywordBody(record);  // what a read that stores nothing leaves
    if (ReadVariable(number, text) == HOST_STATUS_FAILED) {
        ShowRecordError(record, "S2");
        return 0;
    }
    // A host that stored no NUL within the buffer cannot run the pass off it.
    text[kScratchTextSize - 1] = '\0';
    DecodeEscapes(text);
    if (!SendInBlocks(port, text)) ShowRecordError(record, "S4");
    return 0;
}

}  // namespace termcmd
