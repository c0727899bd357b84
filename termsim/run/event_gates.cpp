/*
 * Releases the held events gate after gate as a run goes on. Sent gathers the bytes of watched
 * ports, and Check tests the gate at next_ through Holds, against the display row or those bytes.
 * When the text is there, Open schedules that gate's events and arms the next gate; when the
 * time-out has passed first, Check builds the failure from what Shown reports.
 */
#include "run/event_gates.h"

#include <algorithm>

#include "lang/text.h"
#include "run/record_watch.h"
#include "transcript/transcript.h"

namespace termsim {

EventGates::EventGates(const EventList& events, sim::Terminal& terminal)
    : events_(events), terminal_(terminal) {
    for (const EventGate& gate : events_.gates)
        if (gate.kind == EventGate::Kind::Serial) watchPort_[gate.which - 1] = true;
    if (Pending()) Arm();
}

size_t EventGates::HeldEvents() const {
    return Pending() ? events_.events.size() - events_.gates[next_].firstEvent : 0;
}

void EventGates::Sent(int port, const std::string& bytes) {
    if (Pending() && watchPort_[port - 1]) sent_[port - 1] += bytes;
}

// The moment the next gate begins to look and its deadline: the clock
// stops at both, so neither is jumped over.
void EventGates::Arm() {
    const EventGate& gate = events_.gates[next_];
    // The first gate counts from time 0, a later one from the opening of the gate before it: after
    // an opening at 2000, startMs 500 and timeoutMs 1000 give a first look at 2500 and a deadline
    // at 3500.
    looksAt_ = (next_ == 0 ? 0 : terminal_.nowMs()) + gate.startMs;
    terminal_.wakeAt(looksAt_);
    terminal_.wakeAt(looksAt_ + gate.timeoutMs);
}

bool EventGates::Holds(const EventGate& gate) {
    if (gate.kind == EventGate::Kind::Row)
        return terminal_.displayRow(gate.which).find(gate.text) != std::string::npos;
    const size_t port = size_t(gate.which - 1);
    std::string& sent = sent_[port];
    // A match may begin in the last bytes looked through.
    const size_t overlap = gate.text.empty() ? 0 : gate.text.size() - 1;
    // With a text of 5 bytes the overlap is 4, so after 100 bytes looked through the search begins
    // at 96.
    const size_t from = looked_[port] > overlap ? looked_[port] - overlap : 0;
    size_t found = sent.find(gate.text, from);
    if (found == std::string::npos) {
        const size_t keep = std::max(overlap, kShownBytes);
        // Trimming waits for more than twice the kept size, so that bytes are not moved at each
        // look: with keep 256, a buffer of 600 bytes loses its first 344.
        if (sent.size() > 2 * keep) {
            letGo_[port] += sent.size() - keep;
            sent.erase(0, sent.size() - keep);
        }
        looked_[port] = sent.size();
        return false;
    }
    // Bytes after the match stay for the next gate on this port.
    sent.erase(0, found + gate.text.size());
    looked_[port] = 0;
    letGo_[port] = 0;
    return true;
}

void EventGates::Open() {
    const size_t first = events_.gates[next_].firstEvent;
    ++next_;
    const size_t end = Pending() ? events_.gates[next_].firstEvent : events_.events.size();
    const uint64_t now = terminal_.nowMs();
    for (size_t i = first; i < end; ++i)
        terminal_.schedule(now + events_.events[i].releaseMs, events_.events[i].event);
    if (Pending()) Arm();
}

std::string EventGates::Shown(const EventGate& gate) const {
    if (gate.kind == EventGate::Kind::Row)
        return "row " + std::to_string(gate.which) + " shows " +
               QuoteBytes(TrimmedRow(terminal_.displayRow(gate.which)));
    const std::string& sent = sent_[gate.which - 1];
    const std::string port = "serial " + std::to_string(gate.which);
    if (sent.empty()) return "nothing sent on " + port;
    const uint64_t all = letGo_[gate.which - 1] + sent.size();
    if (all <= kShownBytes) return port + " sent " + QuoteBytes(sent);
    return port + " sent " + std::to_string(all) + " bytes, the last " +
           std::to_string(kShownBytes) + ": " + QuoteBytes(sent.substr(sent.size() - kShownBytes));
}

std::string EventGates::Check() {
    const uint64_t now = terminal_.nowMs();
    // The text is tested before the time-out, so one that is there at the deadline still opens the
    // gate; the loop then tries the next gate in the same call.
    while (Pending() && now >= looksAt_) {
        const EventGate& gate = events_.gates[next_];
        if (Holds(gate)) {
            Open();
            continue;
        }
        if (now < looksAt_ + gate.timeoutMs) break;
        return events_.file + ":" + std::to_string(gate.line) + ": " + gate.source +
               ": not there within " + FormatMs(gate.timeoutMs) + " (from " + FormatMs(looksAt_) +
               "; " + Shown(gate) + ")";
    }
    return {};
}

}  // namespace termsim
