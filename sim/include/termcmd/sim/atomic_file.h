// Replacing a file in one step, for files that must never be seen half
// written: the variables file, termsim's test reports and coverage.
//
// A file is replaced only when it is one of ours to replace: a path that
// is there and is not a regular file (a device such as /dev/null, a named
// pipe, a folder, a socket, a symbolic link) is refused, and so is a file
// that the program reads as one of its inputs (ProtectInput) unless it is
// an input of the same kind (a variables file saved over the one loaded).
#pragma once

#include <string>
#include <string_view>

namespace termcmd::sim {

// From now on no file written by WriteFileAtomically or AtomicFile may
// replace the file at `path` (when there is one) unless `what` names the
// same kind of file, or, when `path` is a folder, lie in it. `shown`
// names it in the refusal ("the script this run reads"). The file is
// known by its device and inode: another path to it is refused too.
void ProtectInput(const std::string& path, const std::string& what, const std::string& shown);
// Forgets every protected input.
void ForgetProtectedInputs();

// Why `path` may not be replaced by a file of kind `what`, as "cannot
// write WHAT: it is ..."; empty when it may be.
std::string ReplaceProblem(const std::string& path, const std::string& what);

// Temporaries of saves that a kill stopped are named
// kTemporaryPrefix and six more characters; a later save in the same
// folder removes them once no save is under way there.
inline constexpr std::string_view kTemporaryPrefix = ".termsim-save-";

// A file written in pieces and put in place of `path` at Commit: the
// pieces go to a temporary file in the same folder (unnamed where the file
// system allows, else named with kTemporaryPrefix, short enough beside any
// name the folder can hold), which is synced, renamed over `path`, and the
// folder synced, so that `path` holds its old contents or all the new
// ones, whatever stops the program or the disk, and writers of the same
// file at once leave one of them whole. The file keeps the permissions of
// the one it replaces, or a new file's. Errors throw ConfigError "PATH:
// cannot write WHAT: reason"; a file that is not committed leaves no
// temporary behind.
class AtomicFile {
  public:
    AtomicFile(const std::string& path, const std::string& what);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view bytes);
    void Commit();

  private:
    [[noreturn]] void Fail(const std::string& step) const;
    void Name();

    std::string path_;
    std::string what_;
    int folder_ = -1;  // holds a shared lock while the save is under way
    int fd_ = -1;
    std::string temporary_;  // its name in the folder, once it has one
};

void WriteFileAtomically(const std::string& path, const std::string& contents,
                         const std::string& what);

}  // namespace termcmd::sim
