/*
 * Polls for the cancel key, testing the status before trusting the key slot.
 */
#include "frame/keys.h"

#include "host/host_services.h"
#include "termcmd/host_protocol.h"

namespace termcmd {

bool PollForCancel(uint16_t* keyWord) {
    return HostGetKey(keyWord) == HOST_STATUS_OK && *keyWord == HOST_KEY_CANCEL;
}

}  // namespace termcmd
