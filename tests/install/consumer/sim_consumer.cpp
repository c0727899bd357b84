// A host built on the installed simulated terminal: multiplies two
// variables with INTMATH and checks the product in variable 1.
#include <termcmd/platform_abi.h>
#include <termcmd/sim/terminal.h>

#include <iostream>

int main() {
    termcmd::sim::Terminal terminal(termcmd::sim::TerminalConfig{});
    terminal.install(SetInterruptHandler, SetRealModeMemory);
    terminal.setVariable(11, "12");
    terminal.setVariable(15, "-12");
    unsigned result = ModuleEntry(3, "22INTMATH A=011  * B=015");
    std::cout << "result " << result << ", variable 1 \"" << terminal.variable(1) << "\"\n";
    return result == 0 && terminal.variable(1) == "-144" ? 0 : 1;
}
