// The sounder as the commands use it: every signal is a tone setup followed
// by tones. What a tone number, a duration or a setup sounds like is the
// host's business; the module only keeps its signals apart.
#pragma once

#include <cstdint>

namespace termcmd {

// The terminal's one sounder, as HostToneSetup names it.
constexpr uint8_t kSounder = 0;

// Tone numbers: the alert of a refusal or a fault, the acceptance of a
// scanner packet, and the first of the three tones that follow a packet
// that asks for a signal (by its flag clear or set).
constexpr uint8_t kAlertTone = 0;
constexpr uint8_t kAcceptTone = 1;
constexpr uint8_t kSignalTonesFlagClear = 2;
constexpr uint8_t kSignalTonesFlagSet = 5;
constexpr uint8_t kSignalToneCount = 3;

// HostToneSetup with the given setting, then HostTone.
void SoundTone(uint16_t setting, uint8_t tone, uint8_t duration);

}  // namespace termcmd
