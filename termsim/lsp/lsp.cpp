#include "lsp/lsp.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "lsp/server.h"
#include "run/options.h"

namespace termsim {

int RunLsp(int argc, const char* const* argv) {
    CLI::App app{
        "termsim lsp: the language server of termsim's scripts and events files, on standard "
        "input and output",
        "termsim lsp"};
    bool stdio = false;
    bool noDryRun = false;
    app.add_flag("--stdio", stdio,
                 "talk on standard input and output (the only way; editors pass it)");
    app.add_flag("--no-dry-run", noDryRun, "do not run each record alone through the module");
    try {
        ParseArguments(app, argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << app.get_name() << ": " << error.what()
                  << "\nRun with --help for more information.\n";
        return 2;
    }
    // An editor that goes away closes the pipe: the writes fail, and the
    // server ends, rather than a signal ending it unseen.
    signal(SIGPIPE, SIG_IGN);
    lsp::ServerOptions options;
    options.dryRun = !noDryRun;
    lsp::Server server(STDIN_FILENO, STDOUT_FILENO, std::move(options));
    return server.Run();
}

}  // namespace termsim
