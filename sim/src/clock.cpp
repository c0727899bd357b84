#include "clock.h"

#include <ctime>

#include "termcmd/sim/clock_text.h"

namespace termcmd::sim {

Clock::Clock(const ClockConfig& config) : virtual_(config.kind == ClockKind::Virtual) {
    if (!ValidCivilTime(config.start))
        throw ConfigError("virtual clock: the start instant is not a valid date and time");
    startSeconds_ = SecondsFromCivil(config.start);
}

uint64_t Clock::nowMs() const {
    if (virtual_) return virtualMs_;
    auto elapsed = SteadyClock::now() - realStart_;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Clock::advance(uint64_t ms) {
    if (virtual_) virtualMs_ += ms;
}

CivilTime Clock::civilNow(int* hundredths) const {
    if (virtual_) {
        if (hundredths) *hundredths = int(virtualMs_ % 1000 / 10);
        return CivilFromSeconds(startSeconds_ + int64_t(virtualMs_ / 1000));
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    if (hundredths) *hundredths = int(ts.tv_nsec / 10000000);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::optional<ClockReading> Clock::date(int format) const {
    CivilTime now = civilNow();
    std::string text = DateText(now, format);
    if (text.empty()) return std::nullopt;
    return ClockReading{text, uint16_t(DayOfWeek(now))};
}

std::optional<ClockReading> Clock::time(int format) const {
    int hundredths = 0;
    std::string text = TimeText(civilNow(&hundredths), format);
    if (text.empty()) return std::nullopt;
    return ClockReading{text, uint16_t(hundredths)};
}

}  // namespace termcmd::sim
