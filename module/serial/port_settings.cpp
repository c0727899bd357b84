#include "frame/error_box.h"
#include "frame/fields.h"
#include "host/host_services.h"
#include "serial/serial_commands.h"
#include "serial/serial_keywords.h"

namespace termcmd {

PortSettingsEntries PortSettingsTable = kPortSettingsAtLoad;

static_assert(sizeof(PortSettingsEntries) == 10, "the table is two entries of five bytes");

namespace {

// Every keyword of SET in one list, each group in its test order: the first
// keyword of a group that occurs anywhere wins.
constexpr const char* kSetKeywords[] = {
    "SERIAL_1",    "SERIAL_2",  // ports
    "BAUD_110",    "BAUD_150",    "BAUD_300",    "BAUD_1200",
    "BAUD_2400",   "BAUD_4800",   "BAUD_9600",   "BAUD_19200",  // baud
    "PARITY_NONE", "PARITY_EVEN", "PARITY_ODD",                 // parity
    "STOP_BITS_1", "STOP_BITS_2",                               // stop bits
    "DATA_BITS_6", "DATA_BITS_7", "DATA_BITS_8",                // data bits
    "PURGE",
};
static_assert(IsKeywordList(kSetKeywords), "SET's keywords fit the keyword body's pass");
static_assert(BeginsWithPorts(kSetKeywords, false), "SET's list begins with the port names");
constexpr KeywordList kSetList = MakeKeywordList(kSetKeywords);

// A group of the list: its first keyword, how many follow it, each one's
// code in the same order, and the stem that all of them begin with.
struct KeywordGroup {
    int first;
    int count;
    uint8_t codes[8];
    const char* stem;
};
constexpr KeywordGroup kBaudGroup = {2, 8, {0, 1, 2, 3, 4, 5, 6, 7}, "BAUD_"};
constexpr KeywordGroup kParityGroup = {10, 3, {0, 2, 1}, "PARITY_"};
constexpr KeywordGroup kStopBitGroup = {13, 2, {1, 2}, "STOP_BITS_"};
constexpr KeywordGroup kDataBitGroup = {15, 3, {1, 2, 3}, "DATA_BITS_"};
constexpr int kPurgeKeyword = 18;

// The group's keywords, and they alone, begin with its stem.
constexpr bool GroupInList(const KeywordGroup& group) {
    for (int k = 0; k < kSetList.count; ++k) {
        bool stem = true;
        for (int i = 0; stem && group.stem[i] != '\0'; ++i)
            stem = kSetKeywords[k][i] == group.stem[i];
        if (stem != (k >= group.first && k < group.first + group.count)) return false;
    }
    return true;
}
static_assert(GroupInList(kBaudGroup), "the baud group's keywords");
static_assert(GroupInList(kParityGroup), "the parity group's keywords");
static_assert(GroupInList(kStopBitGroup), "the stop bit group's keywords");
static_assert(GroupInList(kDataBitGroup), "the data bit group's keywords");
static_assert(kSetKeywords[kPurgeKeyword][0] == 'P' && kSetKeywords[kPurgeKeyword][1] == 'U',
              "PURGE's place in the list");

constexpr uint8_t kBaud9600 = 6;
constexpr uint8_t kParityNone = 0;
constexpr uint8_t kOneStopBit = 1;
constexpr uint8_t kSevenDataBits = 2;
constexpr uint8_t kEightDataBits = 3;

// The code of the group's first keyword, in its order, that occurs in the
// body.
bool FindGroupCode(const KeywordPlaces& places, const KeywordGroup& group, uint8_t* code) {
    uint32_t found = places.found >> group.first & ((1u << group.count) - 1);
    if (found == 0) return false;
    *code = group.codes[__builtin_ctz(found)];  // the first in the group's order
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
void MergeKeywords(const KeywordPlaces& places, int index) {
    PortSettingsEntries& t = PortSettingsTable;
    if (!FindGroupCode(places, kBaudGroup, &t.BaudCode[index]) && t.BaudCode[index] == kCodeUnset)
        t.BaudCode[index] = kBaud9600;
    if (!FindGroupCode(places, kParityGroup, &t.ParityCode[index]) &&
        t.ParityCode[index] == kCodeUnset)
        t.ParityCode[index] = kParityNone;
    if (!FindGroupCode(places, kStopBitGroup, &t.StopBitCode[index]) &&
        t.StopBitCode[index] == kCodeUnset)
        t.StopBitCode[index] = kOneStopBit;
    if (FindGroupCode(places, kDataBitGroup, &t.DataBitCode[index])) {
        if (t.DataBitCode[index] == kEightDataBits) t.ParityCode[index] = kParityNone;
    } else if (t.DataBitCode[index] == kCodeUnset && t.ParityCode[index] == kParityNone) {
        t.DataBitCode[index] = kEightDataBits;
    } else {
        t.DataBitCode[index] = kSevenDataBits;
    }
}

}  // namespace

uint16_t SetCommand(const CommandRecord& record) {
    KeywordPlaces places;
    FindKeywords<kSetList>(record, &places);
    uint8_t port = RecordPort(record, places);
    if (port == 0) return 0;
    int index = port - 1;
    uint8_t codes[4];
    GetPresentCodes(PortSettingsTable.PortNumber[index], codes);
    StoreCodes(index, codes);
    MergeKeywords(places, index);

    if (!KeywordFound(places, kPurgeKeyword)) {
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
