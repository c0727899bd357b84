#include "base/color.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace termsim {

bool ParseColorChoice(const std::string& word, ColorChoice& choice) {
    if (word == "auto")
        choice = ColorChoice::Auto;
    else if (word == "always")
        choice = ColorChoice::Always;
    else if (word == "never")
        choice = ColorChoice::Never;
    else
        return false;
    return true;
}

bool UseColor(ColorChoice choice, int fd) {
    if (choice != ColorChoice::Auto) return choice == ColorChoice::Always;
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor != nullptr && *noColor != '\0') return false;
    const char* term = std::getenv("TERM");
    if (term == nullptr || std::strcmp(term, "dumb") == 0) return false;
    return isatty(fd) != 0;
}

}  // namespace termsim
