#include "base/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "base/input_error.h"
#include "base/signals.h"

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
    // sized: the file may not be larger than kLargestInputFile.
    explicit Bounds(const std::string& path, bool sized = true) : path_(path), sized_(sized) {}

    void Check(std::string_view chunk) {
        // Past the size limit only its first byte counts: the error names its line.
        bool tooLarge = sized_ && chunk.size() > kLargestInputFile - total_;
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
    bool sized_;
    size_t total_ = 0;
    int line_ = 1;
    size_t lineLength_ = 0;  // of the line read so far, a CR at its end included
    bool lastCr_ = false;    // the chunk before ended in CR
};

// The system's reason for a failed open or read; a signal that the run
// catches is told as such, since it is why the wait ended.
std::string Reason() {
    if (errno == EINTR && SignalCatcher::caught() != 0)
        return "interrupted by signal " + std::to_string(SignalCatcher::caught());
    return std::strerror(errno);
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Opens the file to read; a named pipe's open waits for a writer, which a
// caught signal ends.
Descriptor OpenToRead(const std::string& path) {
    for (;;) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return {fd};
        if (errno != EINTR || SignalCatcher::caught() != 0)
            throw InputError(path, 0, "cannot open: " + Reason());
    }
}

// Reads the next chunk: its size, 0 at the end. Plain read(): a stream
// would take a read error (a directory, say) for an empty file.
size_t ReadChunk(int fd, char* chunk, size_t size, const std::string& name) {
    for (;;) {
        ssize_t n = read(fd, chunk, size);
        if (n >= 0) return size_t(n);
        if (errno != EINTR || SignalCatcher::caught() != 0)
            throw InputError(name, 0, "cannot read: " + Reason());
    }
}

// Reads straight into the text, a chunk at a time, so that no more than the
// limit and a chunk is read. A regular file's room is its size (up to the
// limit) and a byte, so that the read that finds its end needs no more;
// anything else, a pipe say, gets twice the room each time it fills.
std::string ReadBounded(int fd, const std::string& name) {
    constexpr size_t kChunk = 16384;
    struct stat status {};
    size_t room = kChunk;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        room = std::min(size_t(status.st_size), kLargestInputFile) + 1;
    std::string content(room, '\0');
    Bounds bounds(name);
    size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(2 * used);
        size_t n = ReadChunk(fd, &content[used], std::min(kChunk, content.size() - used), name);
        if (n == 0) break;
        bounds.Check(std::string_view(content.data() + used, n));
        used += n;
    }
    content.resize(used);
    bounds.End();
    return content;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    return ReadBounded(OpenToRead(path).fd, path);
}

std::string ReadStandardInput(const std::string& name) {
    return ReadBounded(STDIN_FILENO, name);
}

void ForEachLineOfFile(const std::string& path, const std::function<void(const Line&)>& visit) {
    Descriptor file = OpenToRead(path);
    Bounds bounds(path, false);
    std::string line;
    int number = 1;
    char chunk[65536];
    auto take = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        visit(Line{number++, text});
    };
    while (size_t n = ReadChunk(file.fd, chunk, sizeof chunk, path)) {
        std::string_view rest(chunk, n);
        bounds.Check(rest);
        for (size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
            if (line.empty()) {
                take(rest.substr(0, end));
            } else {
                take(line.append(rest.substr(0, end)));
                line.clear();
            }
            rest.remove_prefix(end + 1);
        }
        line.append(rest);
    }
    bounds.End();
    if (!line.empty()) visit(Line{number, line});
}

}  // namespace termsim
