/*
 * Decides whether a number is listed in a named file of the validation directory. The constructor
 * opens the directory once and keeps its descriptor; each check opens the file beneath it and
 * reads it afresh, so edits to a file count from the next check.
 */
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

bool ReadAll(int fd, std::string& content) {
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            // A read interrupted by a signal is tried again and does not count as a failure.
            if (errno == EINTR) continue;
            return false;
        }
        content.append(chunk, size_t(n));
    }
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
    // A symbolic link fails to open with an error other than ENOENT, so it answers "check later",
    // not "no file".
    if (fd < 0) return errno == ENOENT ? HOST_STATUS_NO_FILE : HOST_STATUS_CHECK_LATER;
    struct stat info {};
    std::string content;
    // The type is tested before reading, so a directory or FIFO is never read.
    bool readable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadAll(fd, content);
    close(fd);
    if (!readable) return HOST_STATUS_CHECK_LATER;

    const std::string wanted = Trim(number);
    size_t start = 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = Trim(content.substr(start, end - start));
        // An empty number cannot match, as blank lines are skipped, nor can one that starts with
        // #.
        if (!line.empty() && line[0] != '#' && line == wanted) return HOST_STATUS_OK;
        // When the last line has no line end, end is the content's size, so start passes it and
        // the loop stops.
        start = end + 1;
    }
    return HOST_STATUS_NOT_AUTHORIZED;
}

}  // namespace termcmd::sim
