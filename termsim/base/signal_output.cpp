/*
 * Buffers output to a descriptor and writes it so that a caught signal can end a wait on a slow
 * reader. Filling or flushing the buffer leads through sync to Write, which calls WaitWritable
 * before a write that might block. The first failure stays in error_ and makes later writes fail
 * at once; Problem puts it into words. The second class puts two such buffers under std::cout and
 * std::cerr and gives the old ones back at its end.
 */
#include "base/signal_output.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iostream>

#include "base/signals.h"

namespace termsim {
namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SignalAwareOutput::SignalAwareOutput(int fd, size_t bufferSize) : fd_(fd), buffer_(bufferSize) {
    struct stat info {};
    // A regular file or a terminal leaves this false, and so does a failed fstat: writes then go
    // straight to write() until a signal comes.
    mayBlock_ = fstat(fd_, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
    if (!buffer_.empty()) setp(buffer_.data(), buffer_.data() + buffer_.size());
}

SignalAwareOutput::~SignalAwareOutput() {
    sync();
}

std::string SignalAwareOutput::Problem(const std::string& name) const {
    if (error_ == 0) return {};
    if (error_ == EPIPE) return name + ": " + std::strerror(error_) + " (its reader left)";
    if (error_ == ETIMEDOUT)
        return name + ": its reader took nothing for " + std::to_string(kEndingGraceMs) +
               " ms after the signal; the rest was dropped";
    return name + ": " + std::strerror(error_);
}

// Until the descriptor takes more, a signal comes (then kEndingGraceMs more)
// or that time is up; false when it is up.
bool SignalAwareOutput::WaitWritable() {
    for (;;) {
        const long long now = NowMs();
        // The deadline is set once and kept for later calls, so the grace is shared by everything
        // still to be written, not renewed for each write.
        if (SignalCatcher::caught() != 0 && endingDeadlineMs_ < 0)
            endingDeadlineMs_ = now + kEndingGraceMs;
        const bool ending = endingDeadlineMs_ >= 0;
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {SignalCatcher::pipeFd(), POLLIN, 0}};
        // The catcher's byte is left unread here, so once ending its pipe would wake poll() at
        // once; only the descriptor is watched then.
        const nfds_t count = !ending && fds[1].fd >= 0 ? 2 : 1;
        const int timeout = ending ? int(std::max(0LL, endingDeadlineMs_ - now)) : -1;
        int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) return true;  // the write tells what is wrong
        if (ready > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL))) return true;
        if (ready == 0 && ending) {
            error_ = ETIMEDOUT;
            return false;
        }
    }
}

bool SignalAwareOutput::Write(const char* data, size_t size) {
    while (size > 0) {
        if (error_ != 0) return false;
        // After a signal every descriptor gets the grace alone; a pipe's
        // room for PIPE_BUF bytes, which poll() reports, takes a write of
        // that many without blocking.
        const bool waits = mayBlock_ || SignalCatcher::caught() != 0;
        if (waits && !WaitWritable()) return false;
        // With PIPE_BUF at 4096, 10000 bytes for a pipe go as 4096, 4096 and 1808, with a wait
        // before each.
        ssize_t n = ::write(fd_, data, waits ? std::min<size_t>(size, PIPE_BUF) : size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitWritable()) return false;
        } else if (n < 0 && errno != EINTR) {
            error_ = errno;
            return false;
        } else if (n == 0) {
            error_ = EIO;
            return false;
        }
    }
    return true;
}

SignalAwareOutput::int_type SignalAwareOutput::overflow(int_type c) {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char byte = traits_type::to_char_type(c);
    if (buffer_.empty()) return Write(&byte, 1) ? c : traits_type::eof();
    *pptr() = byte;
    pbump(1);
    return c;
}

std::streamsize SignalAwareOutput::xsputn(const char* text, std::streamsize count) {
    const auto size = size_t(count);
    if (size <= size_t(epptr() - pptr())) {
        std::memcpy(pptr(), text, size);
        pbump(int(size));
        return count;
    }
    if (sync() != 0 || !Write(text, size)) return 0;
    return count;
}

int SignalAwareOutput::sync() {
    const size_t pending = size_t(pptr() - pbase());
    if (pending == 0) return error_ == 0 ? 0 : -1;
    bool written = Write(pbase(), pending);
    // The buffer is emptied even when the write failed, so overflow finds room and a later flush
    // does not repeat the lost bytes.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return written ? 0 : -1;
}

// The comma expressions flush what the old buffers hold before the new ones take over, which keeps
// the output in order.
SignalAwareStandardStreams::SignalAwareStandardStreams()
    : out_((std::cout.flush(), STDOUT_FILENO), size_t(64) << 10),
      err_((std::cerr.flush(), STDERR_FILENO), size_t(4) << 10),
      oldOut_(std::cout.rdbuf(&out_)),
      oldErr_(std::cerr.rdbuf(&err_)) {}

SignalAwareStandardStreams::~SignalAwareStandardStreams() {
    // The flush has to come before the swap, while the streams still point at the new buffers.
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(oldOut_);
    std::cerr.rdbuf(oldErr_);
}

void SignalAwareStandardStreams::TellProblems(const std::string& outcome) {
    // Flushing first lets a failure in the last buffered bytes show up in Problem.
    std::cout.flush();
    std::string problem = out_.Problem("standard output");
    if (problem.empty()) return;
    std::cerr << "termsim: " << problem << (outcome.empty() ? "" : "; ") << outcome << "\n";
    std::cerr.flush();
}

}  // namespace termsim
