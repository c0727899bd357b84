#include "validation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/terminal.h"

namespace termcmd::sim {
namespace {

// The CR among the blanks lets files with CR LF line ends match.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Whether a line of the file, blanks at either end left out, is the wanted
// number and no comment: read a byte at a time, so that a file of any size,
// with lines of any length, is looked through without holding it.
class LineMatch {
  public:
    explicit LineMatch(const std::string& wanted) : wanted_(wanted) {}
    void Take(char c) {
        switch (state_) {
            case State::Leading:
                if (IsBlank(c)) return;
                if (c == '#') {
                    state_ = State::Failed;
                    return;
                }
                state_ = State::Matching;
                [[fallthrough]];
            case State::Matching:
                if (matched_ < wanted_.size() && wanted_[matched_] == c) {
                    ++matched_;
                } else if (matched_ == wanted_.size() && IsBlank(c)) {
                    state_ = State::Trailing;
                } else {
                    state_ = State::Failed;
                }
                return;
            case State::Trailing:
                if (!IsBlank(c)) state_ = State::Failed;
                return;
            case State::Failed:
                return;
        }
    }
    // At the line's end: whether it matched; then ready for the next line.
    bool End() {
        bool matched =
            (state_ == State::Matching && matched_ == wanted_.size()) || state_ == State::Trailing;
        state_ = State::Leading;
        matched_ = 0;
        return matched;
    }

  private:
    enum class State { Leading, Matching, Trailing, Failed };
    const std::string& wanted_;
    State state_ = State::Leading;
    size_t matched_ = 0;
};

// Looks through the file for the wanted number; false when it cannot be read.
bool Contains(int fd, const std::string& wanted, bool& found) {
    LineMatch line(wanted);
    found = false;
    char chunk[16384];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] == '\n')
                found = line.End();
            else
                line.Take(chunk[i]);
        }
        if (found) return true;
    }
    found = line.End();
    return true;
}

}  // namespace

bool SafeValidationName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos;
}

ValidationFiles::ValidationFiles(const std::string& directory) {
    if (directory.empty()) return;
    directory_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0)
        throw ConfigError(directory +
                          ": cannot open validation directory: " + std::strerror(errno));
}

ValidationFiles::~ValidationFiles() {
    // Stays -1 when no directory was configured, and then there is nothing to close.
    if (directory_ >= 0) close(directory_);
}

uint16_t ValidationFiles::check(const std::string& fileName, const std::string& number) const {
    if (directory_ < 0 || !SafeValidationName(fileName)) return HOST_STATUS_NO_FILE;
    // A plain name opened beneath the directory, never through a symbolic
    // link, and without waiting on a FIFO or a device.
    int fd = openat(directory_, fileName.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? HOST_STATUS_NO_FILE : HOST_STATUS_CHECK_LATER;
    struct stat info {};
    const std::string wanted = Trim(number);
    bool found = false;
    bool readable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    (wanted.empty() || Contains(fd, wanted, found));
    close(fd);
    if (!readable) return HOST_STATUS_CHECK_LATER;
    return found ? HOST_STATUS_OK : HOST_STATUS_NOT_AUTHORIZED;
}

}  // namespace termcmd::sim
