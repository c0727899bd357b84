#include "run/validation_lists.h"

#include <sys/stat.h>

#include <string_view>

#include "lang/layout.h"
#include "termcmd/sim/terminal.h"

namespace termsim {

std::string ValidationListOf(std::string_view record) {
    // The name's columns alone first, as CommandOfRecord folds them: a
    // run's header looks at every record, and most are no VERIFY-.
    static const CommandLayout* const verify = FindCommand("VERIFY-");
    const std::string_view name = "VERIFY-";
    if (verify == nullptr || record.size() < 2 + name.size()) return {};
    for (size_t i = 0; i < name.size(); ++i) {
        char c = record[2 + i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != name[i]) return {};
    }
    const FieldLayout* file = FindField(*verify, "file", 0);
    if (file == nullptr || record.size() <= size_t(file->column)) return {};
    return std::string(record.substr(size_t(file->column)));
}

std::string MissingValidationList(const std::string& folder, const std::string& list) {
    if (folder.empty()) return "there is no --validation folder";
    struct stat info {};
    const std::string path = folder + "/" + list;
    if (!termcmd::sim::SafeValidationName(list) || stat(path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return "the --validation folder " + folder + " has no list " + list;
    return {};
}

namespace {

// Whether the script expects the record at `index` to show an error box
// (an @expect box other than none before the next record or @event).
bool ExpectsABox(const Script& script, size_t index) {
    for (size_t i = index + 1; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        if (step.kind == Step::Kind::Record || step.kind == Step::Kind::Event) return false;
        if (step.kind == Step::Kind::ExpectBox) return !step.text.empty();
    }
    return false;
}

}  // namespace

std::vector<std::string> ValidationWarnings(const Script& script, const std::string& folder) {
    std::vector<std::string> warnings;
    for (size_t index = 0; index < script.steps.size(); ++index) {
        const Step& step = script.steps[index];
        if (step.kind != Step::Kind::Record) continue;
        const std::string list = ValidationListOf(step.text);
        if (list.empty() || ExpectsABox(script, index)) continue;
        const std::string missing = MissingValidationList(folder, list);
        if (!missing.empty())
            warnings.push_back("line " + std::to_string(step.line) + ": VERIFY- reads the list " +
                               list + ", but " + missing +
                               ": the module shows \"The validation file was not found\"");
    }
    return warnings;
}

}  // namespace termsim
