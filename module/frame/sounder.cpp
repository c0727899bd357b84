/*
 * Plays one tone, sending the sounder's setup ahead of it.
 */
#include "frame/sounder.h"

#include "host/host_services.h"

namespace termcmd {

void SoundTone(uint16_t setting, uint8_t tone, uint8_t duration) {
    HostToneSetup(kSounder, setting);
    HostTone(tone, duration);
}

}  // namespace termcmd
