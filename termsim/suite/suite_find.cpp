/*
 * Finds the scripts below the given paths and works out how each is to run. Search walks one path
 * and Describe turns each script into a record with its folder, its shown name and its options.
 * FindScripts joins the results, sorts them and drops repeats; Filtered and Shard then narrow that
 * list and keep its order, which the shards rely on.
 */
#include "suite/suite_find.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/input_error.h"
#include "base/lines.h"

namespace termsim {
namespace {

namespace fs = std::filesystem;

const std::string kScriptEnding = ".tsim";

bool IsScript(const fs::path& path) {
    const std::string name = path.filename().string();
    // The name must be longer than the ending, so a file called just ".tsim" is no script.
    return name.size() > kScriptEnding.size() &&
           name.compare(name.size() - kScriptEnding.size(), kScriptEnding.size(), kScriptEnding) ==
               0;
}

bool IsFile(const fs::path& path) {
    std::error_code error;
    // With an error code the test gives false instead of throwing when the path is missing or
    // cannot be looked at.
    return fs::is_regular_file(path, error);
}

bool NamesInput(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        // Both spellings count: "--input FILE" as two words and "--input=FILE" as one. The 8 is
        // the length of "--input=".
        return arg == "--input" || arg.compare(0, 8, "--input=") == 0;
    });
}

SuiteScript Describe(const fs::path& root, const fs::path& script, const fs::path& relative) {
    SuiteScript found;
    found.relative = relative.generic_string();
    found.shown = (root / relative).lexically_normal().generic_string();
    if (found.shown.compare(0, 2, "./") == 0) found.shown.erase(0, 2);
    fs::path folder = script.parent_path();
    // A script named without a folder has an empty parent path, which would be no folder to run
    // in.
    found.folder = folder.empty() ? "." : folder.string();
    found.file = script.filename().string();
    const std::string name = found.file.substr(0, found.file.size() - kScriptEnding.size());

    fs::path argsFile = fs::path(found.folder) / (name + ".args");
    // The file beside the script wins. Only without it does login/login.tsim take its options from
    // login/args.
    if (!IsFile(argsFile) && FolderName(found.folder) == name)
        argsFile = fs::path(found.folder) / "args";
    if (IsFile(argsFile)) {
        found.argsFile = argsFile.string();
        found.args = ParseArgsFile(ReadWholeFile(found.argsFile));
    }
    // The name goes in without its folder because the script runs there. An --input among the
    // script's own options keeps the events file beside it from being added.
    if (!NamesInput(found.args) && IsFile(fs::path(found.folder) / (name + ".events")))
        found.args.insert(found.args.begin(), {"--input", name + ".events"});
    return found;
}

void Search(const std::string& path, std::vector<SuiteScript>& scripts) {
    const fs::path root(path);
    std::error_code error;
    fs::file_status status = fs::status(root, error);
    if (!fs::exists(status)) throw InputError(path, 0, "no such file or folder");
    if (!fs::is_directory(status)) {
        if (!IsScript(root)) throw InputError(path, 0, "not a folder nor a NAME.tsim script");
        // The script's parent stands in for the searched folder, so the relative path, which the
        // filters match, is the file name alone.
        scripts.push_back(Describe(root.parent_path(), root, root.filename()));
        return;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& entry = it->path();
        // Hidden files are skipped as well as hidden folders, and a hidden folder is not entered.
        // The test applies to entries below the root only, so a PATH such as "." or ".hidden" is
        // still searched.
        if (entry.filename().string()[0] == '.') {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        if (IsScript(entry) && it->is_regular_file(error))
            scripts.push_back(Describe(root, entry, entry.lexically_relative(root)));
    }
    // An error from opening the folder or from a step of the walk ends the loop and is reported
    // here, so a partly searched folder never passes for a whole one.
    if (error) throw InputError(path, 0, "cannot search: " + error.message());
}

}  // namespace

std::string FolderName(const std::string& folder) {
    fs::path path = fs::absolute(folder).lexically_normal();
    // A path ending in a slash has no last name: "a/b/" becomes "a/b" and gives "b".
    if (!path.has_filename()) path = path.parent_path();
    return path.filename().string();
}

std::vector<std::string> ParseArgsFile(const std::string& text) {
    std::vector<std::string> words;
    ForEachLine(text, [&words](const Line& line) {
        std::vector<std::string> lineWords;
        size_t at = 0;
        const std::string_view blanks = " \t\r";
        while ((at = line.text.find_first_not_of(blanks, at)) != std::string_view::npos) {
            // A word that runs to the end of the line has no blank after it; min turns "not found"
            // into the line's length.
            size_t end = std::min(line.text.find_first_of(blanks, at), line.text.size());
            lineWords.emplace_back(line.text.substr(at, end - at));
            at = end;
        }
        if (!lineWords.empty() && lineWords[0][0] != '#')
            words.insert(words.end(), lineWords.begin(), lineWords.end());
    });
    return words;
}

std::vector<SuiteScript> FindScripts(const std::vector<std::string>& paths) {
    std::vector<SuiteScript> found;
    for (const std::string& path : paths)
        Search(path, found);
    // Sorting comes before repeats are dropped, so a script found under two names keeps the one
    // that sorts first, whatever the order of the paths.
    std::sort(found.begin(), found.end(),
              [](const SuiteScript& a, const SuiteScript& b) { return a.shown < b.shown; });
    // A script reached through two paths runs once. Its folder decides its
    // options and events, so a link to a script in another folder is a
    // script of its own.
    std::set<fs::path> seen;
    std::vector<SuiteScript> scripts;
    for (SuiteScript& script : found) {
        std::error_code error;
        fs::path where = fs::weakly_canonical(script.folder, error) / script.file;
        if (seen.insert(where).second) scripts.push_back(std::move(script));
    }
    return scripts;
}

std::vector<SuiteScript> Filtered(std::vector<SuiteScript> scripts,
                                  const std::vector<std::string>& globs) {
    if (globs.empty()) return scripts;
    // The script goes only when no glob matches. With no flags set, fnmatch lets '*' cross
    // slashes, so "*login*" also matches "net/login/a.tsim".
    auto unmatched = [&globs](const SuiteScript& script) {
        return std::none_of(globs.begin(), globs.end(), [&script](const std::string& glob) {
            return fnmatch(glob.c_str(), script.relative.c_str(), 0) == 0;
        });
    };
    scripts.erase(std::remove_if(scripts.begin(), scripts.end(), unmatched), scripts.end());
    return scripts;
}

std::vector<SuiteScript> Shard(std::vector<SuiteScript> scripts, unsigned index, unsigned count) {
    std::vector<SuiteScript> shard;
    // Both numbers must be at least 1: an index of 0 would wrap and a count of 0 would never
    // advance. Shard 2 of 3 over five scripts takes positions 1 and 4; an index past the end of
    // the list gives an empty shard.
    for (size_t i = index - 1; i < scripts.size(); i += count)
        shard.push_back(std::move(scripts[i]));
    return shard;
}

}  // namespace termsim
