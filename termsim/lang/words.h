// Words as a script's reader compares them: folded as the module folds
// names and keywords, and the known words nearest to one written wrong,
// for the hints of the check, @record and the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace termsim {

// The text folded as the module folds names and keywords: a-z to A-Z only.
std::string FoldAZ(std::string_view text);

// Every known text nearest to word, ignoring case, at most `most` edits
// away (0: half the word's length; an edit puts in, takes out or changes a
// character, or swaps two neighbours); empty when none is that close.
std::vector<std::string> NearestAll(std::string_view word, const std::vector<std::string>& known,
                                    size_t most = 0);
// The one nearest text, or empty when none or several are.
std::string Nearest(std::string_view word, const std::vector<std::string>& known, size_t most = 0);
// The known texts a slip of the keys away from word: one or two edits,
// and no more than a third of the longer one's length (at least one).
std::vector<std::string> Slips(std::string_view word, const std::vector<std::string>& known);
// "; did you mean A?", "; did you mean A or B?"; empty for none.
std::string DidYouMean(const std::vector<std::string>& names);

}  // namespace termsim
