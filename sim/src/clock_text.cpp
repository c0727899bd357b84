/*
 * Converts between calendar dates and day or second counts from 2000-01-01, and formats the
 * clock's texts. The day arithmetic works in Gregorian eras of 400 years, 146097 days each, with
 * years that begin in March so that a leap day comes last. The seconds conversions, the validity
 * check and the day of the week build on those day functions.
 */
#include "termcmd/sim/clock_text.h"

#include "termcmd/host_protocol.h"

namespace termcmd::sim {

int64_t DaysFromCivil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years, so that yoe stays within 0-399.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yoe = year - era * 400;
    // Days since 1 March: April is month 1 of such a year, and (153 + 2) / 5 gives 31.
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 730425;  // 730425: days from 0000-03-01 to 2000-01-01
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    int64_t z = days + 730425;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing: the era's last day, 146096, becomes 145999 and
    // gives year 399, not 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int64_t SecondsFromCivil(const CivilTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime CivilFromSeconds(int64_t seconds) {
    // Rounds down, so second -1 is day -1 with 86399 left: 1999-12-31 23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    CivilTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    return t;
}

bool ValidCivilTime(const CivilTime& t) {
    if (t.month < 1 || t.month > 12 || t.day < 1) return false;
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59) return false;
    if (t.second < 0 || t.second > 59) return false;
    int year, month, day;
    // A day past the month's end comes back as another date: 2023-02-29 returns as 2023-03-01.
    CivilFromDays(DaysFromCivil(t.year, t.month, t.day), year, month, day);
    return year == t.year && month == t.month && day == t.day;
}

int DayOfWeek(const CivilTime& t) {
    int64_t days = DaysFromCivil(t.year, t.month, t.day) + 6;  // 2000-01-01 was a Saturday
    // Adding 7 lifts a negative remainder: 1999-12-25 gives -1, then 6, Saturday.
    return int(((days % 7) + 7) % 7);
}

namespace {

// Two digits of a number 0-99, as "%02d" writes them.
void AppendTwoDigits(std::string& text, int number) {
    text += char('0' + number / 10);
    text += char('0' + number % 10);
}

// Three numbers 0-99 of two digits each: hhmmss, mmddyy or yymmdd.
std::string SixDigits(int first, int second, int third) {
    std::string text;
    AppendTwoDigits(text, first);
    AppendTwoDigits(text, second);
    AppendTwoDigits(text, third);
    return text;
}

}  // namespace

std::string TimeText(const CivilTime& t, int format) {
    if (format == HOST_TIME_12_HOUR) {
        // Hours 0 and 12 both show as 12: 00:05:09 gives 120509AM.
        int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        return SixDigits(hour12, t.minute, t.second) + (t.hour < 12 ? "AM" : "PM");
    }
    if (format == HOST_TIME_24_HOUR) return SixDigits(t.hour, t.minute, t.second);
    return {};
}

std::string DateText(const CivilTime& t, int format) {
    int year = ((t.year % 100) + 100) % 100;
    if (format == HOST_DATE_MMDDYY) return SixDigits(t.month, t.day, year);
    if (format == HOST_DATE_YYMMDD) return SixDigits(year, t.month, t.day);
    return {};
}

}  // namespace termcmd::sim
