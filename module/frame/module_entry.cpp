#include "frame/dispatch.h"
#include "termcmd/platform_abi.h"

// The host's call into the module: a plain C call that runs on the
// caller's stack and returns the ResultCode as its value.
extern "C" __attribute__((visibility("default"))) uint16_t ModuleEntry(int16_t eventCode,
                                                                       const char* record) {
    return termcmd::HandleEvent(eventCode, record);
}
