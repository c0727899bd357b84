#include "frame/dispatch.h"
#include "termcmd/platform_abi.h"

// The far call, the saved host context and the private stack of the
// original map onto the C calling convention: the call runs on the
// caller's stack and returns the ResultCode as its value.
extern "C" __attribute__((visibility("default"))) uint16_t ModuleEntry(int16_t eventCode,
                                                                       const char* record) {
    return termcmd::HandleEvent(eventCode, record);
}
