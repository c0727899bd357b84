/*
 * Hands out waiting keys and scanner packets in arrival order, cutting a packet to the room the
 * caller has.
 */
#include "input_queues.h"

#include <cstring>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/host_rules.h"

namespace termcmd::sim {

std::optional<uint16_t> InputQueues::takeKey() {
    if (keys_.empty()) return std::nullopt;
    uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
}

bool InputQueues::takePacket(size_t room, uint8_t* out) {
    if (packets_.empty()) return false;
    last_ = std::move(packets_.front());
    packets_.pop_front();
    const size_t stored = ScannerBytesStored(room, HOST_SCANNER_PACKET_HEAD + last_.data.size());
    // When the room does not reach past the head, no data counts as stored and the length is 0.
    const size_t data = stored > HOST_SCANNER_PACKET_HEAD ? stored - HOST_SCANNER_PACKET_HEAD : 0;
    last_.data.resize(data);
    uint8_t bytes[HOST_SCANNER_PACKET_MAX];
    bytes[0] = last_.type;
    bytes[1] = last_.flag;
    bytes[2] = uint8_t(data);
    std::memcpy(bytes + HOST_SCANNER_PACKET_HEAD, last_.data.data(), data);
    // Copies from the full local packet, so a short room gets just the leading bytes.
    std::memcpy(out, bytes, stored);
    return true;
}

}  // namespace termcmd::sim
