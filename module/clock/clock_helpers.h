// Clock helpers: the host's clock texts turned into the display texts of
// the date and the time.
#pragma once

#include <cstdint>

namespace termcmd {

// "hh<sep>mm<sep>ss" (hour form 24, 8 characters) or the 12-hour time with
// a blank and the host's two closing characters (11 characters). The
// output buffer holds at least 12 bytes.
void FormatClockTime(char* out, uint16_t hourForm, char separator);

// "mm<sep>dd<sep>yy" for order 'A', "dd<sep>mm<sep>yy" otherwise. The
// output buffer holds at least 9 bytes.
void FormatClockDate(char* out, char order, char separator);

}  // namespace termcmd
