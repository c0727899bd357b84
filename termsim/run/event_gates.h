// The events a "when" line holds back: released once the display row shows
// the line's text or the port has sent it, or else a time-out that ends the
// run at the events file's line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lang/events.h"
#include "termcmd/sim/terminal.h"

namespace termsim {

class EventGates {
  public:
    // The events before the first gate are scheduled elsewhere (FeedEvents);
    // these are the ones the gates hold, from a run's start.
    EventGates(const EventList& events, sim::Terminal& terminal);

    bool Pending() const { return next_ < events_.gates.size(); }
    // The events still held by a gate.
    size_t HeldEvents() const;

    // Bytes the module sent; a gate on the port looks for its text in
    // what was sent since the last gate on that port opened, each byte
    // once: what it has looked through is let go but for the bytes that a
    // match across the next ones needs and the last kShownBytes, which its
    // time-out message shows with the count of all.
    void Sent(int port, const std::string& bytes);
    static constexpr size_t kShownBytes = 256;

    // Looks at the terminal (the module pauses): opens each gate in turn
    // whose moment has come and whose text is there, scheduling the events
    // it held from now on. A gate whose time-out has passed gives its
    // failure, "FILE:LINE: ..."; otherwise the result is empty.
    std::string Check();

  private:
    bool Holds(const EventGate& gate);
    void Open();
    void Arm();
    std::string Shown(const EventGate& gate) const;

    const EventList& events_;
    sim::Terminal& terminal_;
    size_t next_ = 0;             // the gate that holds the events now
    uint64_t looksAt_ = 0;        // when it begins to look
    std::string sent_[2];         // per port, since its last gate opened: the bytes still needed
    size_t looked_[2] = {0, 0};   // of sent_, what the gate has looked through
    uint64_t letGo_[2] = {0, 0};  // bytes sent since the gate opened that sent_ no longer holds
    bool watchPort_[2] = {false, false};
};

}  // namespace termsim
