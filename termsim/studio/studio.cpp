// The studio's run: the terminal and the runner as a normal run makes
// them, the server for the page, and the session between them.
#include "studio.h"

#include <spawn.h>
#include <sys/random.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "events.h"
#include "input_error.h"
#include "interactive.h"
#include "run_setup.h"
#include "runner.h"
#include "script.h"
#include "signals.h"
#include "studio_server.h"
#include "studio_session.h"

extern char** environ;

namespace termsim {
namespace {

// 32 random bytes as 64 hex digits.
std::string NewToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) throw std::runtime_error("no random bytes for the token");
        got += size_t(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

// Hands the address to xdg-open, without a shell.
void OpenPage(const std::string& url) {
    const char* path = std::getenv("PATH");
    bool found = false;
    for (std::string dirs = path ? path : ""; !found && !dirs.empty();) {
        size_t colon = dirs.find(':');
        std::string dir = dirs.substr(0, colon);
        dirs = colon == std::string::npos ? "" : dirs.substr(colon + 1);
        found = access(((dir.empty() ? "." : dir) + "/xdg-open").c_str(), X_OK) == 0;
    }
    if (!found) {
        std::cerr << "termsim studio: no xdg-open on PATH; open the address yourself\n";
        return;
    }
    pid_t child = 0;
    std::string program = "xdg-open";
    char* args[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, args, environ) != 0)
        std::cerr << "termsim studio: xdg-open could not be started\n";
}

}  // namespace

int ServeStudio(const Options& options, const StudioListen& listen) {
    SignalCatcher signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    PreparedRun run(options);
    const Script& script = run.script;
    sim::Terminal& terminal = run.setup.terminal();
    StudioScriptInfo info = StudioScriptFor(options, run.header);

    StudioServerConfig config;
    config.host = listen.host;
    config.port = listen.port;
    config.token = NewToken();
    config.assets = StudioAssets();
    std::unique_ptr<StudioServer> server;
    try {
        server = std::make_unique<StudioServer>(config);
    } catch (const std::runtime_error& error) {
        std::cerr << "termsim studio: " << error.what() << "\n";
        return 2;
    }
    std::cout << server->url() << std::endl;
    std::cerr << "termsim studio: serving " << options.script << "; Ctrl-C ends it" << std::endl;
    if (listen.open) OpenPage(server->url());

    StudioSession session(*server, terminal, script, options, std::move(info));
    // Ends termsim, from inside the module too: nothing unwinds, so the
    // devices get their settings back and the variables are saved here.
    auto finish = [&](int status) {
        std::cout.flush();
        terminal.restoreSerialDevices();
        if (!options.saveVars.empty()) {
            try {
                terminal.saveVariables(options.saveVars);
            } catch (const sim::ConfigError& error) {
                std::cerr << "termsim: " << error.what() << "\n";
                status = 2;
            }
        }
        std::cerr.flush();
        server.reset();
        std::_Exit(status);
    };
    // A gate's time-out ends the run inside the module: the page is served
    // the ended run from here until a signal.
    Runner runner(script, terminal, run.setup.module(), options.maxRecords, std::move(run.header),
                  session, [&] {
                      session.ServeUntilSignal();
                      finish(session.exitStatus());
                  });
    runner.HoldEvents(run.events);
    runner.SetControl(&session);
    runner.EndOnSignal(&SignalCatcher::caught(), [&] { finish(session.exitStatus()); });
    session.Attach(&runner, signals.fd(), &SignalCatcher::caught());
    runner.Run();
    session.ServeUntilSignal();
    finish(session.exitStatus());
    return 2;
}

}  // namespace termsim
