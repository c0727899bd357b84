// A fixture for command tests that run several records against one host.
#pragma once

#include <string>

#include "support/fake_host.h"

namespace termcmd::test {

class CommandTest : public FakeHostTest {
  protected:
    // The code of the "BAD CFR" box on row 0, or "" when none is shown.
    std::string ShownCode() const {
        const std::string row = host.row(0);
        return row.compare(0, 8, "BAD CFR ") == 0 ? row.substr(8, 2) : "";
    }
    // Forgets the calls, variables, variable failures and the display
    // between the rows of a table.
    void ResetHost() {
        host.calls.clear();
        host.vars.clear();
        host.readFailures.clear();
        host.writeFailures.clear();
        host.screen.fill(std::string(host.screen[0].size(), ' '));
    }
};

}  // namespace termcmd::test
