// The keyboard's and the scanner's queues: keys and packets wait here, in
// the order they came, until the module takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "termcmd/sim/events.h"

namespace termcmd::sim {

class InputQueues {
  public:
    void pushKey(uint16_t keyWord) { keys_.push_back(keyWord); }
    void pushPacket(ScanEvent packet) { packets_.push_back(std::move(packet)); }

    std::optional<uint16_t> takeKey();
    // Stores the next packet into `out`: type, flag, length and data, never
    // more than `room` bytes nor HOST_SCANNER_PACKET_MAX; the length byte
    // counts the data bytes actually stored. False when none is waiting.
    bool takePacket(size_t room, uint8_t* out);
    // The packet takePacket stored last, its data cut to what was stored.
    const ScanEvent& lastPacket() const { return last_; }

    bool empty() const { return keys_.empty() && packets_.empty(); }
    size_t keys() const { return keys_.size(); }
    size_t packets() const { return packets_.size(); }

  private:
    std::deque<uint16_t> keys_;
    std::deque<ScanEvent> packets_;
    ScanEvent last_;
};

}  // namespace termcmd::sim
