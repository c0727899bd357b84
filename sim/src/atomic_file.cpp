/*
 * Writes a whole file so that readers see the old contents or the new, never a mixture. The bytes
 * go to a temporary file beside the target, are synced and closed, and a rename then puts them in
 * place; a last sync of the folder makes the rename lasting. A failing step throws ConfigError,
 * and the guard object's destructor removes a temporary that was not renamed.
 */
#include "termcmd/sim/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "termcmd/sim/terminal_config.h"

namespace termcmd::sim {
namespace {

// The permissions a newly created file gets under this process's umask.
mode_t NewFileMode() {
    // umask can be read only by setting it, so the old mask goes straight back; a mask of 022
    // gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A temporary file being written; closed and removed unless it was kept.
class TemporaryFile {
  public:
    TemporaryFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!kept_) unlink(path_.c_str());
    }
    // Forgets the descriptor even when close fails, so that the destructor does not close it
    // again.
    int Close() {
        int result = close(fd_);
        fd_ = -1;
        return result;
    }
    void Kept() { kept_ = true; }

  private:
    std::string path_;
    int fd_;
    bool kept_ = false;
};

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& contents,
                         const std::string& what) {
    auto fail = [&](const std::string& step) {
        throw ConfigError(path + ": cannot write " + what + ": " + step + std::strerror(errno));
    };
    // Beside the target, since rename cannot cross file systems.
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) fail("cannot make a temporary file beside it: ");
    TemporaryFile pending(temporary, fd);
    // mkstemp makes the file readable by its owner only.
    struct stat existing {};
    mode_t mode = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                      ? existing.st_mode & 07777
                      : NewFileMode();
    if (fchmod(fd, mode) != 0) fail("");
    for (size_t written = 0; written < contents.size();) {
        ssize_t n = write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("");
        written += size_t(n);
    }
    if (fsync(fd) != 0) fail("");
    if (pending.Close() != 0) fail("");
    if (rename(temporary.c_str(), path.c_str()) != 0) fail("");
    // The temporary name is gone now, so the destructor must not unlink it; a later error leaves
    // the new contents in place.
    pending.Kept();
    // The rename is only lasting once the folder's entry is on the disk.
    std::string folder = path.find('/') == std::string::npos
                             ? std::string(".")
                             : path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderFd < 0) fail("cannot sync its folder: ");
    int synced = fsync(folderFd);
    // close may change errno, which fail reads for its message.
    int savedErrno = errno;
    close(folderFd);
    errno = savedErrno;
    if (synced != 0) fail("cannot sync its folder: ");
}

}  // namespace termcmd::sim
