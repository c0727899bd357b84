// The validation lists a script's VERIFY- records name, and whether the
// run's validation folder (--validation) holds them: without it, or
// without the list, every VERIFY- of it shows "The validation file was
// not found" and refuses the number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang/script.h"

namespace termsim {

// The list a VERIFY- record names: its file field, from column 27 to the
// record's end, as the module passes it to the host; empty for another
// command.
std::string ValidationListOf(std::string_view record);

// Why the folder lacks the list, as a warning says it ("there is no
// --validation folder", "the --validation folder v has no list ITEMS");
// empty when the list is there.
std::string MissingValidationList(const std::string& folder, const std::string& list);

// The warnings of a run's header: one for each VERIFY- line whose list the
// folder lacks, "line 25: VERIFY- reads the list ITEMS, but ...", but for
// one the script expects to show an error box (@expect box after it), which
// stops it before the list.
std::vector<std::string> ValidationWarnings(const Script& script, const std::string& folder);

}  // namespace termsim
