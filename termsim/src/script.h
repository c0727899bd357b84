// A terminal script: one command record per line, host directives after "@".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

struct Step {
    enum class Kind {
        Record,         // text: the record, length digits filled in
        Event,          // number: the event code
        Goto,           // target: the step to go on with
        OnGoto,         // number: the result that branches; target
        Set,            // number: the variable; text: its new value
        Reset,          // number: the variable
        ExpectResult,   // number: the result
        ExpectVar,      // number: the variable; text
        ExpectRow,      // number: the display row; text
        ExpectSerial,   // number: the port; text: the bytes
        ExpectPrinted,  // text
        Stop,
    };
    Kind kind = Kind::Record;
    int line = 0;
    std::string source;  // the line as the script wrote it
    std::string text;
    int64_t number = 0;
    size_t target = 0;
};

struct Script {
    std::string file;
    std::vector<Step> steps;
};

// Parses a script's text; file names it in errors. Throws InputError.
Script ParseScript(std::string_view text, const std::string& file);

// Reads and parses a script file. Throws InputError (line 0 when the file
// cannot be read).
Script LoadScript(const std::string& path);

}  // namespace termsim
