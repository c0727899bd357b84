#include "frame/clock_seconds.h"

#include "frame/fields.h"
#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {
namespace {

// Days of a common year before the first of each month, indexed 1 to 12.
const uint16_t DaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// One two-digit field of a host clock text (pair 0, 1 or 2), read where it
// stands with the decimal rule over its two characters; a NUL ends it.
int16_t ClockPair(const char* text, int pair) {
    return DecimalValue16(text + 2 * pair, 2);
}

bool IsLeapYear(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Days of the two-digit years before y, leap days included (year 00 is a
// leap year), counted from the same origin as the years' 365-day product.
int32_t DaysBeforeYear(int16_t y) {
    int32_t leapDays = y > 0 ? (y - 1) / 4 + 1 : 0;
    return int32_t{365} * (int32_t{y} - 1900) + leapDays;
}

}  // namespace

uint32_t GetClockSeconds() {
    char time[8] = {};
    char date[8] = {};
    uint8_t statusByte = 0;
    HostGetTime(HOST_TIME_24_HOUR, time, &statusByte);
    HostGetDate(HOST_DATE_YYMMDD, date, &statusByte);
    time[6] = '\0';
    date[6] = '\0';

    int16_t hour = ClockPair(time, 0), minute = ClockPair(time, 1), second = ClockPair(time, 2);
    int16_t year = ClockPair(date, 0), month = ClockPair(date, 1), day = ClockPair(date, 2);

    uint32_t beforeMonth = 0;  // a month outside 1 to 12 has no days before it
    if (month >= 1 && month <= 12) {
        beforeMonth = DaysBeforeMonth[month];
        if (month >= 3 && IsLeapYear(year)) beforeMonth += 1;
    }
    uint32_t days = uint32_t(DaysBeforeYear(year)) + beforeMonth + uint32_t(int32_t{day});
    return days * 86400u + uint32_t(int32_t{hour}) * 3600u + uint32_t(int32_t{minute}) * 60u +
           uint32_t(int32_t{second});
}

}  // namespace termcmd
