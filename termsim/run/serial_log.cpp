/*
 * Writes the bytes that the serial ports send and receive to log files while passing the
 * transcript on unchanged to the next sink. The terminal tells of bytes through the observer
 * calls, which hand them to Take; it gathers neighbouring bytes into a piece, and a finished piece
 * becomes a line in a buffer that is written out in blocks. Commit, reached from End or called
 * directly, closes the last piece and puts the files in place. A write failure is reported once
 * and sets failed_, which stops logging for both ports and shows in the exit status.
 */
#include "run/serial_log.h"

#include <filesystem>
#include <iostream>

#include "base/input_error.h"
#include "lang/text.h"
#include "run/coverage.h"

namespace termsim {

// One file: what is written to it, held until the next line begins or a
// block is full, and the piece being gathered.
struct SerialLogSink::Log {
    static constexpr size_t kBlock = size_t(64) << 10;

    Log(const std::string& path) : file(path, "serial log") {}
    termcmd::sim::AtomicFile file;
    std::string held;
    int port = 0;  // of the piece being gathered; 0: none
    bool sent = false;
    uint64_t atMs = 0;
    std::string bytes;

    void Close() {
        // No piece is open before the first bytes, so closing an unused log adds no line.
        if (port == 0) return;
        held += FormatMs(atMs) + " serial " + std::to_string(port) +
                (sent ? " sent " : " received ") + QuoteBytes(bytes) + "\n";
        port = 0;
        bytes.clear();
        if (held.size() >= kBlock) Flush();
    }
    void Flush() {
        file.Write(held);
        held.clear();
    }
};

void SerialLogSink::CheckFiles(const Options& options) {
    for (const std::string& path : options.serialLog)
        if (!path.empty()) CheckOutputFile(path, "serial log");
}

SerialLogSink::SerialLogSink(TranscriptSink& next, const Options& options, sim::Terminal& terminal)
    : next_(next), terminal_(terminal) {
    namespace fs = std::filesystem;
    CheckFiles(options);
    for (int port = 1; port <= 2; ++port) {
        loopback_[port - 1] = options.serial[port - 1].kind == sim::SerialKind::Loopback;
        const std::string& path = options.serialLog[port - 1];
        if (path.empty()) continue;
        // Both ports may name one file in two spellings, such as a.log and ./a.log. They then
        // share one Log; two would each put their own temporary in place under the same name.
        if (port == 2 && !options.serialLog[0].empty() &&
            fs::weakly_canonical(path) == fs::weakly_canonical(options.serialLog[0])) {
            ofPort_[1] = ofPort_[0];
            continue;
        }
        logs_.push_back(std::make_unique<Log>(path));
        ofPort_[port - 1] = logs_.back().get();
    }
    if (!logs_.empty()) terminal_.addObserver(this);
}

SerialLogSink::~SerialLogSink() {
    if (!logs_.empty()) terminal_.removeObserver(this);
}

void SerialLogSink::Take(int port, bool sent, const std::string& bytes, uint64_t atMs) {
    Log* log = ofPort_[port - 1];
    if (log == nullptr || failed_) return;
    try {
        // A change of port, way or time ends the piece. "A" and then "T" sent on port 1 at 120 ms
        // give one line with "AT"; a "T" at 121 ms would start a second.
        if (log->port != port || log->sent != sent || log->atMs != atMs) {
            log->Close();
            log->port = port;
            log->sent = sent;
            log->atMs = atMs;
        }
        // The error is caught here because this runs inside the terminal's observer call.
        log->bytes += bytes;
    } catch (const sim::ConfigError& error) {
        std::cerr << "termsim: " << EscapedForMessage(error.what()) << "\n";
        failed_ = true;
    }
}

void SerialLogSink::onSerialSent(const sim::Terminal& terminal, int port,
                                 const std::string& bytes) {
    // The sent piece goes first, then the held echo with the same time. The differing way keeps
    // them on two lines.
    Take(port, true, bytes, terminal.nowMs());
    std::string& echo = echo_[port - 1];
    if (echo.empty()) return;
    Take(port, false, echo, terminal.nowMs());
    echo.clear();
}

void SerialLogSink::onSerialReceived(const sim::Terminal& terminal, int port,
                                     const std::string& bytes) {
    if (loopback_[port - 1])
        echo_[port - 1] += bytes;
    else
        Take(port, false, bytes, terminal.nowMs());
}

void SerialLogSink::End(const Transcript& transcript) {
    Commit();
    next_.End(transcript);
}

void SerialLogSink::Commit() {
    if (committed_) return;
    // Set before the work, so that a failed attempt is not repeated by a later call.
    committed_ = true;
    if (!failed_) {
        try {
            for (const auto& log : logs_) {
                log->Close();
                log->Flush();
                log->file.Commit();
            }
        } catch (const sim::ConfigError& error) {
            std::cerr << "termsim: " << EscapedForMessage(error.what()) << "\n";
            failed_ = true;
        }
    }
}

}  // namespace termsim
