#include "lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "input_error.h"

namespace termsim {

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    ForEachLine(text, [&lines](const Line& line) { lines.push_back(line); });
    return lines;
}

std::string_view LinesOf(std::string_view text, const std::string& file, std::ostream& warnings) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        warnings << file << ":1:1: warning: skipped the UTF-8 byte-order mark at the start\n";
        text.remove_prefix(kByteOrderMark.size());
    }
    if (text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos)
        throw InputError(file, 0, "lines end in CR alone; termsim reads LF or CR LF line ends");
    return text;
}

// Plain read(): a stream would take a read error (a directory, say) for an
// empty file.
std::string ReadWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw InputError(path, 0, std::string("cannot open: ") + std::strerror(errno));
    std::string content;
    char chunk[16384];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            content.append(chunk, size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            std::string reason = std::strerror(errno);
            close(fd);
            throw InputError(path, 0, "cannot read: " + reason);
        }
    }
    close(fd);
    return content;
}

}  // namespace termsim
