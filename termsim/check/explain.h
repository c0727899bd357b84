// termsim explain: a record's columns under a ruler and each of its fields
// as the module reads them.
#pragma once

#include <iosfwd>
#include <string_view>

namespace termsim {

// The ruler (a tens and a units line), the record, then one line per
// field: its name, its columns and the value the module takes from it.
// record has its length digits filled in.
void ExplainRecord(std::string_view record, std::ostream& out);

}  // namespace termsim
