// The seconds count that every waiting command measures its time-out with,
// taken from the host's clock texts.
#pragma once

#include <cstdint>

namespace termcmd {

// A count that rises by one each second; only differences of two counts
// taken a short time apart mean anything.
uint32_t GetClockSeconds();

}  // namespace termcmd
