#include <cstring>

#include "frame/error_box.h"
#include "frame/fields.h"
#include "host/host_services.h"
#include "serial/serial_commands.h"
#include "serial/serial_keywords.h"

namespace termcmd {

PortSettingsEntries PortSettingsTable = kPortSettingsAtLoad;

static_assert(sizeof(PortSettingsEntries) == 10, "the table is two entries of five bytes");

namespace {

struct KeywordCode {
    const char* keyword;
    uint8_t code;
};

// Each group in its test order: the first keyword found wins. Every
// keyword of a group begins with the group's stem.
constexpr KeywordCode kBaudKeywords[] = {
    {"BAUD_110", 0},  {"BAUD_150", 1},  {"BAUD_300", 2},  {"BAUD_1200", 3},
    {"BAUD_2400", 4}, {"BAUD_4800", 5}, {"BAUD_9600", 6}, {"BAUD_19200", 7},
};
constexpr KeywordCode kParityKeywords[] = {
    {"PARITY_NONE", 0},
    {"PARITY_EVEN", 2},
    {"PARITY_ODD", 1},
};
constexpr KeywordCode kStopBitKeywords[] = {
    {"STOP_BITS_1", 1},
    {"STOP_BITS_2", 2},
};
constexpr KeywordCode kDataBitKeywords[] = {
    {"DATA_BITS_6", 1},
    {"DATA_BITS_7", 2},
    {"DATA_BITS_8", 3},
};
constexpr char kBaudStem[] = "BAUD_";
constexpr char kParityStem[] = "PARITY_";
constexpr char kStopBitStem[] = "STOP_BITS_";
constexpr char kDataBitStem[] = "DATA_BITS_";

template <int N>
constexpr bool AllBeginWith(const KeywordCode (&group)[N], const char* stem) {
    for (const KeywordCode& k : group)
        for (int i = 0; stem[i] != '\0'; ++i)
            if (k.keyword[i] != stem[i]) return false;
    return true;
}
static_assert(AllBeginWith(kBaudKeywords, kBaudStem), "a baud keyword without the stem");
static_assert(AllBeginWith(kParityKeywords, kParityStem), "a parity keyword without the stem");
static_assert(AllBeginWith(kStopBitKeywords, kStopBitStem), "a stop bit keyword without the stem");
static_assert(AllBeginWith(kDataBitKeywords, kDataBitStem), "a data bit keyword without the stem");

constexpr uint8_t kBaud9600 = 6;
constexpr uint8_t kParityNone = 0;
constexpr uint8_t kOneStopBit = 1;
constexpr uint8_t kSevenDataBits = 2;
constexpr uint8_t kEightDataBits = 3;

// Whether the text at `at` begins with the keyword; its first stemLength
// characters are known to be there.
bool KeywordBeginsAt(const char* at, const char* keyword, int stemLength) {
    for (int i = stemLength; keyword[i] != '\0'; ++i)
        if (at[i] != keyword[i]) return false;
    return true;
}

// The group's first keyword, in its order, that occurs anywhere in the
// body. Each place the stem occurs is tried against the keywords not yet
// beaten, so the body is searched for the stem instead of for each keyword.
template <int N>
bool FindGroupCode(const char* body, const char* stem, const KeywordCode (&group)[N],
                   uint8_t* code) {
    const int stemLength = static_cast<int>(strlen(stem));
    int best = N;
    for (const char* at = FindKeyword(body, stem); at != nullptr && best > 0;
         at = FindKeyword(at + 1, stem)) {
        for (int k = 0; k < best; ++k) {
            if (KeywordBeginsAt(at, group[k].keyword, stemLength)) {
                best = k;
                break;
            }
        }
    }
    if (best == N) return false;
    *code = group[best].code;
    return true;
}

// A read that fails leaves the buffer as a port that was never set.
void GetPresentCodes(uint8_t port, uint8_t* codes) {
    for (int i = 0; i < 4; ++i)
        codes[i] = kCodeUnset;
    HostGetPortSettings(port, codes);
}

void StoreCodes(int index, const uint8_t* codes) {
    PortSettingsTable.BaudCode[index] = codes[0];
    PortSettingsTable.ParityCode[index] = codes[1];
    PortSettingsTable.StopBitCode[index] = codes[2];
    PortSettingsTable.DataBitCode[index] = codes[3];
}

bool EntryMatches(int index, const uint8_t* codes) {
    return codes[0] == PortSettingsTable.BaudCode[index] &&
           codes[1] == PortSettingsTable.ParityCode[index] &&
           codes[2] == PortSettingsTable.StopBitCode[index] &&
           codes[3] == PortSettingsTable.DataBitCode[index];
}

uint16_t ApplyEntry(uint8_t port, int index) {
    return HostSetPortSettings(
        port, PortSettingsTable.BaudCode[index], PortSettingsTable.ParityCode[index],
        PortSettingsTable.StopBitCode[index], PortSettingsTable.DataBitCode[index]);
}

// The record's keywords over the codes the entry holds; codes never set
// get the defaults, and eight data bits always go without parity.
void MergeKeywords(const char* body, int index) {
    PortSettingsEntries& t = PortSettingsTable;
    if (!FindGroupCode(body, kBaudStem, kBaudKeywords, &t.BaudCode[index]) &&
        t.BaudCode[index] == kCodeUnset)
        t.BaudCode[index] = kBaud9600;
    if (!FindGroupCode(body, kParityStem, kParityKeywords, &t.ParityCode[index]) &&
        t.ParityCode[index] == kCodeUnset)
        t.ParityCode[index] = kParityNone;
    if (!FindGroupCode(body, kStopBitStem, kStopBitKeywords, &t.StopBitCode[index]) &&
        t.StopBitCode[index] == kCodeUnset)
        t.StopBitCode[index] = kOneStopBit;
    if (FindGroupCode(body, kDataBitStem, kDataBitKeywords, &t.DataBitCode[index])) {
        if (t.DataBitCode[index] == kEightDataBits) t.ParityCode[index] = kParityNone;
    } else if (t.DataBitCode[index] == kCodeUnset && t.ParityCode[index] == kParityNone) {
        t.DataBitCode[index] = kEightDataBits;
    } else {
        t.DataBitCode[index] = kSevenDataBits;
    }
}

}  // namespace

uint16_t SetCommand(const char* record) {
    const char* body = nullptr;
    uint8_t port = RecordPort(record, &body);
    if (port == 0) return 0;
    int index = port - 1;
    uint8_t codes[4];
    GetPresentCodes(PortSettingsTable.PortNumber[index], codes);
    StoreCodes(index, codes);
    MergeKeywords(body, index);

    if (FindKeyword(body, "PURGE") == nullptr) {
        GetPresentCodes(PortSettingsTable.PortNumber[index], codes);
        if (EntryMatches(index, codes)) return 0;
    }
    if (PortFailed(ApplyEntry(port, index))) ShowRecordError(record, "S4");
    return 0;
}

void ReassertPortSettings() {
    for (int index = 0; index < 2; ++index) {
        if (PortSettingsTable.BaudCode[index] == kCodeUnset) continue;
        uint8_t port = PortSettingsTable.PortNumber[index];
        uint8_t codes[4];
        GetPresentCodes(port, codes);
        if (!EntryMatches(index, codes)) ApplyEntry(port, index);
    }
}

}  // namespace termcmd
