#include "suite/suite_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <system_error>

#include "base/signals.h"
#include "suite/suite_report.h"

namespace termsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kGrace{1};  // from SIGTERM to SIGKILL
constexpr std::chrono::milliseconds kLongestPoll{50};

// A shortage of file descriptors or processes, which fewer scripts at once
// may mend.
bool IsShortage(int error) {
    return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}

// A pipe from a child: the read end, non-blocking, closed at EOF. What comes
// is held only as far as the verdict and the reports need it.
struct Pipe {
    explicit Pipe(VerdictLines::Stream stream) : verdict(stream) {}
    int fd = -1;
    KeptOutput kept;
    VerdictLines verdict;

    // Takes what is there; false once the writers are gone.
    bool Drain() {
        char buffer[65536];
        while (fd >= 0) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                kept.Add(buffer, size_t(n));
                verdict.Add(std::string_view(buffer, size_t(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            close(fd);
            fd = -1;
        }
        return false;
    }
};

struct Job {
    size_t index = 0;
    pid_t pid = -1;
    Clock::time_point started, deadline, killAt;
    bool timedOut = false;
    Pipe out{VerdictLines::Stream::Transcript}, err{VerdictLines::Stream::Errors};
};

class Runner {
  public:
    Runner(const std::vector<SuiteScript>& scripts, const SuiteLimits& limits,
           const std::function<void(size_t, ScriptRun&)>& finished)
        : scripts_(scripts), limits_(limits), finished_(finished) {}
    ~Runner() {
        for (Job& job : jobs_)
            Abandon(job);
    }

    size_t Run() {
        size_t next = 0;
        size_t most = std::max(limits_.jobs, 1u);
        auto more = [&] {
            return next < scripts_.size() && !(limits_.stopStarting && limits_.stopStarting());
        };
        while (more() || !jobs_.empty()) {
            if (SignalCatcher::caught()) Stop();
            while (jobs_.size() < most && more()) {
                std::string shortage = Start(next);
                if (shortage.empty()) {
                    ++next;
                    continue;
                }
                if (jobs_.empty()) {
                    // Nothing left to wait for: this script fails, the next may start.
                    ScriptRun run;
                    run.end = ScriptRun::End::NotStarted;
                    run.err = run.shownErr = shortage + "\n";
                    finished_(next++, run);
                    continue;
                }
                most = jobs_.size();
                std::cerr << "termsim test: " << shortage << ": running " << most
                          << " scripts at once from now on\n";
                break;
            }
            Wait();
            for (size_t i = 0; i < jobs_.size();) {
                if (Check(jobs_[i])) {
                    jobs_.erase(jobs_.begin() + long(i));
                } else {
                    ++i;
                }
            }
        }
        return next;
    }

  private:
    // Starts the script; the shortage that stopped it ("pipe: Too many open
    // files") when a pipe or a process could not be made, else empty.
    // Throws std::system_error for any other failure.
    std::string Start(size_t index) {
        const SuiteScript& script = scripts_[index];
        std::vector<std::string> words = ScriptWords(script);
        if (limits_.moreArgs) {
            std::vector<std::string> more = limits_.moreArgs(index);
            words.insert(words.end(), more.begin(), more.end());
        }
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string cannotRun =
            "termsim: cannot run " + limits_.program + " in " + script.folder + ": ";

        auto failure = [](const char* what) {
            if (!IsShortage(errno)) throw std::system_error(errno, std::generic_category(), what);
            return std::string(what) + ": " + std::strerror(errno);
        };
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0) return failure("pipe");
        if (pipe2(err, O_CLOEXEC) != 0) {
            int pipeErrno = errno;
            close(out[0]);
            close(out[1]);
            errno = pipeErrno;
            return failure("pipe");
        }
        const pid_t suite = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            // The script ends with the suite: SIGTERM when it dies, which a
            // run ends on as on any signal, and at once if it died already.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != suite) _exit(143);
            setpgid(0, 0);
            close(0);
            if (open("/dev/null", O_RDONLY) != 0) _exit(127);
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (chdir(script.folder.c_str()) == 0) execv(limits_.program.c_str(), argv.data());
            std::string why = cannotRun + std::strerror(errno) + "\n";
            ssize_t ignored = write(2, why.data(), why.size());
            (void)ignored;
            _exit(127);
        }
        int forkErrno = errno;
        close(out[1]);
        close(err[1]);
        if (pid < 0) {
            close(out[0]);
            close(err[0]);
            errno = forkErrno;
            return failure("fork");
        }
        setpgid(pid, pid);  // also here, so that a kill cannot come before the child's own
        Job& job = jobs_.emplace_back();
        job.index = index;
        job.pid = pid;
        job.out.fd = out[0];
        job.err.fd = err[0];
        for (int fd : {out[0], err[0]})
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        job.started = Clock::now();
        job.deadline = job.started + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(limits_.timeoutSeconds));
        return {};
    }

    // Until some output comes, the next deadline, or at most kLongestPoll.
    void Wait() {
        std::vector<pollfd> fds;
        Clock::time_point wake = Clock::now() + kLongestPoll;
        for (const Job& job : jobs_) {
            for (const Pipe* pipe : {&job.out, &job.err})
                if (pipe->fd >= 0) fds.push_back({pipe->fd, POLLIN, 0});
            wake = std::min(wake, job.timedOut ? job.killAt : job.deadline);
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
        poll(fds.data(), fds.size(), int(std::max<long>(ms.count(), 0) + 1));
    }

    // Takes the job's output, ends it at its limit; true once it has ended
    // and has been reported.
    bool Check(Job& job) {
        job.out.Drain();
        job.err.Drain();
        siginfo_t info{};
        if (waitid(P_PID, id_t(job.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == job.pid) {
            Finish(job);
            return true;
        }
        Clock::time_point now = Clock::now();
        if (!job.timedOut && now >= job.deadline) {
            job.timedOut = true;
            job.killAt = now + kGrace;
            kill(-job.pid, SIGTERM);
        } else if (job.timedOut && now >= job.killAt) {
            kill(-job.pid, SIGKILL);
            job.killAt = now + kGrace;
        }
        return false;
    }

    void Finish(Job& job) {
        // The child is a zombie until reaped, so its group id is still its
        // own: whatever it left behind goes with it.
        kill(-job.pid, SIGKILL);
        int status = 0;
        while (waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
        }
        job.pid = -1;
        // Bounded, for a writer that left the group and keeps the pipe open.
        for (int tries = 0; tries < 100; ++tries) {
            bool outOpen = job.out.Drain();
            bool errOpen = job.err.Drain();
            if (!outOpen && !errOpen) break;
            poll(nullptr, 0, 10);
        }
        ScriptRun run;
        run.seconds = std::chrono::duration<double>(Clock::now() - job.started).count();
        if (job.timedOut) {
            run.end = ScriptRun::End::TimedOut;
        } else if (WIFSIGNALED(status)) {
            run.end = ScriptRun::End::Signalled;
            run.status = WTERMSIG(status);
        } else {
            run.status = WEXITSTATUS(status);
        }
        run.out = job.out.verdict.Text();
        run.err = job.err.verdict.Text();
        run.shownOut = job.out.kept.Text();
        run.shownErr = job.err.kept.Text();
        finished_(job.index, run);
    }

    void Abandon(Job& job) {
        if (job.pid > 0) {
            kill(-job.pid, SIGKILL);
            while (waitpid(job.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        for (Pipe* pipe : {&job.out, &job.err})
            if (pipe->fd >= 0) close(pipe->fd);
    }

    // Each running script gets the suite's signal and a moment to end as a
    // run ends (its variables saved, its devices' settings given back);
    // whatever is left then is killed.
    [[noreturn]] void Stop() {
        for (const Job& job : jobs_)
            kill(-job.pid, SignalCatcher::caught());
        const Clock::time_point until = Clock::now() + kGrace;
        auto running = [this] {
            return std::any_of(jobs_.begin(), jobs_.end(), [](const Job& job) {
                siginfo_t info{};
                return waitid(P_PID, id_t(job.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                       info.si_pid != job.pid;
            });
        };
        while (running() && Clock::now() < until) {
            Wait();
            for (Job& job : jobs_) {
                job.out.Drain();
                job.err.Drain();
            }
        }
        for (Job& job : jobs_)
            Abandon(job);
        jobs_.clear();
        const int signal = SignalCatcher::caught();
        signals_.reset();
        if (limits_.onStop) limits_.onStop();
        std::raise(signal);
        std::_Exit(128 + signal);
    }

    const std::vector<SuiteScript>& scripts_;
    const SuiteLimits& limits_;
    const std::function<void(size_t, ScriptRun&)>& finished_;
    std::vector<Job> jobs_;
    std::optional<SignalCatcher> signals_{std::in_place,
                                          {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}};
};

}  // namespace

void KeptOutput::Add(const char* bytes, size_t size) {
    size_t toHead = std::min(size, keep_ - head_.size());
    head_.append(bytes, toHead);
    if (toHead == size) return;
    end_.append(bytes + toHead, size - toHead);
    if (end_.size() > 2 * tail_) {
        leftOut_ += end_.size() - tail_;
        end_.erase(0, end_.size() - tail_);
    }
}

std::string KeptOutput::Text() const {
    std::string text = head_;
    size_t cut = end_.size() > tail_ ? end_.size() - tail_ : 0;
    uint64_t leftOut = leftOut_ + cut;
    if (leftOut > 0) text += "\n[... " + std::to_string(leftOut) + " bytes left out ...]\n";
    text.append(end_, cut, std::string::npos);
    return text;
}

size_t RunScripts(const std::vector<SuiteScript>& scripts, const SuiteLimits& limits,
                  const std::function<void(size_t, ScriptRun&)>& finished) {
    return Runner(scripts, limits, finished).Run();
}

std::vector<std::string> ScriptWords(const SuiteScript& script) {
    // A name that starts with '-' would be taken for an option.
    std::vector<std::string> words{"termsim", (script.file[0] == '-' ? "./" : "") + script.file};
    words.insert(words.end(), script.args.begin(), script.args.end());
    return words;
}

}  // namespace termsim
