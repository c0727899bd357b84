// The code of the error box a command showed, read off the fake host.
#pragma once

#include <string>

#include "support/fake_host.h"

namespace termcmd::test {

// The two characters written at row 0, column 8, or "" without a box.
inline std::string ShownCode(const FakeHost& host) {
    for (const FakeHost::Write& w : host.writes())
        if (w.row == 0 && w.column == 8) return w.text;
    return std::string();
}

}  // namespace termcmd::test
