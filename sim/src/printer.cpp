#include "printer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "termcmd/host_protocol.h"

namespace termcmd::sim {
namespace {

// A pipe whose reader left (SIGPIPE) and a file past the process's size
// limit (SIGXFSZ) would end the whole run; while they are held, the write
// fails with EPIPE or EFBIG instead, and the print answers a device error.
// A signal the write raised is taken off again before they are let through.
class WriteSignalsHeld {
  public:
    WriteSignalsHeld() {
        sigemptyset(&held_);
        sigaddset(&held_, SIGPIPE);
        sigaddset(&held_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &held_, &before_);
    }
    ~WriteSignalsHeld() {
        const timespec now{};
        while (sigtimedwait(&held_, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    WriteSignalsHeld(const WriteSignalsHeld&) = delete;
    WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;

  private:
    sigset_t held_, before_;
};

}  // namespace

Printer::Printer(const PrinterConfig& config) : config_(config) {
    if (config_.kind != PrinterKind::File) return;
    if (config_.path.empty()) throw ConfigError("printer: a printer file needs a path");
    if (!openFile()) throw ConfigError(failure_);
    failure_.clear();
}

Printer::~Printer() {
    closeFile();
}

void Printer::fault(const PrinterFaultEvent& event, uint64_t nowMs) {
    switch (event.kind) {
        case PrinterFaultEvent::Kind::Clear:
            statusBits_ = 0;
            fault_.reset();
            break;
        case PrinterFaultEvent::Kind::StatusBits:
            statusBits_ = event.statusBits;
            break;
        case PrinterFaultEvent::Kind::PrintResult: {
            PrintFault f{event.result, event.attempts, std::nullopt};
            if (event.attempts == 0 && event.spanMs > 0) f.untilMs = nowMs + event.spanMs;
            fault_ = f;
            break;
        }
    }
}

uint16_t Printer::print(const std::string& text, uint64_t nowMs, const char* at) {
    if (fault_ && fault_->untilMs && nowMs >= *fault_->untilMs) fault_.reset();
    if (fault_) {
        uint16_t result = fault_->result;
        if (fault_->attemptsLeft > 0 && --fault_->attemptsLeft == 0) fault_.reset();
        if (result != HOST_STATUS_OK) return result;
    }
    failure_.clear();
    uint16_t result = emit(text, at);
    if (result == HOST_STATUS_OK && keepRecords_) printed_ += text;
    return result;
}

// The open printer file is still the one its path names: not removed,
// renamed or replaced since it was opened.
bool Printer::stillAtPath() const {
    struct stat open {
    }, named{};
    return fstat(fd_, &open) == 0 && stat(config_.path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool Printer::openFile() {
    // Not blocking while it opens: a pipe that nobody reads is refused
    // (ENXIO) rather than waited on for ever; its writes then wait as a
    // printer's do.
    fd_ =
        ::open(config_.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    if (fd_ < 0)
        failure_ = config_.path + ": cannot open the printer file for appending: " +
                   (errno == ENXIO ? "a pipe that nobody reads" : std::strerror(errno));
    return fd_ >= 0;
}

void Printer::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// The whole text or none of it: a write that stops short (a full disk, say)
// is cut back off the file, so that the module's retry of the print leaves
// the text there once. A file that cannot be cut (a device) took nothing
// that could be undone. failure_ gets the reason alone.
bool Printer::appendWhole(const std::string& text) {
    struct stat before {};
    bool regular = fstat(fd_, &before) == 0 && S_ISREG(before.st_mode);
    WriteSignalsHeld held;
    for (size_t written = 0; written < text.size();) {
        ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            failure_ = std::strerror(errno);
            if (regular && written > 0 && ftruncate(fd_, before.st_size) != 0)
                failure_ += "; the part written stays: " + std::string(std::strerror(errno));
            return false;
        }
        written += size_t(n);
    }
    return true;
}

// Cuts the file back to its size before the print's first block, when it
// is still the file the print began in.
bool Printer::cutBack() const {
    struct stat file {};
    if (fstat(fd_, &file) != 0) return false;
    if (file.st_dev != print_.device || file.st_ino != print_.inode) {
        errno = ESTALE;
        return false;
    }
    return ftruncate(fd_, print_.start) == 0;
}

// "the print", or "block 2 of the print (bytes 101 to 200)" of a print in
// blocks.
std::string Printer::blockName(int block, size_t from, size_t size) const {
    if (block == 1) return "the print";
    return "block " + std::to_string(block) + " of the print (bytes " + std::to_string(from + 1) +
           " to " + std::to_string(from + size) + ")";
}

uint16_t Printer::emitToFile(const std::string& text, const char* at) {
    FilePrint& print = print_;
    const bool retry = print.open && print.broken && at != nullptr && at == print.failedAt &&
                       text.size() == print.failedSize;
    const bool skipped = print.open && print.broken && at != nullptr && at == print.skippedTo;
    const bool next = print.open && !print.broken && at != nullptr && at == print.next;
    if (skipped) {
        // The module went on past the block that failed: the print can no
        // longer be whole.
        size_t from = size_t(at - print.failedAt) + print.taken.size();
        failure_ = config_.path + ": " + blockName(print.failedBlock + 1, from, text.size()) +
                   " is left out: block " + std::to_string(print.failedBlock) +
                   " of it could not be appended" +
                   (print.cutBack ? ", and the file holds none of the print" : "");
        print.skippedTo = at + text.size();
        return HOST_STATUS_DEVICE_ERROR;
    }
    if (!retry && !next) {
        print = {};
        print.open = true;
        struct stat file {};
        if (fstat(fd_, &file) == 0 && S_ISREG(file.st_mode)) {
            print.start = file.st_size;
            print.device = file.st_dev;
            print.inode = file.st_ino;
        }
    }
    // A failed block offered again comes with the blocks before it that
    // were cut back.
    const bool again = retry && print.cutBack;
    if (appendWhole(again ? print.taken + text : text)) {
        print.broken = false;
        print.cutBack = false;
        print.taken += text;
        ++print.blocks;
        print.next = at == nullptr ? nullptr : at + text.size();
        return HOST_STATUS_OK;
    }
    const std::string reason = failure_;
    if (retry) {
        failure_ = config_.path + ": cannot append " +
                   blockName(print.failedBlock, print.taken.size(), text.size()) + ": " + reason;
        closeFile();  // opened again for the next print: a pipe's reader may be back
        return HOST_STATUS_DEVICE_ERROR;
    }
    // Block blocks + 1 failed: the blocks before it come off the file.
    const int block = print.blocks + 1;
    failure_ = config_.path + ": cannot append " +
               blockName(block, print.taken.size(), text.size()) + ": " + reason;
    if (print.blocks > 0) {
        const std::string earlier =
            print.blocks == 1 ? "block 1" : "blocks 1 to " + std::to_string(print.blocks);
        if (print.start < 0) {
            failure_ += "; the file keeps " + earlier + " of it: it cannot be cut back";
        } else if (cutBack()) {
            print.cutBack = true;
            failure_ +=
                "; " + earlier + (print.blocks == 1 ? " was" : " were") + " cut back off the file";
        } else {
            failure_ +=
                "; the file keeps " + earlier + " of it: cannot cut back: " + std::strerror(errno);
        }
    }
    print.broken = true;
    print.failedAt = at;
    print.failedSize = text.size();
    print.failedBlock = block;
    print.skippedTo = at == nullptr ? nullptr : at + text.size();
    closeFile();
    return HOST_STATUS_DEVICE_ERROR;
}

uint16_t Printer::emit(const std::string& text, const char* at) {
    switch (config_.kind) {
        case PrinterKind::None:
            return HOST_STATUS_NOT_PRINTER;
        case PrinterKind::File: {
            // Opened at the start and kept for the prints while the path still
            // names that file; a print to a file removed or replaced since
            // opens the path again, and begins a print of its own. A failed
            // write closes the file too.
            if (fd_ >= 0 && !stillAtPath()) {
                closeFile();
                print_ = {};
            }
            if (fd_ < 0 && !openFile()) return HOST_STATUS_DEVICE_ERROR;
            return emitToFile(text, at);
        }
        case PrinterKind::Stdout: {
            std::ostream& out = config_.stream ? *config_.stream : std::cout;
            out.write(text.data(), std::streamsize(text.size()));
            out.flush();
            return out ? HOST_STATUS_OK : HOST_STATUS_DEVICE_ERROR;
        }
    }
    return HOST_STATUS_DEVICE_ERROR;
}

}  // namespace termcmd::sim
