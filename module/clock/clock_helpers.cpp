/*
 * Fetches the time or date from the host as unseparated characters and spreads them, with
 * separators, into a terminated display text.
 */
#include "clock/clock_helpers.h"

#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {

void FormatClockTime(char* out, uint16_t hourForm, char separator) {
    // Zeroed, so if the host stores nothing the output starts with a NUL and reads as empty.
    char text[10] = {};
    uint8_t statusByte = 0;
    // Any hour form other than 24 gets the 12-hour text.
    uint8_t format = hourForm == 24 ? HOST_TIME_24_HOUR : HOST_TIME_12_HOUR;
    HostGetTime(format, text, &statusByte);
    out[0] = text[0];
    out[1] = text[1];
    out[2] = separator;
    out[3] = text[2];
    out[4] = text[3];
    out[5] = separator;
    out[6] = text[4];
    out[7] = text[5];
    int n = 8;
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
    int first = order == 'A' ? 0 : 2;  // month first, or day first
    // The host text "123199" becomes 12/31/99 with first 0 and second 2, and 31.12.99 with the two
    // swapped.
    int second = 2 - first;
    out[0] = text[first];
    out[1] = text[first + 1];
    out[2] = separator;
    out[3] = text[second];
    out[4] = text[second + 1];
    out[5] = separator;
    out[6] = text[4];
    out[7] = text[5];
    out[8] = '\0';
}

}  // namespace termcmd
