// Folding and nearness of words, for the names and texts a script gets
// wrong.
#include "lang/words.h"

#include <algorithm>
#include <vector>

namespace termsim {
namespace {

// Edits that turn a into b: a character put in, taken out or changed, or
// two neighbours swapped.
size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string FoldAZ(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return folded;
}

std::vector<std::string> NearestAll(std::string_view word, const std::vector<std::string>& known,
                                    size_t most) {
    std::string folded = FoldAZ(word);
    size_t limit = most > 0 ? most : std::max<size_t>(1, folded.size() / 2);
    std::vector<std::string> best;
    size_t bestDistance = limit;
    for (const std::string& text : known) {
        size_t distance = EditDistance(folded, FoldAZ(text));
        if (text == word || distance > limit) continue;
        if (best.empty() || distance < bestDistance) {
            best.clear();
            bestDistance = distance;
        }
        if (distance == bestDistance && std::find(best.begin(), best.end(), text) == best.end())
            best.push_back(text);
    }
    return best;
}

std::string Nearest(std::string_view word, const std::vector<std::string>& known, size_t most) {
    std::vector<std::string> all = NearestAll(word, known, most);
    return all.size() == 1 ? all.front() : std::string();
}

std::vector<std::string> Slips(std::string_view word, const std::vector<std::string>& known) {
    std::vector<std::string> near;
    for (const std::string& text : known) {
        size_t longer = std::max(word.size(), text.size());
        size_t most = std::min<size_t>(2, std::max<size_t>(1, longer / 3));
        if (!NearestAll(word, {text}, most).empty()) near.push_back(text);
    }
    return NearestAll(word, near, 2);
}

std::string DidYouMean(const std::vector<std::string>& names) {
    if (names.empty()) return "";
    std::string joined = names.front();
    for (size_t i = 1; i < names.size(); ++i)
        joined += (i + 1 == names.size() ? " or " : ", ") + names[i];
    return "; did you mean " + joined + "?";
}

}  // namespace termsim
