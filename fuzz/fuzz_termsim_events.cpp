// libFuzzer target: any text as a termsim events file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "lang/events.h"
#include "termsim_checks.h"

namespace termcmd::fuzz {
namespace {

namespace sim = termcmd::sim;

// What each kind of event must hold; printerBits are the status faults
// standing before the event.
struct EventRules {
    // Refers to a local of RequireEventRules, which builds a new EventRules for each event: the
    // standing faults must outlive the visitor, and the const operators can still change them.
    uint16_t& printerBits;

    void operator()(const sim::ScanEvent& scan) const {
        Require(scan.data.size() <= termsim::kLongestScanData, "a packet fits its buffer");
    }
    void operator()(const sim::SerialEvent& serial) const {
        Require(serial.port == 1 || serial.port == 2, "a port is 1 or 2");
        Require(!serial.bytes.empty(), "serial input brings bytes");
    }
    void operator()(const sim::VariableSetEvent& set) const {
        Require(
            set.text.size() <= HOST_VARIABLE_TEXT_MAX && set.text.find('\0') == std::string::npos,
            "a variable text fits a variable");
    }
    void operator()(const sim::CounterStepEvent& step) const {
        Require(HostCounterExists(step.counter), "a counter is one of the terminal's");
    }
    void operator()(const sim::CounterSetEvent& set) const {
        Require(HostCounterExists(set.counter), "a counter is one of the terminal's");
    }
    void operator()(const sim::PrinterFaultEvent& fault) const {
        using Kind = sim::PrinterFaultEvent::Kind;
        const uint16_t faults =
            HOST_PRINTER_OUT_OF_PAPER | HOST_PRINTER_DEVICE_ERROR | HOST_PRINTER_NOT_PRINTER;
        // Clear returns at the next test, having only emptied the standing set. Kinds other than
        // Clear and StatusBits leave the set as it was.
        if (fault.kind == Kind::Clear) printerBits = 0;
        if (fault.kind != Kind::StatusBits) return;
        Require(fault.statusBits != 0 && (fault.statusBits & ~faults) == 0,
                "a status event carries printer fault bits only");
        // A status event gives the whole set, not an addition: with out-of-paper standing,
        // out-of-paper plus device error passes, but device error alone aborts.
        Require((fault.statusBits & printerBits) == printerBits,
                "status faults stand until printer ok");
        printerBits = fault.statusBits;
    }
    // The exact non-template overloads above win, so this takes the variant's remaining kinds. A
    // kind added later lands here unchecked, with no compile error.
    template <typename Other>
    void operator()(const Other&) const {}
};

void RequireEventRules(const termsim::EventList& list, std::string_view text) {
    const int lines = LineCount(text);
    uint64_t release = 0;
    uint16_t printerBits = 0;
    size_t gate = 0, firstHeld = 0;
    for (const termsim::EventGate& g : list.gates) {
        Require(g.line >= 1 && g.line <= lines, "a gate names its line");
        Require(g.which >= (g.kind == termsim::EventGate::Kind::Row ? 0 : 1) && g.which <= 2,
                "a gate looks at a row or a port");
        Require(!g.text.empty(), "a gate waits for a text");
        // A gate after the last event has firstEvent equal to the event count. Equal neighbours
        // pass, but a falling value would stall the walk below, which only moves forward.
        Require(g.firstEvent >= firstHeld && g.firstEvent <= list.events.size(),
                "gates hold the events after them, in order");
        firstHeld = g.firstEvent;
    }
    for (size_t i = 0; i < list.events.size(); ++i) {
        const termsim::TimedEvent& timed = list.events[i];
        // Each gate's events count their times from the moment it opens.
        for (; gate < list.gates.size() && list.gates[gate].firstEvent == i; ++gate)
            release = 0;
        Require(timed.line >= 1 && timed.line <= lines, "an event names its line");
        // Equal times pass. Times 100, 500, 50 break the rule, unless a gate before the third
        // event has put release back to 0.
        Require(timed.releaseMs >= release, "events come in the order of their times");
        release = timed.releaseMs;
        std::visit(EventRules{printerBits}, timed.event);
    }
    // Gates still left here stand after the last event, so the end is not measured against the
    // times before them.
    if (gate < list.gates.size()) release = 0;
    Require(list.endMs >= release, "the end comes after the last event");
}

}  // namespace
}  // namespace termcmd::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace termcmd::fuzz;
    ParseAndCheck(data, size, "fuzz.events", termsim::ParseEvents, RequireEventRules);
    return 0;
}
