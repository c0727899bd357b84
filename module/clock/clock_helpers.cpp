/*
 * Fetches the time or date from the host as an unseparated text and rearranges its characters,
 * with separators, in the caller's buffer.
 */
#include "clock/clock_helpers.h"

#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {

void FormatClockTime(char* out, uint16_t hourForm, char separator) {
    char text[10] = {};
    uint8_t statusByte = 0;
    // Any hour form other than 24 gets the 12-hour layout, so callers check the value first.
    uint8_t format = hourForm == 24 ? HOST_TIME_24_HOUR : HOST_TIME_12_HOUR;
    HostGetTime(format, text, &statusByte);
    const char pattern[] = {text[0], text[1],   separator, text[2],
                            text[3], separator, text[4],   text[5]};
    int n = 0;
    for (char c : pattern)
        out[n++] = c;
    if (format == HOST_TIME_12_HOUR) {
        out[n++] = ' ';
        out[n++] = text[6];
        out[n++] = text[7];
    }
    out[n] = '\0';
}

void FormatClockDate(char* out, char order, char separator) {
    char text[8] = {};
    uint8_t statusByte = 0;
    HostGetDate(HOST_DATE_MMDDYY, text, &statusByte);
    // From "031524", order 'A' takes offsets 0 and 2 and gives "03/15/24" with '/'; any other
    // order takes 2 and 0 and gives "15.03.24" with '.'.
    int first = order == 'A' ? 0 : 2;  // month first, or day first
    int second = 2 - first;
    const char pattern[] = {text[first],      text[first + 1], separator, text[second],
                            text[second + 1], separator,       text[4],   text[5]};
    int n = 0;
    for (char c : pattern)
        out[n++] = c;
    out[n] = '\0';
}

}  // namespace termcmd
