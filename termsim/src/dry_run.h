// Each record run alone through the module on a permissive simulated
// terminal: a virtual clock, a key whenever the module waits for one,
// serial ports that take and give bytes, a printer that prints, and the
// variables the record reads holding "1".
#pragma once

#include <string>
#include <vector>

namespace termsim {

struct DryRunRecord {
    int line = 0;
    std::string text;  // length digits filled in
};

// The code of the error box each record showed ("M2" for the write-refused
// box), or an empty text.
std::vector<std::string> DryRun(const std::vector<DryRunRecord>& records);

}  // namespace termsim
