// The terminal's devices, composed, and what the services share: the
// observers, input events taking effect, the trace stream.
#pragma once

#include <algorithm>
#include <array>
#include <iosfwd>
#include <vector>

#include "clock.h"
#include "counters.h"
#include "display.h"
#include "input_queues.h"
#include "printer.h"
#include "scheduler.h"
#include "serial_line.h"
#include "sounder.h"
#include "termcmd/sim/terminal.h"
#include "validation.h"
#include "variables.h"

namespace termcmd::sim {

// Terminal's private Impl is this, so that the services, which are not
// members of Terminal, can reach the devices.
struct TerminalDevices {
    TerminalDevices(Terminal& owner, TerminalConfig config);

    Terminal& owner;
    TerminalConfig config;
    ValidationFiles validation;
    Clock clock;
    Printer printer;
    SerialLines lines;
    Display display;
    InputQueues input;
    Variables variables;
    Counters counters;
    Sounder sounder;
    Scheduler scheduler;
    std::vector<TerminalObserver*> observers;
    uint64_t calls = 0;
    std::ostream* trace = nullptr;  // null while tracing is off

    // The key or packet the module took last, until its next call shows
    // whether it used it (see TerminalObserver::onInputDiscarded).
    enum class Taken { None, Key, Packet };
    Taken taken = Taken::None;
    uint16_t takenKey = 0;
    ScanEvent takenPacket;
    // A service call of the module (code 0: a memory access) that only
    // looked when `looksOnly`; status its answer. Most calls neither poll
    // the keys or the scanner nor follow a key or packet taken.
    void noteTaking(uint16_t code, bool looksOnly, uint16_t status, uint16_t keyWord) {
        if (taken == Taken::None && code != HOST_GET_KEY && code != HOST_READ_SCANNER) return;
        noteTakingOf(code, looksOnly, status, keyWord);
    }
    void noteTakingOf(uint16_t code, bool looksOnly, uint16_t status, uint16_t keyWord);

    SerialLine* line(int port) const { return PortLine(lines, port); }

    // Throws std::invalid_argument for an event naming a port, counter or
    // text the terminal cannot take.
    static void Validate(const Event& event);
    // `asInput`: the event brings input the module takes when it reads it;
    // the program's own settings (a script's directives) bring none.
    void apply(const Event& event, bool asInput = true);

    // Tells every observer there is at the start: one that an observer adds
    // or removes meanwhile does not change who is told. The list is copied
    // onto the stack when it is short, as it nearly always is.
    template <class F>
    void notify(F&& f) {
        constexpr size_t kShort = 8;
        if (observers.size() > kShort) {
            for (TerminalObserver* o : std::vector<TerminalObserver*>(observers))
                f(*o);
            return;
        }
        std::array<TerminalObserver*, kShort> told;
        size_t count = observers.size();
        std::copy(observers.begin(), observers.end(), told.begin());
        for (size_t i = 0; i < count; ++i)
            f(*told[i]);
    }
};

}  // namespace termcmd::sim
