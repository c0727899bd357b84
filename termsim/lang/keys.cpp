/*
 * Looks a key name up in kNamedKeys by linear search, folding only a-z of the input, so table
 * names must be upper case; unknown names give nullopt.
 */
#include "lang/keys.h"

namespace termsim {

std::optional<uint16_t> KeyByName(std::string_view name) {
    for (const NamedKey& key : kNamedKeys) {
        std::string_view candidate = key.name;
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            same = c == candidate[i];
        }
        if (same) return key.keyWord;
    }
    return std::nullopt;
}

}  // namespace termsim
