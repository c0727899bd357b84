// libFuzzer target: any text as a termsim script file.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/lines.h"
#include "lang/script.h"
#include "termsim_checks.h"

namespace termcmd::fuzz {
namespace {

using Kind = termsim::Step::Kind;

void RequireScriptRules(const termsim::Script& script, std::string_view text) {
    const int lines = LineCount(text);
    // The lines as written in the input, needed because a record's step text no longer shows
    // whether its line began with "**".
    const std::vector<termsim::Line> written = termsim::SplitLines(text);
    for (const termsim::Step& step : script.steps) {
        // Must come before the switch: the Record case uses step.line - 1 as an index into
        // written.
        Require(step.line >= 1 && step.line <= lines, "a step names its line");
        switch (step.kind) {
            case Kind::Record:
                // The closing NUL is not counted in size(), so the second half looks one byte past
                // the text, in the storage behind it.
                Require(step.text.find('\0') == std::string::npos &&
                            step.text.data()[step.text.size()] == '\0',
                        "a record holds no NUL and ends with one");
                if (written[size_t(step.line - 1)].text.compare(0, 2, "**") == 0)
                    Require(step.text.size() <= 101 && step.text[0] >= '0' && step.text[0] <= '9' &&
                                step.text[1] >= '0' && step.text[1] <= '9',
                            "** becomes the length digits");
                break;
            case Kind::Goto:
            case Kind::OnGoto:
                // A target is a step index, and one past the last means the end: with three steps,
                // 0 to 3 pass.
                Require(step.target <= script.steps.size(), "a goto lands on a step or the end");
                break;
            case Kind::Set:
            case Kind::ExpectVar:
                Require(step.text.size() <= 255 && step.text.find('\0') == std::string_view::npos,
                        "a variable text fits a variable");
                break;
            case Kind::ExpectRow:
            case Kind::ExpectShown:
                Require(step.number >= 0 && step.number <= 1 && step.text.size() <= 40,
                        "a row is one of the display's");
                break;
            case Kind::ExpectSerial:
            case Kind::ExpectSettings:
                Require(step.number == 1 || step.number == 2, "a port is 1 or 2");
                break;
            case Kind::ExpectTime:
            case Kind::ExpectTook:
                // Equal ends pass, so a span may have no length; a negative start does not.
                Require(step.second >= 0 && step.second <= step.third,
                        "a span ends after it begins");
                break;
            case Kind::FailVar:
                // None is -1, outside the 16-bit range, so that status 0xFFFF stays distinct from
                // it.
                Require(step.second >= -1 && step.second <= 0xFFFF && step.third >= -1 &&
                            step.third <= 0xFFFF,
                        "a fault's statuses are statuses or none");
                break;
            // The other kinds get the line check alone, and so would a new kind until it has a
            // case here.
            default:
                break;
        }
    }
}

}  // namespace
}  // namespace termcmd::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace termcmd::fuzz;
    // A refused script is checked too: its InputError must carry this file name and a line of the
    // text.
    ParseAndCheck(data, size, "fuzz.tsim", termsim::ParseScript, RequireScriptRules);
    return 0;
}
