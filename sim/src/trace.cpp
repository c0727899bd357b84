/*
 * Formats trace lines and writes them to a stream. A TraceLine gathers arguments and results in
 * two strings as a service's values are added, and write joins them around the status; TraceMemory
 * writes its line directly.
 */
#include "trace.h"

#include <cstdio>
#include <ostream>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/text_escape.h"

namespace termcmd::sim {
namespace {

std::string Stamp(uint64_t ms) {
    char text[32];
    // 12345 ms becomes "[    12.345] ", padded so that lines align.
    snprintf(text, sizeof text, "[%6llu.%03llu] ", static_cast<unsigned long long>(ms / 1000),
             static_cast<unsigned long long>(ms % 1000));
    return text;
}

}  // namespace

std::string Hex(unsigned value, int digits) {
    char text[16];
    // The width is a minimum, so a larger value is not cut: 0x1234 with two digits stays 0x1234.
    snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

std::string TraceLine::Quote(std::string_view text) {
    return "\"" + CEscape(text) + "\"";
}

void TraceLine::add(std::string& to, const char* name, const std::string& value) {
    to += ' ';
    to += name;
    to += '=';
    to += value;
}

void TraceLine::write(std::ostream& out, uint64_t nowMs, const std::string& service,
                      uint16_t status) const {
    std::string statusText =
        status == HOST_STATUS_NO_SERVICE ? Hex(status, 4) : std::to_string(status);
    // Joined into one string first, so the line reaches the stream in a single insertion.
    out << Stamp(nowMs) + service + args_ + " -> " + statusText + results_ + "\n";
}

void TraceMemory(std::ostream& out, uint64_t nowMs, bool write, uint16_t segment, uint16_t offset,
                 uint8_t value) {
    out << Stamp(nowMs) << (write ? "RealModeWrite " : "RealModeRead ") << Hex(segment, 4) << ":"
        << Hex(offset, 4) << (write ? " = " : " -> ") << Hex(value, 2) << "\n";
}

}  // namespace termcmd::sim
