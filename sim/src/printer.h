// The terminal's printer: a sink (file, stream or none) and the faults a
// test or script has injected.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "termcmd/sim/events.h"
#include "termcmd/sim/terminal_config.h"

namespace termcmd::sim {

class Printer {
  public:
    // Throws ConfigError for a printer file without a path.
    explicit Printer(const PrinterConfig& config);

    void fault(const PrinterFaultEvent& event, uint64_t nowMs);
    uint16_t statusWord() const { return statusBits_; }
    // HOST_STATUS_OK when the text was taken (then appended to printed()),
    // else the print result: the injected one, HOST_STATUS_NOT_PRINTER
    // without a printer, HOST_STATUS_DEVICE_ERROR when the file or stream
    // cannot be written.
    uint16_t print(const std::string& text, uint64_t nowMs);
    const std::string& printed() const { return printed_; }  // while keepRecords is on
    void keepRecords(bool keep) { keepRecords_ = keep; }

  private:
    struct PrintFault {
        uint16_t result;
        uint32_t attemptsLeft;  // 0: not counted
        std::optional<uint64_t> untilMs;
    };

    uint16_t emit(const std::string& text);
    bool stillAtPath() const;

    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    PrinterConfig config_;
    uint16_t statusBits_ = 0;
    std::optional<PrintFault> fault_;
    std::string printed_;
    bool keepRecords_ = true;
    std::unique_ptr<std::FILE, CloseFile> file_;  // the printer file, once a print opened it
};

}  // namespace termcmd::sim
