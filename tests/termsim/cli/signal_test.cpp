// A batch run of the termsim program ended by a signal while the module
// waits in real time, while its transcript waits on a full pipe or while it
// waits for a named pipe's writer, and by a reader of its standard output
// that leaves: the exit status, the transcript's end in both forms, the
// saved variables and a device line's settings given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/text_files.h"
#include "termsim/program.h"

namespace {

using termcmd::testing::Slurp;

using Clock = std::chrono::steady_clock;

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// A child process that is killed when the test leaves it running.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the child for at most `limit`; -1 when it did not end by
    // exiting.
    int WaitExit(Clock::duration limit) {
        auto deadline = Clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

class SignalTest : public termcmd::testing::FolderTest {
  protected:
    void SetUp() override {
        FolderTest::SetUp();
        // The device line: the slave side of a pty that this test holds.
        char name[64];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        device_ = name;
    }
    void TearDown() override {
        close(master_);
        close(slave_);
        FolderTest::TearDown();
    }

    // Starts termsim in the test's folder with `out` as its standard output
    // (and `err` as its standard error).
    pid_t Start(const std::vector<std::string>& args, int out, int err = -1) {
        return termcmd::testing::StartProgram(TERMSIM_PROGRAM, args, dir_, out, err);
    }
    // A script that sets the device to 19200 baud and variable 9, then
    // writes more transcript than a pipe holds.
    void WriteLongScript() {
        std::ofstream script(dir_ + "/long.tsim");
        script << "@set 9 \"kept\"\n**SET SERIAL_1 BAUD_19200 DATA_BITS_8\n";
        for (int i = 0; i < 20000; ++i)
            script << "**PRINT VAR 009\n";
    }
    termios Settings() {
        termios now{};
        EXPECT_EQ(tcgetattr(slave_, &now), 0);
        return now;
    }

    std::string device_;
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(SignalTest, ASignalEndsABatchRunAsARunEnds) {
    // Line 3 waits: for a key that never comes, or in a delay of 600 s.
    const std::string setup =
        "@set 9 \"kept\"\n"
        "**SET SERIAL_1 BAUD_19200 DATA_BITS_8\n";
    const std::string keyWait = setup + "**READ C ITEM W=10 MODE=KS AT 01, 01 TIME=000 VAR=010\n";
    const std::string longDelay = setup + "**V_DELAY 60000\n";
    struct Case {
        int signal;
        bool json;
        const std::string& script;
    } cases[] = {
        {SIGINT, false, keyWait},
        {SIGTERM, true, keyWait},
        {SIGHUP, false, longDelay},
        {SIGQUIT, true, longDelay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal) + std::string(c.json ? ", JSON" : ", text"));
        std::ofstream(dir_ + "/s.tsim") << c.script;
        termios before{};
        ASSERT_EQ(tcgetattr(slave_, &before), 0);
        std::string out = dir_ + "/out", vars = dir_ + "/saved.vars";
        std::remove(vars.c_str());
        std::vector<std::string> args{TERMSIM_PROGRAM, "s.tsim", "--clock",     "real",
                                      "--serial1",     device_,  "--save-vars", vars};
        if (c.json) args.push_back("--json");
        Child child;
        child.pid = fork();
        if (child.pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(127);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(o, 1);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(TERMSIM_PROGRAM, argv.data());
            _exit(127);
        }
        // The run is in line 3 once the device has the speed of line 2 and
        // a moment has passed.
        termios during{};
        auto deadline = Clock::now() + std::chrono::seconds(10);
        do {
            ASSERT_EQ(tcgetattr(slave_, &during), 0);
            if (cfgetospeed(&during) == B19200) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (Clock::now() < deadline);
        ASSERT_EQ(cfgetospeed(&during), B19200) << "line 2 never set the device";
        ASSERT_FALSE(SameSettings(before, during));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        auto signalled = Clock::now();
        ASSERT_EQ(kill(child.pid, c.signal), 0);
        int status = child.WaitExit(std::chrono::seconds(10));
        EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(3)) << "the wait did not wake";
        EXPECT_EQ(status, 128 + c.signal);

        termios after{};
        ASSERT_EQ(tcgetattr(slave_, &after), 0);
        EXPECT_TRUE(SameSettings(before, after)) << "the device kept the run's settings";
        EXPECT_EQ(Slurp(vars), "9 kept\n");

        std::string transcript = Slurp(out);
        std::string message = "interrupted by signal " + std::to_string(c.signal) + " at line 3";
        if (c.json) {
            nlohmann::json doc = nlohmann::json::parse(transcript, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << transcript;
            EXPECT_EQ(doc["outcome"]["status"], "interrupted");
            EXPECT_EQ(doc["outcome"]["message"], message);
            EXPECT_EQ(doc["outcome"]["exit_status"], 128 + c.signal);
            EXPECT_EQ(doc["variables_changed"]["9"], "kept");
            const nlohmann::json& last = doc["steps"].back();
            EXPECT_EQ(last["line"], 3);
            EXPECT_TRUE(last["result"].is_null()) << last;
        } else {
            ASSERT_FALSE(transcript.empty());
            EXPECT_EQ(transcript.back(), '\n');
            std::string lastLine =
                transcript.substr(transcript.rfind('\n', transcript.size() - 2) + 1);
            EXPECT_EQ(lastLine.rfind("interrupted at ", 0), 0u) << lastLine;
            EXPECT_NE(lastLine.find("s: " + message + "\n"), std::string::npos) << lastLine;
            EXPECT_NE(transcript.find("  => no result: still waiting at "), std::string::npos)
                << transcript;
        }
    }
}

// A reader that leaves (| head -c 10) ends the run as a signal does: the
// variables saved, the device given back its settings, exit status 141
// (128 + SIGPIPE) and the reason on standard error; the same when the
// printer writes to standard output.
TEST_F(SignalTest, AReaderThatLeavesEndsTheRunAsASignalDoes) {
    WriteLongScript();
    const std::vector<std::vector<std::string>> cases = {{}, {"--json"}, {"--printer", "-"}};
    for (const auto& more : cases) {
        SCOPED_TRACE(more.empty() ? std::string("text") : more[0]);
        const termios before = Settings();
        const std::string vars = dir_ + "/saved.vars";
        std::remove(vars.c_str());
        std::vector<std::string> args{"long.tsim", "--serial1", device_, "--save-vars", vars};
        args.insert(args.end(), more.begin(), more.end());
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::string err = dir_ + "/err";
        Child child;
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        child.pid = Start(args, out[1], errFd);
        close(errFd);
        close(out[1]);
        char head[10];
        size_t got = 0;
        while (got < sizeof head) {
            ssize_t n = read(out[0], head + got, sizeof head - got);
            ASSERT_GT(n, 0);
            got += size_t(n);
        }
        close(out[0]);
        EXPECT_EQ(child.WaitExit(std::chrono::seconds(30)), 128 + SIGPIPE);
        EXPECT_TRUE(SameSettings(before, Settings())) << "the device kept the run's settings";
        EXPECT_EQ(Slurp(vars), "9 kept\n");
        std::string told = Slurp(err);
        EXPECT_NE(told.find("termsim: standard output: Broken pipe (its reader left); "
                            "interrupted: interrupted by signal 13 at line "),
                  std::string::npos)
            << told;
    }
}

// A transcript blocked on a pipe that its reader never empties still hears
// SIGTERM: the run ends within a moment, its end dropped after a grace,
// the variables saved and the device given back.
TEST_F(SignalTest, ASignalEndsARunBlockedOnAFullPipe) {
    WriteLongScript();
    const termios before = Settings();
    const std::string vars = dir_ + "/saved.vars";
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Child child;
    child.pid = Start({"long.tsim", "--serial1", device_, "--save-vars", vars}, out[1]);
    close(out[1]);
    // Blocked once what the pipe holds stays the same for a while.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    int queued = 0, steady = 0;
    while (steady < 10 && Clock::now() < deadline) {
        int now = 0;
        ASSERT_EQ(ioctl(out[0], FIONREAD, &now), 0);
        steady = now > 32768 && now == queued ? steady + 1 : 0;
        queued = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(steady, 10) << "the pipe never filled";
    auto signalled = Clock::now();
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    EXPECT_EQ(child.WaitExit(std::chrono::seconds(20)), 128 + SIGTERM);
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(3)) << "blocked in the write";
    close(out[0]);
    EXPECT_TRUE(SameSettings(before, Settings())) << "the device kept the run's settings";
    EXPECT_EQ(Slurp(vars), "9 kept\n");
}

// A named pipe that no one writes, given as the script, the events file or
// the variables file, is waited on until a signal ends the wait.
TEST_F(SignalTest, ASignalEndsTheWaitForANamedPipesWriter) {
    std::ofstream(dir_ + "/s.tsim") << "@set 1 \"x\"\n";
    ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"pipe"}, {"s.tsim", "--input", "pipe"}, {"s.tsim", "--vars", "pipe"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        int null = open("/dev/null", O_WRONLY);
        Child child;
        child.pid = Start(args, null);
        close(null);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto signalled = Clock::now();
        ASSERT_EQ(kill(child.pid, SIGTERM), 0);
        EXPECT_EQ(child.WaitExit(std::chrono::seconds(20)), 128 + SIGTERM);
        EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(3)) << "blocked in the open";
    }
}

}  // namespace
