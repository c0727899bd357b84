// The terminal's clock: virtual time that passes only when told, or the
// PC's own; its civil date and time, and the texts HostGetDate and
// HostGetTime give out.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/terminal_config.h"

namespace termcmd::sim {

// A clock text and the byte that comes with it in BL: the day of the week
// (0 Sunday) for dates, the hundredths of the second for times. The text is
// the clock's own copy for the second and holds until the clock is next read.
struct ClockReading {
    std::string_view text;
    uint16_t statusByte = 0;
};

class Clock {
  public:
    // Throws ConfigError for a virtual start that is no valid date and time.
    explicit Clock(const ClockConfig& config);

    bool isVirtual() const { return virtual_; }
    // Milliseconds since the clock was made.
    uint64_t nowMs() const { return virtual_ ? virtualMs_ : realNowMs(); }
    // Virtual time moves on; the real clock ignores it.
    void advance(uint64_t ms);

    CivilTime civilNow(int* hundredths = nullptr) const;
    // Nothing for a format the service does not have (HOST_DATE_*,
    // HOST_TIME_*).
    std::optional<ClockReading> date(int format) const;
    std::optional<ClockReading> time(int format) const;

  private:
    using SteadyClock = std::chrono::steady_clock;

    uint64_t realNowMs() const;

    // What holds for one whole second of the clock, made at its first
    // reading: its civil time and each text asked for in it, by format (the
    // dates are kept on to the end of the day). A module that polls the
    // clock asks for the same texts many times in a second.
    struct Second {
        int64_t key = INT64_MIN;  // the second counted from the start (virtual) or the epoch (real)
        CivilTime civil{0, 0, 0, 0, 0, 0};
        int dayOfWeek = 0;
        std::array<std::string, 4> dates;  // empty until made
        std::array<std::string, 4> times;
    };
    const Second& thisSecond(int* hundredths) const;

    bool virtual_;
    uint64_t virtualMs_ = 0;
    SteadyClock::time_point realStart_ = SteadyClock::now();
    int64_t startSeconds_ = 0;
    mutable Second second_;
};

}  // namespace termcmd::sim
