// The directives that look at what the last record did (its tones, the
// frames it showed, its error box, when it returned and how long it ran),
// at a port's settings, and those that change the host's variables behind
// the module's back (@fail, @copy).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/script.h"

namespace termsim {

// A parsed directive, ready to become a step.
struct StepArgs {
    Step::Kind kind = Step::Kind::Stop;
    int64_t number = 0;
    int64_t second = 0;
    int64_t third = 0;
    std::string text;
    bool needsRecord = false;  // it looks at the last record or @event
};

// The rest of "@expect WHAT ..." for tone, shown, box, time, took and
// settings; false for another WHAT. Throws std::invalid_argument.
bool ParseRecordExpect(std::string_view what, std::string_view rest, StepArgs& args);

// "@fail var N read=STATUS|write=STATUS|ok" and "@copy SRC DST" after the
// directive's name. Throws std::invalid_argument.
StepArgs ParseFail(std::string_view rest);
StepArgs ParseCopy(std::string_view rest);

// A status by name (failed, refused) or as a number.
uint16_t ParseVariableStatus(std::string_view word);

// "12.345s", or a duration (250ms, 2s, 5m, 1h), in milliseconds.
uint64_t ParseInstant(std::string_view word);

}  // namespace termsim
