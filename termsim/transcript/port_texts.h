// How the transcript and the screens tell of a serial port: its settings,
// and what happened to a live line.
#pragma once

#include <string>

#include "termcmd/sim/observer.h"
#include "termcmd/sim/port_codes.h"

namespace termsim {

// "9600 8N1": baud, data bits, parity, stop bits; '?' for a code outside
// the table.
std::string DescribePortCodes(const termcmd::sim::PortCodes& codes);

// "serial 1: the line hung up at 3.210s", without an indent or a line end.
std::string LineNoticeText(const termcmd::sim::SerialLineNotice& notice);

// The notice's name in the JSON transcript: "overflow", "hang-up", ...
const char* LineEventName(termcmd::sim::SerialLineNotice::Kind kind);

}  // namespace termsim
