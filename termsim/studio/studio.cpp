// The studio's run: the terminal and the runner as a normal run makes
// them, the server for the page, and the session between them.
#include "studio/studio.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/input_error.h"
#include "base/lines.h"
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

namespace {

// What a studio started anew (Restart, Reload) is handed by the one before:
// its listening socket and token, the breakpoints and speed, and for a
// Restart the script and events as that one read them. It comes in the
// environment, which only the user can read, never on the command line.
constexpr const char* kResumeVariable = "TERMSIM_STUDIO_RESUME";

struct Resume {
    int listeningFd = -1;
    std::string token;
    std::set<int> breakpoints;
    bool fast = true;
    bool reload = false;
    int scriptFd = -1;  // -1: read the file
    int eventsFd = -1;
};

std::optional<Resume> TakeResume() {
    const char* text = std::getenv(kResumeVariable);
    if (text == nullptr) return std::nullopt;
    Resume resume;
    std::istringstream words{std::string(text)};
    unsetenv(kResumeVariable);
    for (std::string word; words >> word;) {
        size_t equals = word.find('=');
        std::string name = word.substr(0, equals), value = word.substr(equals + 1);
        if (name == "fd") resume.listeningFd = std::atoi(value.c_str());
        if (name == "token") resume.token = value;
        if (name == "fast") resume.fast = value == "1";
        if (name == "reload") resume.reload = value == "1";
        if (name == "script") resume.scriptFd = std::atoi(value.c_str());
        if (name == "events") resume.eventsFd = std::atoi(value.c_str());
        if (name == "breakpoints") {
            std::istringstream lines(value);
            for (std::string line; std::getline(lines, line, ',');)
                if (!line.empty()) resume.breakpoints.insert(std::atoi(line.c_str()));
        }
    }
    return resume;
}

// The whole of an inherited file, closed after.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[65536];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(fd);
    return text;
}

// A file of the text that the next studio inherits.
int TextFile(const std::string& text) {
    int fd = memfd_create("termsim-studio", 0);
    if (fd < 0) return -1;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    return fd;
}

void KeepOpen(int fd) {
    if (fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
}

// This program's command line, as it was started.
std::vector<std::string> OwnCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        words.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Starts this termsim anew on the same command line, in place of this
// process: a fresh module (whose static data only a new process has), the
// same address and token.
[[noreturn]] void StartAnew(const StudioRestart& restart, const Resume& handed,
                            sim::Terminal& terminal) {
    std::string resume = "fd=" + std::to_string(handed.listeningFd) + " token=" + handed.token +
                         " fast=" + (restart.fast ? "1" : "0") +
                         " reload=" + (restart.reload ? "1" : "0");
    std::string lines;
    for (int line : restart.breakpoints)
        lines += (lines.empty() ? "" : ",") + std::to_string(line);
    if (!lines.empty()) resume += " breakpoints=" + lines;
    if (handed.scriptFd >= 0) resume += " script=" + std::to_string(handed.scriptFd);
    if (handed.eventsFd >= 0) resume += " events=" + std::to_string(handed.eventsFd);
    for (int fd : {handed.listeningFd, handed.scriptFd, handed.eventsFd})
        KeepOpen(fd);
    setenv(kResumeVariable, resume.c_str(), 1);
    terminal.restoreSerialDevices();
    std::cout.flush();
    std::cerr.flush();
    std::vector<std::string> words = OwnCommandLine();
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    std::cerr << "termsim studio: cannot start anew: " << std::strerror(errno) << "\n";
    std::_Exit(2);
}

}  // namespace

int ServeStudio(const Options& options, const StudioListen& listen) {
    SignalCatcher signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    ProtectRunInputs(options);
    std::optional<Resume> resumed = TakeResume();
    Resume handed = resumed.value_or(Resume{});

    // The texts this studio runs: those handed on by a Restart, else the
    // files as they are now; what a Restart hands on in turn.
    std::optional<std::string> scriptText, eventsText;
    std::string loadError;
    try {
        scriptText =
            handed.scriptFd >= 0 ? ReadAll(handed.scriptFd) : ReadWholeFile(options.script);
        if (!options.input.empty())
            eventsText =
                handed.eventsFd >= 0 ? ReadAll(handed.eventsFd) : ReadWholeFile(options.input);
    } catch (const InputError& error) {
        loadError = error.what();
    }
    std::unique_ptr<PreparedRun> run;
    std::unique_ptr<RunSetup> bare;  // the terminal of a script that did not load
    if (loadError.empty()) {
        try {
            run = std::make_unique<PreparedRun>(options, &*scriptText,
                                                eventsText ? &*eventsText : nullptr);
        } catch (const InputError& error) {
            loadError = error.what();
        }
    }
    if (!loadError.empty()) bare = std::make_unique<RunSetup>(options);
    sim::Terminal& terminal = run ? run->setup.terminal() : bare->terminal();
    Transcript header;
    if (run) header = run->header;
    header.script = options.script;
    StudioScriptInfo info;
    try {
        info = StudioScriptFor(options, header, scriptText ? &*scriptText : nullptr);
    } catch (const InputError& error) {
        // The script cannot be read at all: the page says why.
        info = StudioScriptFor(options, header, &loadError);
        info.lines.clear();
        info.diagnostics = nlohmann::json::array();
    }
    info.loadError = loadError;
    if (!loadError.empty()) {
        for (const auto& [name, value] : DescribeSetup(options, terminal))
            for (int port = 1; port <= 2; ++port)
                if (name == "serial " + std::to_string(port)) info.backends[port - 1] = value;
    }

    StudioServerConfig config;
    config.host = listen.host;
    config.port = listen.port;
    config.assets = StudioAssets();
    config.listeningFd = handed.listeningFd;
    std::unique_ptr<StudioServer> server;
    try {
        config.token = resumed ? handed.token : NewToken();
        server = std::make_unique<StudioServer>(config);
    } catch (const std::runtime_error& error) {
        std::cerr << "termsim studio: " << error.what() << "\n";
        return 2;
    }
    handed.listeningFd = server->listeningFd();
    handed.token = config.token;
    OpenFile openFile;
    if (resumed) {
        std::cerr << "termsim studio: " << (handed.reload ? "reloaded " : "restarted ")
                  << options.script << std::endl;
    } else {
        std::cout << server->url() << std::endl;
        std::cerr << "termsim studio: serving " << options.script << "; Ctrl-C ends it"
                  << std::endl;
        if (listen.open && openFile.Write(server->url())) OpenPage(openFile.path());
    }
    if (!loadError.empty()) std::cerr << loadError << std::endl;

    static const Script kNoScript;
    StudioSession session(*server, terminal, run ? run->script : kNoScript, options,
                          std::move(info));
    session.Keep(handed.breakpoints, handed.fast);
    // Ends termsim, from inside the module too; the pages get their close
    // and the file for --open goes last.
    auto finish = [&](int status) {
        EndProcess(terminal, options.saveVars, status, [&] {
            server.reset();
            openFile.Remove();
        });
    };
    session.OnRestart([&](const StudioRestart& restart) {
        server->Drain(std::chrono::milliseconds(200));
        Resume next = handed;
        next.scriptFd = next.eventsFd = -1;
        if (!restart.reload && scriptText) {
            next.scriptFd = TextFile(*scriptText);
            if (eventsText) next.eventsFd = TextFile(*eventsText);
        }
        openFile.Remove();
        StartAnew(restart, next, terminal);
    });
    if (!run) {
        session.Attach(nullptr, signals.fd(), &SignalCatcher::caught());
        session.NotLoaded();
        session.ServeUntilSignal();
        finish(2);
    }
    session.SetEvents(&run->events);
    // A gate's time-out ends the run inside the module: the page is served
    // the ended run from here until a signal.
    Runner runner(run->script, terminal, run->setup.module(), options.maxRecords,
                  std::move(run->header), session, [&] {
                      session.ServeUntilSignal();
                      finish(session.exitStatus());
                  });
    runner.HoldEvents(run->events);
    runner.SetControl(&session);
    runner.EndOnSignal(&SignalCatcher::caught(), [&] { finish(session.exitStatus()); });
    session.Attach(&runner, signals.fd(), &SignalCatcher::caught());
    runner.Run();
    session.ServeUntilSignal();
    finish(session.exitStatus());
    return 2;
}

}  // namespace termsim
