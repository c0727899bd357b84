// Command records laid out by column, for tests of fixed-column commands.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "support/fake_host.h"

namespace termcmd::test {

// The command name at column 2 and each field at its 0-based column, blanks
// between, padded with blanks to RecordLength length (longer when a field
// reaches further); the length digits match the text.
inline std::string RecordWithFields(const std::string& name,
                                    std::initializer_list<std::pair<int, std::string>> fields,
                                    int length = 0) {
    std::string text = "  " + name;
    for (const auto& [column, value] : fields) {
        if (text.size() < column + value.size()) text.resize(column + value.size(), ' ');
        text.replace(column, value.size(), value);
    }
    if (text.size() < size_t(length) + 2) text.resize(size_t(length) + 2, ' ');
    return Record(text.substr(2));
}

}  // namespace termcmd::test
