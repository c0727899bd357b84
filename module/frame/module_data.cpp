#include "frame/module_data.h"

namespace termcmd {

ModuleDataBlock ModuleData;

// The static data of every subsystem (this block, the port settings and the
// sampling interval) must leave room for the private stack in one segment.
static_assert(sizeof(ModuleDataBlock) + 64 + kPrivateStackSize <= kSegmentSize,
              "the module's static data and its stack must fit one 64 KiB segment");

}  // namespace termcmd
