// The input counters 0-7 and 100-107: each counts input pulses and wraps
// at 2^32.
#pragma once

#include <cstdint>
#include <map>

namespace termcmd::sim {

class Counters {
  public:
    Counters();

    // 0 for a counter the terminal does not have.
    uint32_t value(int counter) const;
    const std::map<int, uint32_t>& all() const { return counts_; }
    // False, and nothing changes, for a counter the terminal does not have.
    bool set(int counter, uint32_t value);
    bool step(int counter, uint32_t steps);

  private:
    std::map<int, uint32_t> counts_;
};

}  // namespace termcmd::sim
