/*
 * Rewrites a script line by line and puts the result back in its file. FormatScript splits the
 * text into lines and their endings, passes each line through Formatted and copies the endings
 * unchanged; a line that cannot be formatted ends the work with its file and number. ReplaceFile
 * is a separate step, so a failed format leaves the file untouched.
 */
#include "fmt.h"

#include <filesystem>
#include <stdexcept>

#include "input_error.h"
#include "layout.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal.h"
#include "text.h"

namespace termsim {
namespace {

// The most that two length digits can express.
constexpr size_t kLongestBody = 99;

std::string Formatted(std::string_view line) {
    if (line.compare(0, 2, "**") == 0) {
        size_t body = line.size() - 2;
        if (body > kLongestBody)
            throw std::invalid_argument("the record has " + std::to_string(body) +
                                        " characters after its length digits; ** can stand "
                                        "for at most 99");
        std::string record(line);
        // Both digits are written over the asterisks, so the record keeps its size: 47 characters
        // give "47", 5 give "05", and "**" alone becomes "00".
        record[0] = char('0' + body / 10);
        record[1] = char('0' + body % 10);
        return record;
    }
    if (line.empty() || line.front() != '@') return std::string(line);
    std::string_view rest = line.substr(1);
    if (NextWord(rest) != "record") return std::string(line);
    return LayRecordDirective(rest);
}

}  // namespace

std::string FormatScript(std::string_view text, const std::string& file) {
    std::string out;
    out.reserve(text.size());
    // A byte-order mark is kept as it is; the line after it is the first.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        out += kByteOrderMark;
        text.remove_prefix(kByteOrderMark.size());
    }
    int number = 1;
    for (size_t at = 0; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line =
            text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
        std::string_view ending = text.substr(at + line.size(), next - at - line.size());
        // The carriage return belongs to the line end and must not be counted: "**AB" with CR LF
        // becomes "02AB". On a last line without a newline it stays part of the line.
        if (!line.empty() && line.back() == '\r' && !ending.empty()) {
            line.remove_suffix(1);
            ending = text.substr(at + line.size(), next - at - line.size());
        }
        try {
            out += Formatted(line);
        } catch (const std::invalid_argument& error) {
            throw InputError(file, number, error.what());
        }
        out += ending;
        at = next;
    }
    return out;
}

void ReplaceFile(const std::string& path, const std::string& contents) {
    // Through a symbolic link the file it names is replaced, the link kept.
    std::error_code failed;
    std::filesystem::path target = std::filesystem::canonical(path, failed);
    // canonical fails for a path that does not exist; the path is then used as given, as it is
    // when it names no link itself.
    if (failed || !std::filesystem::is_symlink(path, failed)) target = path;
    try {
        termcmd::sim::WriteFileAtomically(target.string(), contents, "the script");
    } catch (const termcmd::sim::ConfigError& error) {
        // Only the exact path as given is taken off; a message that begins otherwise is kept
        // whole.
        std::string message = error.what();
        // The path leads the message; InputError puts it there again.
        if (message.compare(0, path.size() + 2, path + ": ") == 0)
            message.erase(0, path.size() + 2);
        throw InputError(path, 0, message);
    }
}

}  // namespace termsim
