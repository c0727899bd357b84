// C-style escapes of texts, as the trace, the variables file and termsim's
// files and transcripts write them: \\ \" \n \r \t and \xHH.
#pragma once

#include <string>
#include <string_view>

namespace termcmd::sim {

struct EscapeStyle {
    bool upperHex = false;    // \x7F rather than \x7f
    bool edgeBlanks = false;  // a blank at either end of the text as \x20
};

// Escapes backslash, quote, \n \r \t and every other byte outside 0x20-0x7E
// as \xHH.
std::string CEscape(std::string_view text, EscapeStyle style = {});
// The same written at `out`, which has room for 4 bytes a byte of the
// text: the number of bytes written.
size_t CEscapeTo(std::string_view text, EscapeStyle style, char* out);

// Resolves \r, \n, \t, \xHH (two hex digits), \\ and \" in text; any other
// byte stands for itself. Throws std::invalid_argument naming the fault.
std::string CUnescape(std::string_view text);

// The value of one hexadecimal digit, -1 for any other character.
int HexDigit(char c);

}  // namespace termcmd::sim
