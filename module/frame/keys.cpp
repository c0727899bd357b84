#include "frame/keys.h"

#include "host/host_services.h"

namespace termcmd {

bool PollForCancel(uint16_t* keyWord) {
    return HostGetKey(keyWord) == kKeyTaken && *keyWord == kKeyCancel;
}

}  // namespace termcmd
