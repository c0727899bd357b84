/*
 * Turns milliseconds passed, or the system's wall time, into civil dates, times and their texts.
 * Each reading goes through thisSecond, which refreshes the shared second_ only when the second
 * differs from the last one read; TextIn then makes a text when it is first asked for. The texts
 * handed out are views into second_, so a later reading can empty or remake what they point at.
 */
#include "clock.h"

#include <ctime>

#include "termcmd/sim/clock_text.h"

namespace termcmd::sim {

Clock::Clock(const ClockConfig& config) : virtual_(config.kind == ClockKind::Virtual) {
    // Checked for the real clock too, though only virtual time counts from this instant.
    if (!ValidCivilTime(config.start))
        throw ConfigError("virtual clock: the start instant is not a valid date and time");
    startSeconds_ = SecondsFromCivil(config.start);
}

uint64_t Clock::realNowMs() const {
    auto elapsed = SteadyClock::now() - realStart_;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Clock::advance(uint64_t ms) {
    if (virtual_) virtualMs_ += ms;
}

const Clock::Second& Clock::thisSecond(int* hundredths) const {
    int64_t key = 0;
    timespec ts{};
    if (virtual_) {
        // Set before the cached second can be returned, since hundredths move within it: 12345 ms
        // gives second 12 and hundredths 34.
        if (hundredths) *hundredths = int(virtualMs_ % 1000 / 10);
        key = int64_t(virtualMs_ / 1000);
    } else {
        clock_gettime(CLOCK_REALTIME, &ts);
        if (hundredths) *hundredths = int(ts.tv_nsec / 10000000);
        key = int64_t(ts.tv_sec);
    }
    if (key == second_.key) return second_;
    // The new second's texts are made anew in the storage of the last's.
    CivilTime civil{0, 0, 0, 0, 0, 0};
    if (virtual_) {
        civil = CivilFromSeconds(startSeconds_ + key);
    } else {
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        civil = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour,        local.tm_min,     local.tm_sec};
    }
    // A reference into second_, so the days must be compared before the new civil time is stored.
    // The fresh cache's month 0 matches no real date, so the first reading sets dayOfWeek.
    const CivilTime& was = second_.civil;
    // The date texts hold for the whole day.
    if (civil.year != was.year || civil.month != was.month || civil.day != was.day) {
        second_.dayOfWeek = DayOfWeek(civil);
        for (std::string& text : second_.dates)
            text.clear();
    }
    // Empty is the mark by which TextIn knows that it must make a text again.
    for (std::string& text : second_.times)
        text.clear();
    second_.key = key;
    second_.civil = civil;
    return second_;
}

CivilTime Clock::civilNow(int* hundredths) const {
    return thisSecond(hundredths).civil;
}

namespace {

// The second's text in a format, made once; formats the service does not
// have give an empty text.
std::string_view TextIn(std::array<std::string, 4>& texts, int format, const CivilTime& civil,
                        std::string (*make)(const CivilTime&, int)) {
    if (format < 0 || size_t(format) >= texts.size()) return {};  // no service has one
    std::string& text = texts[size_t(format)];
    if (text.empty()) text = make(civil, format);
    return text;
}

}  // namespace

std::optional<ClockReading> Clock::date(int format) const {
    // Must come before TextIn: it empties the texts that no longer hold.
    const Second& now = thisSecond(nullptr);
    std::string_view text = TextIn(second_.dates, format, now.civil, DateText);
    if (text.empty()) return std::nullopt;
    return ClockReading{text, uint16_t(now.dayOfWeek)};
}

std::optional<ClockReading> Clock::time(int format) const {
    int hundredths = 0;
    const Second& now = thisSecond(&hundredths);
    std::string_view text = TextIn(second_.times, format, now.civil, TimeText);
    if (text.empty()) return std::nullopt;
    return ClockReading{text, uint16_t(hundredths)};
}

}  // namespace termcmd::sim
