// The host services the terminal provides: one row per service joins its
// code, the handler that serves it and the tracer that describes a call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "terminal_devices.h"
#include "trace.h"

namespace termcmd::sim {

// One call, for its trace line: the registers as the module passed them
// and as the service left them.
struct TracedCall {
    const TerminalDevices& terminal;
    const Registers& in;
    const Registers& out;
    uint16_t status;
};

// Serves one call: answers the status and leaves the results in the registers.
using ServiceHandler = uint16_t (*)(TerminalDevices&, Registers&);
// Adds the call's arguments and results to its trace line.
using ServiceTracer = void (*)(const TracedCall&, TraceLine&);

struct ServiceRow {
    uint16_t code;  // HostServiceOf(vector, function)
    ServiceHandler serve;
    ServiceTracer trace;
};

// Register decoding that the handlers and the tracers share.

// A NUL-terminated text of the module, read no further than `limit` bytes.
inline std::string_view BoundedView(const void* pointer, size_t limit) {
    const char* text = static_cast<const char*>(pointer);
    return std::string_view(text, strnlen(text, limit));
}
inline std::string BoundedText(const void* pointer, size_t limit) {
    return std::string(BoundedView(pointer, limit));
}

// A text buffer of the variable and validation services holds the text
// and its NUL.
constexpr size_t kTextBuffer = HOST_VARIABLE_TEXT_MAX + 1;

// `count` bytes of a module buffer; empty when there are none.
inline std::string Bytes(const void* pointer, size_t count) {
    return count == 0 ? std::string() : std::string(static_cast<const char*>(pointer), count);
}

// HostSetPortSettings: baud in BL, parity in BH, stop bits in CL, data
// bits in CH.
inline PortCodes CodesIn(const Registers& r) {
    return {HostLow(r.bx), HostHigh(r.bx), HostLow(r.cx), HostHigh(r.cx)};
}

// The serial transfers take the port in AL, the count in BX and the buffer
// in DX:CX; a port other than 1 or 2, or a count without a buffer, has no
// line to move bytes on.
inline bool TransferHasLine(const Registers& in) {
    int port = HostLow(in.ax);
    return (port == 1 || port == 2) && (in.dx_cx != nullptr || in.bx == 0);
}

// The row of a service code; null for a vector and function that name no
// service.
const ServiceRow* FindService(unsigned code);

}  // namespace termcmd::sim
