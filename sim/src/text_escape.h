// C-style escaping of texts for the variables file and the trace.
#pragma once

#include <string>

namespace termcmd::sim {

// Escapes backslash, quote, \n \r \t and every other byte outside 0x20-0x7E
// as \xHH; with edgeBlanks also a blank at either end of the text.
std::string CEscape(const std::string& text, bool edgeBlanks);

}  // namespace termcmd::sim
