// libFuzzer target: one input is up to sixteen events with their records and
// every answer of the host (module_input.h, fuzz_host.h). Memory errors and
// undefined behaviour abort through the sanitizers, a hang through the host.
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    termcmd::fuzz::RunModuleInput(data, size, /*abortOnFinding=*/true);
    return 0;
}
