// Replacing a file in one step, for files that must never be seen half
// written: the variables file, termsim's test reports.
#pragma once

#include <string>

namespace termcmd::sim {

// Writes `contents` to a temporary file beside `path`, syncs it, renames it
// over `path` and syncs the folder, so that `path` holds its old contents or
// all the new ones, whatever stops the program or the disk, and writers of
// the same file at once leave one of them whole. The file keeps the
// permissions of the one it replaces, or a new file's. Throws ConfigError
// "PATH: cannot write WHAT: reason"; a failure leaves no temporary behind.
void WriteFileAtomically(const std::string& path, const std::string& contents,
                         const std::string& what);

}  // namespace termcmd::sim
