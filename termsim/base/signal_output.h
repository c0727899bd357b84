// Standard output and standard error for a run that must hear its signals
// while it writes: a transcript blocked on a full pipe still ends when a
// signal comes, and a reader that leaves ends the run rather than the
// process.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace termsim {

// A stream buffer over a file descriptor. Until a signal is caught (see
// SignalCatcher) it writes as a plain stream does, except that a write to a
// pipe or a socket waits in poll() beside the catcher's pipe, so a signal
// never finds it blocked. Once a signal is caught, what is still to be
// written gets kEndingGraceMs: what the reader does not take by then is
// dropped. A write that fails (EPIPE: the reader left) drops everything
// after it; error() says why.
class SignalAwareOutput : public std::streambuf {
  public:
    static constexpr int kEndingGraceMs = 500;

    SignalAwareOutput(int fd, size_t bufferSize);
    ~SignalAwareOutput() override;
    SignalAwareOutput(const SignalAwareOutput&) = delete;
    SignalAwareOutput& operator=(const SignalAwareOutput&) = delete;

    // errno of the write that failed, or 0; ETIMEDOUT when the end was
    // dropped because the reader took nothing after the signal.
    int error() const { return error_; }
    // "standard output: Broken pipe (its reader left)", empty when nothing
    // failed; `name` names the stream.
    std::string Problem(const std::string& name) const;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

  private:
    bool Write(const char* data, size_t size);
    bool WaitWritable();

    int fd_;
    bool mayBlock_;  // a pipe or a socket: writes wait in poll()
    std::vector<char> buffer_;
    int error_ = 0;
    long long endingDeadlineMs_ = -1;  // set once a signal was seen
};

// Puts a SignalAwareOutput under std::cout and std::cerr while it lives.
class SignalAwareStandardStreams {
  public:
    SignalAwareStandardStreams();
    ~SignalAwareStandardStreams();
    SignalAwareStandardStreams(const SignalAwareStandardStreams&) = delete;
    SignalAwareStandardStreams& operator=(const SignalAwareStandardStreams&) = delete;

    const SignalAwareOutput& out() const { return out_; }
    // Tells on standard error what standard output could not take, if
    // anything, with how the run ended (`outcome`).
    void TellProblems(const std::string& outcome);

  private:
    SignalAwareOutput out_;
    SignalAwareOutput err_;
    std::streambuf* oldOut_;
    std::streambuf* oldErr_;
};

}  // namespace termsim
