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

namespace {

// The size and line limits over the text read so far, told each chunk and
// then the end.
class Bounds {
  public:
    explicit Bounds(const std::string& path) : path_(path) {}

    void Check(std::string_view chunk) {
        // Past the size limit only its first byte counts: the error names its line.
        bool tooLarge = chunk.size() > kLargestInputFile - total_;
        if (tooLarge) chunk = chunk.substr(0, kLargestInputFile - total_ + 1);
        total_ += chunk.size();
        for (size_t at = 0; at < chunk.size();) {
            size_t end = chunk.find('\n', at);
            if (end == std::string_view::npos) {
                lineLength_ += chunk.size() - at;
                lastCr_ = chunk.back() == '\r';
                // Room for a CR that an LF in the next chunk makes the line end.
                if (lineLength_ > kLongestInputLine + 1) TooLong();
                break;
            }
            lineLength_ += end - at;
            bool crEnd = end > at ? chunk[end - 1] == '\r' : lastCr_;
            if (lineLength_ - (crEnd && lineLength_ > 0 ? 1 : 0) > kLongestInputLine) TooLong();
            ++line_;
            lineLength_ = 0;
            lastCr_ = false;
            at = end + 1;
        }
        // An LF as the byte past the limit ends the line before.
        if (tooLarge)
            throw InputError(path_, chunk.back() == '\n' ? line_ - 1 : line_,
                             "the file is larger than " + std::to_string(kLargestInputFile) +
                                 " bytes, the most termsim reads");
    }

    // A last line without a line end keeps its CR as text.
    void End() const {
        if (lineLength_ > kLongestInputLine) TooLong();
    }

  private:
    [[noreturn]] void TooLong() const {
        throw InputError(path_, line_,
                         "the line is longer than " + std::to_string(kLongestInputLine) +
                             " bytes, the most termsim reads on one line");
    }

    const std::string& path_;
    size_t total_ = 0;
    int line_ = 1;
    size_t lineLength_ = 0;  // of the line read so far, a CR at its end included
    bool lastCr_ = false;    // the chunk before ended in CR
};

}  // namespace

// Plain read(): a stream would take a read error (a directory, say) for an
// empty file.
std::string ReadWholeFile(const std::string& path) {
    struct File {
        int fd;
        ~File() {
            if (fd >= 0) close(fd);
        }
    } file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw InputError(path, 0, std::string("cannot open: ") + std::strerror(errno));
    std::string content;
    Bounds bounds(path);
    char chunk[16384];
    for (;;) {
        ssize_t n = read(file.fd, chunk, sizeof chunk);
        if (n > 0) {
            bounds.Check(std::string_view(chunk, size_t(n)));
            content.append(chunk, size_t(n));
        } else if (n == 0) {
            bounds.End();
            return content;
        } else if (errno != EINTR) {
            throw InputError(path, 0, std::string("cannot read: ") + std::strerror(errno));
        }
    }
}

}  // namespace termsim
