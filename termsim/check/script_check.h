// termsim check: findings about a script without running it, then a dry
// run of each record through the module.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/diagnostics.h"
#include "check/dry_run.h"
#include "lang/script.h"

namespace termsim {

struct CheckOptions {
    bool dryRun = true;
    DryRunLimits limits;
    // Variables that hold text before the script starts (--vars), so that
    // reading them early is no finding.
    std::string vars;
    // The events file the script runs with: its `var` lines set variables.
    std::string input;
    // Whether the run will name a validation folder, and which: VERIFY-
    // of a list it lacks is a warning.
    std::string validation;
    // Only the findings that are errors (the check before a run), which
    // spares making the warnings; the findings' lines then hold only the
    // text of those that an error, its notes or its fix names (the others
    // are empty).
    bool errorsOnly = false;
    // When set, receives the script as the loader parsed it for the check
    // and the loader's warnings, unless the loader refused it.
    std::optional<LoadedScript>* loaded = nullptr;
};

// The findings about a script's text.
FileDiagnostics CheckScriptText(std::string_view text, const std::string& file,
                                const CheckOptions& options);

// Reads the file first; throws InputError (line 0) when it cannot.
FileDiagnostics CheckScriptFile(const std::string& path, const CheckOptions& options);

// The findings about one `@record` line (number `line` of the file): a
// directive that cannot be laid out, and the record it lays out checked as
// the module reads it, each at the name=value pair of its field.
void CheckRecordDirective(std::string_view text, int line, FileDiagnostics& out);

// The words of an @record line (the whole line): its command name, then
// each name=value pair with the columns from its name to its value's end
// (a word without "=" stands as a name without value).
struct DirectivePair {
    std::string name;
    std::string value;
    int column = 0;
    int width = 0;
};
struct PlacedWord {
    std::string_view text;
    int column = 0;
};
struct DirectiveWords {
    PlacedWord command;
    std::vector<DirectivePair> pairs;
};
DirectiveWords WordsOfDirective(std::string_view line);

// The place of a loader's error in its line, as {column, width}: the
// last word of the message that the line holds as a word of its own,
// after the line's first word; the first word when none is.
std::pair<int, int> PlaceOfLoadError(std::string_view line, const std::string& message);
// The box a script expects of a record: its first `@expect box CODE`
// after the record (or @event) and before the next one.
struct ExpectedBox {
    int line = 0;  // of the @expect box
    std::string code;
};
// By the record's line.
std::map<int, ExpectedBox> ExpectedBoxesOf(std::string_view text);
// Whether the box is the one the script expects of the record at `line`.
bool IsExpectedBox(const std::map<int, ExpectedBox>& boxes, int line, const std::string& box);
// Leaves out the findings of boxes the script expects: the expectation
// checks them, and a record that shows one on purpose is no error.
void DropExpectedBoxes(const std::map<int, ExpectedBox>& boxes, FileDiagnostics& file);

// Whether the path names a regular file: a pipe or a device can be read
// only once, and the run reads it.
bool IsRegularFile(const std::string& path);

// The findings that are errors, without the warnings.
FileDiagnostics ErrorsOnly(const FileDiagnostics& file);
FileDiagnostics ErrorsOnly(FileDiagnostics&& file);

// The text with the fix of each finding applied, but for fixes that
// overlap one taken before them; fixed counts the fixes applied. Line
// ends and a byte-order mark stay as they are.
std::string ApplyFixes(std::string_view text, const FileDiagnostics& file, int& fixed);

}  // namespace termsim
