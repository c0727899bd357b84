#include "termcmd/sim/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "termcmd/sim/terminal_config.h"

namespace termcmd::sim {
namespace {

struct ProtectedInput {
    dev_t device;
    ino_t inode;
    bool folder;
    std::string what;
    std::string shown;
};

std::mutex gProtectedLock;
std::vector<ProtectedInput> gProtected;

// The permissions a newly created file gets under this process's umask.
mode_t NewFileMode() {
    // umask can be read only by setting it, so the old mask goes straight back; a mask of 022
    // gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string FolderOf(const std::string& path) {
    return path.find('/') == std::string::npos
               ? std::string(".")
               : path.substr(0, std::max<size_t>(path.rfind('/'), 1));
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// A name no other temporary in the folder is likely to have.
std::string TemporaryName() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        const unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761UL ^
                                   static_cast<unsigned long>(std::rand());
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string name(kTemporaryPrefix);
    for (unsigned char byte : random)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
}

bool IsTemporaryName(const char* name) {
    return std::strncmp(name, kTemporaryPrefix.data(), kTemporaryPrefix.size()) == 0 &&
           std::strlen(name) == kTemporaryPrefix.size() + 6;
}

// Removes the temporaries of saves that were stopped; called while this
// process holds the folder's lock alone, so that none is a live save's.
void RemoveStaleTemporaries(int folder) {
    int listed = dup(folder);
    if (listed < 0) return;
    DIR* entries = fdopendir(listed);
    if (entries == nullptr) {
        close(listed);
        return;
    }
    while (const dirent* entry = readdir(entries))
        if (IsTemporaryName(entry->d_name)) unlinkat(folder, entry->d_name, 0);
    closedir(entries);
}

}  // namespace

void ProtectInput(const std::string& path, const std::string& what, const std::string& shown) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) return;
    std::lock_guard<std::mutex> lock(gProtectedLock);
    gProtected.push_back({info.st_dev, info.st_ino, S_ISDIR(info.st_mode), what, shown});
}

void ForgetProtectedInputs() {
    std::lock_guard<std::mutex> lock(gProtectedLock);
    gProtected.clear();
}

std::string ReplaceProblem(const std::string& path, const std::string& what) {
    const std::string cannot = "cannot write " + what + ": ";
    struct stat info {};
    const bool exists = lstat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return cannot + "it is " + KindOf(info.st_mode) + ", not a regular file";
    struct stat folder {};
    const bool folderKnown = stat(FolderOf(path).c_str(), &folder) == 0;
    std::lock_guard<std::mutex> lock(gProtectedLock);
    for (const ProtectedInput& input : gProtected) {
        if (input.folder && folderKnown && input.device == folder.st_dev &&
            input.inode == folder.st_ino)
            return cannot + "it is in " + input.shown;
        if (!input.folder && exists && input.what != what && input.device == info.st_dev &&
            input.inode == info.st_ino)
            return cannot + "it is " + input.shown;
    }
    return {};
}

AtomicFile::AtomicFile(const std::string& path, const std::string& what)
    : path_(path), what_(what) {
    std::string problem = ReplaceProblem(path, what);
    if (!problem.empty()) throw ConfigError(path + ": " + problem);
    folder_ = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) Fail("cannot open its folder: ");
    // A save that holds the folder's lock alone knows that no other save is
    // under way there, so that every temporary left is a stopped one's.
    if (flock(folder_, LOCK_EX | LOCK_NB) == 0) RemoveStaleTemporaries(folder_);
    flock(folder_, LOCK_SH);
    // An unnamed file, linked in at Commit, leaves nothing when a kill stops
    // the save before; a file system without them gets a named one.
    if (access("/proc/self/fd", X_OK) == 0)
        fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
        temporary_ = TemporaryName();
        fd_ = openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) {
            temporary_.clear();
            Fail("cannot make a temporary file beside it: ");
        }
    }
    if (fd_ < 0) Fail("cannot make a temporary file beside it: ");
    struct stat existing {};
    mode_t mode = lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                      ? existing.st_mode & 07777
                      : NewFileMode();
    if (fchmod(fd_, mode) != 0) Fail("");
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
    if (folder_ >= 0) close(folder_);
}

void AtomicFile::Fail(const std::string& step) const {
    throw ConfigError(path_ + ": cannot write " + what_ + ": " + step + std::strerror(errno));
}

void AtomicFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("");
        bytes.remove_prefix(size_t(n));
    }
}

// Links the unnamed temporary into the folder under a name of its own.
void AtomicFile::Name() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = TemporaryName();
        if (linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    Fail("cannot name its temporary file: ");
}

void AtomicFile::Commit() {
    if (fsync(fd_) != 0) Fail("");
    if (temporary_.empty()) Name();
    // Looked at again: the path may have become another file while the
    // contents were written.
    std::string problem = ReplaceProblem(path_, what_);
    if (!problem.empty()) throw ConfigError(path_ + ": " + problem);
    int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) Fail("");
    if (renameat(folder_, temporary_.c_str(), AT_FDCWD, path_.c_str()) != 0) Fail("");
    temporary_.clear();
    // The rename is only lasting once the folder's entry is on the disk.
    if (fsync(folder_) != 0) Fail("cannot sync its folder: ");
}

void WriteFileAtomically(const std::string& path, const std::string& contents,
                         const std::string& what) {
    AtomicFile file(path, what);
    file.Write(contents);
    file.Commit();
}

}  // namespace termcmd::sim
