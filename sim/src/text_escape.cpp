#include "termcmd/sim/text_escape.h"

#include <stdexcept>

namespace termcmd::sim {

size_t CEscapeTo(std::string_view text, EscapeStyle style, char* out) {
    const char* hex = style.upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
    char* to = out;
    auto pair = [&to](char kind) {
        to[0] = '\\';
        to[1] = kind;
        to += 2;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\':
                pair('\\');
                continue;
            case '\n':
                pair('n');
                continue;
            case '\r':
                pair('r');
                continue;
            case '\t':
                pair('t');
                continue;
            case '"':
                pair('"');
                continue;
        }
        bool edge = i == 0 || i + 1 == text.size();
        if (c < 0x20 || c > 0x7E || (style.edgeBlanks && c == ' ' && edge)) {
            pair('x');
            to[0] = hex[c >> 4];
            to[1] = hex[c & 0xF];
            to += 2;
        } else {
            *to++ = char(c);
        }
    }
    return size_t(to - out);
}

std::string CEscape(std::string_view text, EscapeStyle style) {
    std::string out(4 * text.size(), '\0');
    out.resize(CEscapeTo(text, style, out.data()));
    return out;
}

std::string CUnescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Checked before the step to the next character, which would otherwise read past the end.
        if (i + 1 == text.size()) throw std::invalid_argument("a backslash ends the text");
        char kind = text[++i];
        switch (kind) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'x': {
                // Each digit is bounds-checked, so a text that ends early gives -1 and throws.
                // Exactly two digits are taken: \x414 is 4 * 16 + 1 = 65, an A, followed by a
                // plain 4.
                int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0)
                    throw std::invalid_argument("\\x needs two hexadecimal digits");
                out += char(high * 16 + low);
                // Moves to the second digit; the loop's own step then passes it.
                i += 2;
                break;
            }
            default:
                throw std::invalid_argument(std::string("unknown escape \\") + kind);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace termcmd::sim
