// Civil dates and the clock texts the terminal gives out.
#pragma once

#include <cstdint>
#include <string>

#include "termcmd/sim/terminal.h"

namespace termcmd::sim {

// Days since 2000-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);

// Seconds since 2000-01-01 00:00:00 of a civil time, and back.
int64_t SecondsFromCivil(const CivilTime& time);
CivilTime CivilFromSeconds(int64_t seconds);

bool ValidCivilTime(const CivilTime& time);
int DayOfWeek(const CivilTime& time);  // 0 Sunday to 6 Saturday

// The texts of HostGetTime (format 1: 12-hour hhmmss and "AM"/"PM";
// format 2: 24-hour hhmmss) and HostGetDate (format 1: mmddyy; format 3:
// yymmdd). An empty text for any other format.
std::string TimeText(const CivilTime& time, int format);
std::string DateText(const CivilTime& time, int format);

}  // namespace termcmd::sim
