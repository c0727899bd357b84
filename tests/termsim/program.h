// termsim as a user runs it, for the tests of the program: a scratch folder
// with the files a test writes, and termsim started there with standard
// input from /dev/null and its standard output and error kept, then how it
// ended.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/text_files.h"

namespace termcmd::testing {

// How a run of the program ended.
struct ProgramOutcome {
    int status = -1;  // the exit status; -1 when it did not exit (a signal ended it)
    std::string out;
    std::string err;
    double seconds = 0;       // from its start to its end, of the wall clock
    long maxResidentKiB = 0;  // of it and every process it waited for, the largest
};

// What a run may add: termsim's descriptor 3 (-1: none), the most file
// descriptors it may have open (0: as this process), the folder below the
// scratch folder it runs in, variables of its environment.
struct ProgramRun {
    int fd3 = -1;
    rlim_t files = 0;
    std::string folder = {};
    std::vector<std::pair<std::string, std::string>> environment = {};
};

class FolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/termsim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes the file below the folder, making the folders it is in; its path.
    std::string Write(const std::string& name, const std::string& text = "@stop\n") {
        std::filesystem::path path = std::filesystem::path(dir_) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Starts termsim with the arguments; its output goes to .out and .err in
    // the scratch folder. The child's pid, or -1.
    pid_t Start(const std::vector<std::string>& args, const ProgramRun& run = {}) {
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        int out = open(Path(".out").c_str(), flags, 0600);
        int err = open(Path(".err").c_str(), flags, 0600);
        started_ = std::chrono::steady_clock::now();
        pid_t pid = StartProgram(
            TERMSIM_PROGRAM, args, run.folder.empty() ? dir_ : Path(run.folder), out, err,
            [&run] {
                rlimit limit{run.files, run.files};
                if (run.files > 0) setrlimit(RLIMIT_NOFILE, &limit);
                for (const auto& [name, value] : run.environment)
                    setenv(name.c_str(), value.c_str(), 1);
            },
            run.fd3);
        close(out);
        close(err);
        return pid;
    }

    // Waits for termsim and reads what it wrote.
    ProgramOutcome Finish(pid_t pid) {
        ProgramOutcome outcome;
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
            outcome.status = WEXITSTATUS(status);
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        outcome.maxResidentKiB = usage.ru_maxrss;
        outcome.out = Slurp(Path(".out"));
        outcome.err = Slurp(Path(".err"));
        return outcome;
    }

    ProgramOutcome Run(const std::vector<std::string>& args, const ProgramRun& run = {}) {
        return Finish(Start(args, run));
    }

    // Runs termsim with its standard output on a terminal (a pseudo-
    // terminal that passes bytes as they are), read until termsim and all
    // that hold the terminal have ended; standard error as Run keeps it.
    ProgramOutcome RunOnTerminal(const std::vector<std::string>& args, const ProgramRun& run = {}) {
        ProgramOutcome outcome;
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return outcome;
        int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        tcgetattr(terminal, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal, TCSANOW, &raw);
        int err = open(Path(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        started_ = std::chrono::steady_clock::now();
        pid_t pid =
            StartProgram(TERMSIM_PROGRAM, args, run.folder.empty() ? dir_ : Path(run.folder),
                         terminal, err, [&run] {
                             for (const auto& [name, value] : run.environment)
                                 setenv(name.c_str(), value.c_str(), 1);
                         });
        close(terminal);
        close(err);
        char buffer[4096];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                outcome.out.append(buffer, size_t(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO once no one holds the terminal
            }
        }
        close(master);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            outcome.status = WEXITSTATUS(status);
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        outcome.err = Slurp(Path(".err"));
        return outcome;
    }

    std::string dir_;

  private:
    std::chrono::steady_clock::time_point started_;
};

}  // namespace termcmd::testing
