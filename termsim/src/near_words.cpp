// Folding and nearness of words, for the names and texts a script gets
// wrong.
#include <algorithm>
#include <vector>

#include "record_check.h"

namespace termsim {
namespace {

// Levenshtein distance kept in a single row: before pass i, row[j] is the cost of turning the
// first i - 1 bytes of a into the first j bytes of b. "CAT" against "CUT" gives 1.
size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs it as its diagonal.
            size_t above = row[j];
            size_t replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, replace});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string FoldAZ(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return folded;
}

std::string Nearest(std::string_view word, const std::vector<std::string>& known, size_t most) {
    std::string folded = FoldAZ(word);
    std::string best;
    // One past the largest distance accepted. With most at 0, a word of 5 bytes allows 2, so this
    // starts at 3.
    size_t bestDistance = (most > 0 ? most : std::max<size_t>(1, folded.size() / 2)) + 1;
    for (const std::string& text : known) {
        size_t distance = EditDistance(folded, FoldAZ(text));
        // Strictly less, so the earliest of equally near words wins; with none near enough the
        // result stays empty.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = text;
        }
    }
    return best;
}

}  // namespace termsim
