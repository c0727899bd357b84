// libFuzzer target: any text as a termsim events file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "events.h"
#include "termsim_checks.h"

namespace termcmd::fuzz {
namespace {

using Kind = termsim::InputEvent::Kind;

void RequireEventRules(const termsim::EventList& list, std::string_view text) {
    const int lines = LineCount(text);
    uint64_t release = 0;
    for (const termsim::InputEvent& event : list.events) {
        Require(event.line >= 1 && event.line <= lines, "an event names its line");
        Require(event.releaseMs >= release, "events come in the order of their times");
        release = event.releaseMs;
        switch (event.kind) {
            case Kind::Scan:
                Require(event.text.size() <= termsim::kLongestScanData, "a packet fits its buffer");
                break;
            case Kind::Serial:
                Require(event.number == 1 || event.number == 2, "a port is 1 or 2");
                Require(!event.text.empty(), "serial input brings bytes");
                break;
            case Kind::Variable:
                Require(event.text.size() <= 255 && event.text.find('\0') == std::string::npos,
                        "a variable text fits a variable");
                break;
            case Kind::Counter:
                Require(event.number <= 7 || (event.number >= 100 && event.number <= 107),
                        "a counter is one of the terminal's");
                break;
            default:
                break;
        }
    }
    Require(list.endMs >= release, "the end comes after the last event");
}

}  // namespace
}  // namespace termcmd::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace termcmd::fuzz;
    ParseAndCheck(data, size, "fuzz.events", termsim::ParseEvents, RequireEventRules);
    return 0;
}
