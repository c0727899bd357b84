/*
 * Keeps pulse counts in a map; changes pass HostCounterExists first, so a refused number never
 * gains an entry.
 */
#include "counters.h"

#include "termcmd/host_protocol.h"

namespace termcmd::sim {

Counters::Counters() {
    for (int c = 0; c < 8; ++c)
        counts_[c] = counts_[100 + c] = 0;
}

uint32_t Counters::value(int counter) const {
    // find does not add an entry for an unknown counter, as [] would.
    auto it = counts_.find(counter);
    return it == counts_.end() ? 0 : it->second;
}

bool Counters::set(int counter, uint32_t value) {
    if (!HostCounterExists(counter)) return false;
    counts_[counter] = value;
    return true;
}

bool Counters::step(int counter, uint32_t steps) {
    if (!HostCounterExists(counter)) return false;
    counts_[counter] += steps;
    return true;
}

}  // namespace termcmd::sim
