// The studio's run: the terminal and the runner as a normal run makes
// them, the server for the page, and the session between them.
#include "studio/studio.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "base/input_error.h"
#include "base/signals.h"
#include "lang/events.h"
#include "lang/script.h"
#include "run/run_setup.h"
#include "run/runner.h"
#include "studio/studio_server.h"
#include "studio/studio_session.h"

extern char** environ;

namespace termsim {
namespace {

// 32 random bytes as 64 hex digits.
std::string NewToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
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

// The address as an HTML attribute's value.
std::string AttributeEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The file --open hands to xdg-open in place of the address, so that the
// token stays out of the command lines any local user can read. Only its
// owner may read it; it goes when termsim ends (Remove, before _Exit).
class OpenFile {
  public:
    // Writes the file; false (with a message) when it cannot.
    bool Write(const std::string& url) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string base = runtime != nullptr && *runtime == '/' ? runtime : "/tmp";
        std::string folder = base + "/termsim-studio-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            std::cerr << "termsim studio: cannot make a folder in " << base
                      << " for --open: " << std::strerror(errno) << "\n";
            return false;
        }
        folder_ = folder;
        path_ = folder + "/open.html";
        // A meta refresh takes the browser on to the page, which brings its
        // own policy; this file has none of it, so it holds nothing but the
        // address.
        std::string link = AttributeEscaped(url);
        std::string html =
            "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
            "content=\"0;url=" +
            link + "\"><title>termsim studio</title><a href=\"" + link + "\">termsim studio</a>\n";
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool written = fd >= 0 && write(fd, html.data(), html.size()) == ssize_t(html.size());
        if (fd >= 0) close(fd);
        if (!written) {
            std::cerr << "termsim studio: cannot write " << path_ << " for --open\n";
            Remove();
        }
        return written;
    }
    const std::string& path() const { return path_; }
    void Remove() {
        if (!path_.empty()) unlink(path_.c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
        path_.clear();
        folder_.clear();
    }

  private:
    std::string folder_, path_;
};

// Hands the file to xdg-open, without a shell; a thread reaps it.
void OpenPage(const std::string& path) {
    pid_t child = 0;
    std::string program = "xdg-open";
    char* args[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    int error = posix_spawnp(&child, "xdg-open", nullptr, nullptr, args, environ);
    if (error == ENOENT) {
        std::cerr << "termsim studio: no xdg-open on PATH; open the address yourself\n";
    } else if (error != 0) {
        std::cerr << "termsim studio: xdg-open could not be started: " << std::strerror(error)
                  << "\n";
    } else {
        std::thread([child] {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

}  // namespace

int ServeStudio(const Options& options, const StudioListen& listen) {
    SignalCatcher signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    ProtectRunInputs(options);
    PreparedRun run(options);
    const Script& script = run.script;
    sim::Terminal& terminal = run.setup.terminal();
    StudioScriptInfo info = StudioScriptFor(options, run.header);

    StudioServerConfig config;
    config.host = listen.host;
    config.port = listen.port;
    config.assets = StudioAssets();
    std::unique_ptr<StudioServer> server;
    try {
        config.token = NewToken();
        server = std::make_unique<StudioServer>(config);
    } catch (const std::runtime_error& error) {
        std::cerr << "termsim studio: " << error.what() << "\n";
        return 2;
    }
    std::cout << server->url() << std::endl;
    std::cerr << "termsim studio: serving " << options.script << "; Ctrl-C ends it" << std::endl;
    OpenFile openFile;
    if (listen.open && openFile.Write(server->url())) OpenPage(openFile.path());

    StudioSession session(*server, terminal, script, options, std::move(info));
    // Ends termsim, from inside the module too; the pages get their close
    // and the file for --open goes last.
    auto finish = [&](int status) {
        EndProcess(terminal, options.saveVars, status, [&] {
            server.reset();
            openFile.Remove();
        });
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
