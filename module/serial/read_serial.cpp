#include "frame/clock_seconds.h"
#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/keys.h"
#include "frame/module_data.h"
#include "frame/variables.h"
#include "host/host_services.h"
#include "serial/serial_commands.h"
#include "serial/serial_keywords.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

constexpr uint16_t kPauseBeforeRead = 5;
constexpr uint16_t kPauseAfterKeyPoll = 1;

constexpr uint32_t kDefaultTimeout = 10;
constexpr uint8_t kDefaultTerminator = 0;
constexpr uint16_t kDefaultMaximum = 100;

struct Reception {
    uint8_t port;
    int16_t variable;
    uint32_t timeout;  // seconds of silence; 0 waits without limit
    uint8_t terminator;
    uint16_t maximum;
};

constexpr const char* kReadKeywords[] = {"SERIAL_1", "SERIAL_2", "VAR",
                                         "TIMEOUT",  "CHAR",     "LENGTH"};
static_assert(IsKeywordList(kReadKeywords), "READ S's keywords fit the keyword body's pass");
static_assert(BeginsWithPorts(kReadKeywords, true),
              "READ S's list begins with the port names and VAR");
constexpr KeywordList kReadList = MakeKeywordList(kReadKeywords);
constexpr int kTimeoutKeyword = 3;
constexpr int kCharKeyword = 4;
constexpr int kLengthKeyword = 5;

int32_t ValueOr(const CommandRecord& record, const KeywordPlaces& places, int keyword,
                int32_t absent) {
    if (!KeywordFound(places, keyword)) return absent;
    return KeywordValue<kReadList>(record, places, keyword);
}

// The whole KeyWord 4 cancels; any other key is taken and dropped.
bool CancelPressed() {
    return PollForCancel(&ModuleData.KeyWord);
}

// The reception loop. A failed port or variable ends it with an error box
// and 0; the characters written before stay in the variable.
uint16_t Receive(const CommandRecord& record, const Reception& r) {
    char* received = ModuleData.ScratchText;
    uint32_t start = GetClockSeconds();
    received[1] = '\0';
    uint16_t count = 0;
    for (;;) {
        if (r.timeout != 0 && GetClockSeconds() - start > r.timeout) return 1;
        HostDelay(kPauseBeforeRead);
        received[0] = '\0';
        uint16_t word = 0;
        uint16_t status = HostSerialRead(r.port, 1, received, &word);
        if (PortFailed(status)) {
            ShowRecordError(record, "S4");
            return 0;
        }
        if (status == HOST_STATUS_OK) {
            start = GetClockSeconds();
            ++count;
            // From here on the write's status stands in the terminator test.
            status = WriteVariable(r.variable, received);
            if (status == HOST_STATUS_FAILED || status == HOST_STATUS_REFUSED) {
                ShowRecordError(record, status == HOST_STATUS_FAILED ? "S2" : "S5");
                return 0;
            }
        }
        if (CancelPressed()) return 1;
        HostDelay(kPauseAfterKeyPoll);
        if (status != HOST_STATUS_NOT_READY && static_cast<uint8_t>(received[0]) == r.terminator)
            return 0;
        if (count >= r.maximum) return 0;
    }
}

}  // namespace

uint16_t ReadSerialCommand(const CommandRecord& record) {
    KeywordPlaces places;
    FindKeywords<kReadList>(record, &places);
    Reception r;
    r.port = RecordPort(record, places);
    if (r.port == 0 || !RecordVariable<kReadList>(record, places, &r.variable)) return 0;
    r.timeout = static_cast<uint32_t>(ValueOr(record, places, kTimeoutKeyword, kDefaultTimeout));
    r.terminator = static_cast<uint8_t>(ValueOr(record, places, kCharKeyword, kDefaultTerminator));
    r.maximum = static_cast<uint16_t>(ValueOr(record, places, kLengthKeyword, kDefaultMaximum));
    return Receive(record, r);
}

}  // namespace termcmd
