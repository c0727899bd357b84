/*
 * Keeps the set of scripts that did not pass in a small text file between runs. In memory a script
 * is its absolute path; in the file it is written relative to the file's folder, so the suite can
 * be moved as a whole. Update loads the old set, applies the results of this run and writes the
 * set back or removes the file.
 */
#include "suite/suite_memory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/input_error.h"
#include "base/lines.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal_config.h"
#include "termcmd/sim/text_escape.h"

namespace termsim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHead =
    "# termsim test: the scripts that did not pass when they last ran, for --rerun-failed\n";

}  // namespace

FailureMemory::FailureMemory(const std::vector<std::string>& paths) {
    const fs::path first(paths.empty() ? "." : paths.front());
    std::error_code error;
    // When the first path is a script, or is no folder at all, the file goes into the folder that
    // holds it.
    fs::path folder = fs::is_directory(first, error) ? first : first.parent_path();
    folder_ = folder.empty() ? "." : folder.string();
    path_ = (fs::path(folder_) / kFileName).string();
}

std::string FailureMemory::Key(const SuiteScript& script) {
    // The path is tidied by its text alone and links are not resolved, so a script and a link to
    // it have separate keys. Load builds its keys the same way, which lets the two be compared as
    // strings.
    return fs::absolute(fs::path(script.folder) / script.file).lexically_normal().string();
}

std::set<std::string> FailureMemory::Load() const {
    std::set<std::string> keys;
    std::error_code error;
    // symlink_status does not follow a link, so a link that leads nowhere counts as a file that is
    // there and goes on to be read.
    if (!fs::exists(fs::symlink_status(path_, error))) return keys;
    const fs::path folder = fs::absolute(folder_);
    ForEachLineOfFile(path_, [&](const Line& line) {
        if (IsSkipped(line.text)) return;
        std::string relative;
        try {
            relative = termcmd::sim::CUnescape(line.text);
        } catch (const std::invalid_argument& bad) {
            throw InputError(path_, line.number, bad.what());
        }
        keys.insert((folder / relative).lexically_normal().string());
    });
    return keys;
}

void FailureMemory::Update(const std::vector<const SuiteScript*>& passed,
                           const std::vector<const SuiteScript*>& failed) const {
    std::set<std::string> keys;
    try {
        keys = Load();
    } catch (const InputError&) {
        // A file that cannot be read is written anew from this run.
    }
    // Passes are taken out before failures go in, so a script in both lists stays remembered.
    for (const SuiteScript* script : passed)
        keys.erase(Key(*script));
    for (const SuiteScript* script : failed)
        keys.insert(Key(*script));
    const fs::path folder = fs::absolute(folder_);
    std::string text = kHead;
    size_t remembered = 0;
    for (const std::string& key : keys) {
        std::error_code error;
        if (!fs::is_regular_file(key, error)) continue;
        std::string relative = fs::path(key).lexically_relative(folder).generic_string();
        // A name starting with '#' gets "./" in front; Load's normalising takes it off again, so
        // the key comes back unchanged.
        if (relative.empty() || relative[0] == '#') relative = "./" + relative;  // no comment
        text += termcmd::sim::CEscape(relative) + "\n";
        ++remembered;
    }
    std::error_code error;
    if (remembered > 0) {
        // remove gives false without an error when there was no file, which is the usual case for
        // a passing suite; only a real error throws.
        termcmd::sim::WriteFileAtomically(path_, text, "failures of the last run");
    } else if (!fs::remove(path_, error) && error) {
        throw termcmd::sim::ConfigError(path_ + ": cannot remove: " + error.message());
    }
}

}  // namespace termsim
