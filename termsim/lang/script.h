// A terminal script: one command record per line, host directives after "@".
#pragma once

#include <cstdint>
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

struct Step {
    enum class Kind : uint8_t {
        Record,          // text: the record, length digits filled in (an @record: laid out)
        Event,           // number: the event code
        Goto,            // target: the step to go on with
        OnGoto,          // number: the result that branches; target
        Set,             // number: the variable; text: its new value
        Reset,           // number: the variable
        ExpectResult,    // number: the result
        ExpectVar,       // number: the variable; text
        ExpectRow,       // number: the display row; text
        ExpectSerial,    // number: the port; text: the bytes
        ExpectPrinted,   // text
        ExpectTone,      // number: the tone, -1 for none at all; second: its duration
        ExpectShown,     // number: the display row; text
        ExpectBox,       // text: the box's code, empty for none
        ExpectTime,      // second to third: the span of instants (ms) the last record returned in
        ExpectTook,      // second to third: the span (ms) its run lasted
        ExpectSettings,  // number: the port; text: "9600 8N1"
        FailVar,         // number: the variable; second, third: its read and write status, -1 none
        Copy,            // number: the variable copied; second: the one that takes its text
        Stop,
    };
    Kind kind = Kind::Record;
    int line = 0;
    // The line as the script wrote it; empty for a record, whose line is its
    // text but for the length digits that stand where it wrote "**"; the
    // directive's line for an @record.
    std::string_view source;
    // A record's text is followed by a NUL, so text.data() is the record as
    // the module takes it.
    std::string_view text;
    int32_t number = 0;
    uint32_t target = 0;
    int64_t second = 0;
    int64_t third = 0;
};

// What the steps' views point into: the file's text with each record's
// length digits and terminating NUL written in, and the texts directives
// give once their escapes are read.
struct ScriptText {
    std::string lines;
    std::deque<std::string> values;  // a deque never moves what it holds
};

// A label: its line, and the step that follows it (steps.size() at the end).
struct ScriptLabel {
    std::string name;
    int line = 0;
    uint32_t step = 0;
};

// Copies share one ScriptText, so a copy's steps stay valid on their own.
struct Script {
    std::string file;
    std::vector<Step> steps;
    std::vector<ScriptLabel> labels;  // in file order
    std::shared_ptr<const ScriptText> text;
};

// Parses a script's text; file names it in errors and in the warning for a
// byte-order mark, written on warnings. Throws InputError.
Script ParseScript(std::string_view text, const std::string& file,
                   std::ostream& warnings = std::cerr);

// A script parsed ahead of its run (by the check before it), with the
// warnings its parse wrote, which the run tells as its own load would.
struct LoadedScript {
    Script script;
    std::string warnings;
};

// Reads and parses a script file. Throws InputError (line 0 when the file
// cannot be read).
Script LoadScript(const std::string& path);

}  // namespace termsim
