#include "text_escape.h"

namespace termcmd::sim {

std::string CEscape(const std::string& text, bool edgeBlanks) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '"':
                out += "\\\"";
                continue;
        }
        bool edge = i == 0 || i + 1 == text.size();
        if (c < 0x20 || c > 0x7E || (edgeBlanks && c == ' ' && edge)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace termcmd::sim
