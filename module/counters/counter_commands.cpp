/*
 * Steps, resets and stores the host's counters, and measures how far one of them counts during an
 * interval. Each command picks its work by an option letter and returns 0 in every case, so
 * results show only in the counter, the variable, the interval or an error box. Counts are handled
 * as 32 bits, although the host takes them back in two 16-bit halves. The sampling interval
 * outlives a record: one DI_RATE sets it and later ones use it.
 */
#include "counters/counter_commands.h"

#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "frame/variables.h"
#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {

int16_t RateInterval = 200;

namespace {

constexpr int kOptionColumn = 10;
constexpr int kCountTextSize = 11;  // ten digits and the NUL

// A failed read delivers no count; the callers then do nothing further, as
// a step or a sample from an unknown count would corrupt the host's count.
bool ReadCount(int16_t counter, uint32_t* count) {
    return HostReadCounter(static_cast<uint8_t>(counter), count) == HOST_STATUS_OK;
}

// Splits the count into low and high halves: 70000 goes out as 4464 and 1.
void SetCount(int16_t counter, uint32_t count) {
    HostSetCounter(static_cast<uint8_t>(counter), static_cast<uint16_t>(count & 0xFFFF),
                   static_cast<uint16_t>(count >> 16));
}

}  // namespace

/// DICOUNT ///

namespace {

constexpr int kDicountCounterColumn = 20;
constexpr int kDicountVariableColumn = 32;
constexpr int16_t kDicountMinLength = 21;
constexpr int16_t kStoreMinLength = 33;

void StoreCount(const CommandRecord& record, int16_t counter) {
    // Storing needs a longer record than the other options because of its variable field, hence
    // this second length test with its own code.
    if (!RecordLengthIn(record, kStoreMinLength, kAnyLongRecord, "D3")) return;
    int16_t variable = NumberField(record, kDicountVariableColumn, 3);
    uint32_t count = 0;
    if (!ReadCount(counter, &count)) return;
    char text[kCountTextSize];
    FormatDecimal32(text, count);
    ReportWriteStatus(record, WriteVariableUnsigned(static_cast<uint16_t>(variable), text), "D4");
}

// Reads the count, changes it and writes it back. Down stops at 0, while up from 4294967295 wraps
// to 0.
void StepCount(int16_t counter, bool up) {
    uint32_t count = 0;
    if (!ReadCount(counter, &count)) return;
    if (up)
        ++count;
    else if (count != 0)
        --count;
    SetCount(counter, count);
}

}  // namespace

uint16_t DicountCommand(const CommandRecord& record) {
    if (!RecordLengthIn(record, kDicountMinLength, kAnyLongRecord, "D1")) return 0;
    int16_t counter = NumberField(record, kDicountCounterColumn, 3);
    // Tested on the full number, because ReadCount and SetCount cut it to 8 bits: 300 would
    // otherwise reach counter 44.
    if (!HostCounterExists(counter)) {
        ShowRecordError(record, "D2");
        return 0;
    }
    HostDelay(0);
    char option = RecordChar(record, kOptionColumn);
    if (IsOptionLetter(option, 'S'))
        StoreCount(record, counter);
    else if (IsOptionLetter(option, 'I'))
        StepCount(counter, true);
    else if (IsOptionLetter(option, 'D'))
        StepCount(counter, false);
    else if (IsOptionLetter(option, 'R'))
        SetCount(counter, 0);
    else
        ShowRecordError(record, "D5");
    return 0;
}

/// DI_RATE ///

namespace {

constexpr int kRateCounterColumn = 19;
constexpr int kRateVariableColumn = 31;
constexpr int16_t kRateMinLength = 33;

// The keyboard bracket: one setting before DI_RATE's work, the other after
// it on every exit.
constexpr KeyboardSetting kKeyboardWhileSampling = {1, 1, 1};
constexpr KeyboardSetting kKeyboardAfterSampling = {0, 0, 1};

// The increase is modulo 2^32, so a counter reset by the host between the
// reads gives a large count rather than a negative one.
void SampleRate(const CommandRecord& record, int16_t variable) {
    int16_t counter = NumberField(record, kRateCounterColumn, 3);
    if (!HostCounterExists(counter)) {
        ShowRecordError(record, "DB");
        return;
    }
    uint32_t first = 0, second = 0;
    if (!ReadCount(counter, &first)) return;
    // The interval is passed as unsigned, so a stored -1 would wait 65535 units.
    HostDelay(static_cast<uint16_t>(RateInterval));
    if (!ReadCount(counter, &second)) return;
    char text[kCountTextSize];
    // From 4294967290 to 4, for instance, the unsigned difference is 10.
    FormatDecimal32(text, second - first);
    ReportWriteStatus(record, HostPutVariable(static_cast<uint8_t>(variable), text), "DC");
}

// The interval changes only after a successful read; a failed one shows DD and keeps the earlier
// value.
void SetRateInterval(const CommandRecord& record, int16_t variable) {
    if (ReadVariable(variable, ModuleData.ScratchText) == HOST_STATUS_FAILED) {
        ShowRecordError(record, "DD");
        return;
    }
    RateInterval = DecimalValue16(ModuleData.ScratchText);
}

// The counter field is read only for S, so P works whatever stands there.
void RunRate(const CommandRecord& record) {
    if (!RecordLengthIn(record, kRateMinLength, kAnyLongRecord, "DA")) return;
    int16_t variable = NumberField(record, kRateVariableColumn, 3);
    char option = RecordChar(record, kOptionColumn);
    if (IsOptionLetter(option, 'S'))
        SampleRate(record, variable);
    else if (IsOptionLetter(option, 'P'))
        SetRateInterval(record, variable);
    else
        ShowRecordError(record, "DE");
}

}  // namespace

// The early exits of the work all return from RunRate to here, which is what lets the second
// keyboard call run each time. Keep new exits inside RunRate.
uint16_t DiRateCommand(const CommandRecord& record) {
    HostKeyboardControl(kKeyboardWhileSampling);
    RunRate(record);
    HostKeyboardControl(kKeyboardAfterSampling);
    return 0;
}

}  // namespace termcmd
