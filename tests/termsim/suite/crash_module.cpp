// A module that aborts on its first entry: a script run with it crashes,
// which a suite must report and outlive.
#include <cstdint>
#include <cstdlib>

extern "C" {
__attribute__((visibility("default"))) void SetInterruptHandler(void*, void*) {}
__attribute__((visibility("default"))) void SetRealModeMemory(void*, void*, void*) {}
__attribute__((visibility("default"))) uint16_t ModuleEntry(int16_t, const char*) {
    std::abort();
}
}
