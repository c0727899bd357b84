// How the transcript tells what happened to a live serial line.
#pragma once

#include <string>

#include "termcmd/sim/observer.h"

namespace termsim {

// "serial 1: the line hung up at 3.210s", without an indent or a line end.
std::string LineNoticeText(const termcmd::sim::SerialLineNotice& notice);

// The notice's name in the JSON transcript: "overflow", "hang-up", ...
const char* LineEventName(termcmd::sim::SerialLineNotice::Kind kind);

}  // namespace termsim
