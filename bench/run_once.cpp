// Runs one benchmarked command once, for an instruction counter: the case's
// preparation and one warm-up run come first and are left out of the count,
// so that it holds the measured run alone, without lazy symbol binding or
// first-touch costs. Under callgrind, --toggle-collect on
// ModuleEntry and LeanHostInterrupt then counts the module's own
// instructions alone.
//
//   termcmd_run_once --list     the case names and their floors (command_cases.h),
//                               one case a line
//   termcmd_run_once NAME       prepare, warm up, zero the counts, run once
#include <cstdio>
#include <string>

#include "bench/command_cases.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TERMCMD_ZERO_COUNTS() CALLGRIND_ZERO_STATS
#else
#define TERMCMD_ZERO_COUNTS() (void)0
#endif

int main(int argc, char** argv) {
    using namespace termcmd::bench;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s --list | NAME\n", argv[0]);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--list") {
        for (const CommandCase& command : CommandCases())
            std::printf("%s %llu\n", command.name.c_str(),
                        static_cast<unsigned long long>(FloorOf(command)));
        return 0;
    }
    const CommandCase* command = FindCommandCase(name);
    if (command == nullptr) {
        std::fprintf(stderr, "%s: no case named %s\n", argv[0], name.c_str());
        return 2;
    }
    static LeanHost host;
    std::string fault = PrepareCase(host, *command);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        return 1;
    }
    TERMCMD_ZERO_COUNTS();
    uint16_t result = ModuleEntry(3, command->record.c_str());
    std::printf("%s: result %u\n", command->name.c_str(), unsigned(result));
    return 0;
}
