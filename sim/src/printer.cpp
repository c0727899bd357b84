#include "printer.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "termcmd/host_protocol.h"

namespace termcmd::sim {

Printer::Printer(const PrinterConfig& config) : config_(config) {
    if (config_.kind == PrinterKind::File && config_.path.empty())
        throw ConfigError("printer: a printer file needs a path");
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

uint16_t Printer::print(const std::string& text, uint64_t nowMs) {
    if (fault_ && fault_->untilMs && nowMs >= *fault_->untilMs) fault_.reset();
    if (fault_) {
        uint16_t result = fault_->result;
        if (fault_->attemptsLeft > 0 && --fault_->attemptsLeft == 0) fault_.reset();
        if (result != HOST_STATUS_OK) return result;
    }
    uint16_t result = emit(text);
    if (result == HOST_STATUS_OK && keepRecords_) printed_ += text;
    return result;
}

// The open printer file is still the one its path names: not removed,
// renamed or replaced since it was opened.
bool Printer::stillAtPath() const {
    struct stat open {
    }, named{};
    return fstat(fileno(file_.get()), &open) == 0 && stat(config_.path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

uint16_t Printer::emit(const std::string& text) {
    switch (config_.kind) {
        case PrinterKind::None:
            return HOST_STATUS_NOT_PRINTER;
        case PrinterKind::File: {
            // Opened at the first print and kept for the next ones while the
            // path still names that file; each text is flushed at once, so the
            // file holds every print as soon as it is taken. A failed write
            // closes the file and the next print opens it again.
            if (file_ && !stillAtPath()) file_.reset();
            if (!file_) file_.reset(std::fopen(config_.path.c_str(), "ab"));
            if (!file_) return HOST_STATUS_DEVICE_ERROR;
            bool written = std::fwrite(text.data(), 1, text.size(), file_.get()) == text.size();
            if (std::fflush(file_.get()) != 0) written = false;
            if (!written) file_.reset();
            return written ? HOST_STATUS_OK : HOST_STATUS_DEVICE_ERROR;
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
