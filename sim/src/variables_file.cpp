#include "termcmd/sim/variables_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "termcmd/sim/terminal.h"
#include "text_escape.h"

namespace termcmd::sim {
namespace {

constexpr size_t kMaxText = 255;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void Fail(const std::string& name, int line, const std::string& reason) {
    throw ConfigError(name + ":" + std::to_string(line) + ": " + reason);
}

std::string Reason() {
    return std::strerror(errno);
}

}  // namespace

std::string EscapeText(const std::string& text) {
    return CEscape(text, true);
}

bool UnescapeText(const std::string& escaped, std::string& text) {
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c == '\0') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == escaped.size()) return false;
        switch (escaped[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '"':
                out += '"';
                break;
            case 'x': {
                int high = i + 1 < escaped.size() ? HexDigit(escaped[i + 1]) : -1;
                int low = i + 2 < escaped.size() ? HexDigit(escaped[i + 2]) : -1;
                if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
                out += char(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    text = std::move(out);
    return true;
}

VariableMap ParseVariables(std::istream& in, const std::string& name) {
    VariableMap variables;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();  // a \r\n line end
        if (line.empty() || line[0] == '#') continue;
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
            ++digits;
        if (digits == 0 || digits > 5) Fail(name, lineNumber, "expected a variable number 0-65535");
        unsigned long number = std::stoul(line.substr(0, digits));
        if (number > 65535) Fail(name, lineNumber, "variable number above 65535");
        std::string text;
        if (digits < line.size()) {
            if (line[digits] != ' ') Fail(name, lineNumber, "expected a blank after the number");
            if (!UnescapeText(line.substr(digits + 1), text))
                Fail(name, lineNumber, "malformed escape or NUL in the text");
        }
        if (text.size() > kMaxText) Fail(name, lineNumber, "text longer than 255 characters");
        variables[uint16_t(number)] = std::move(text);
    }
    if (in.bad()) throw ConfigError(name + ": cannot read variables file: " + Reason());
    return variables;
}

void FormatVariables(const VariableMap& variables, std::ostream& out) {
    for (const auto& [number, text] : variables)
        out << number << ' ' << EscapeText(text) << '\n';
}

VariableMap LoadVariablesFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ConfigError(path + ": cannot open variables file: " + Reason());
    return ParseVariables(in, path);
}

void SaveVariablesFile(const VariableMap& variables, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw ConfigError(path + ": cannot write variables file: " + Reason());
    FormatVariables(variables, out);
    out.flush();
    if (!out) throw ConfigError(path + ": cannot write variables file: " + Reason());
}

}  // namespace termcmd::sim
