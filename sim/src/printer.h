// The terminal's printer: a sink (file, stream or none) and the faults a
// test or script has injected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "termcmd/sim/events.h"
#include "termcmd/sim/terminal_config.h"

namespace termcmd::sim {

class Printer {
  public:
    // Opens a printer file for appending (creating it when missing); throws
    // ConfigError naming the path and the reason when it cannot be.
    explicit Printer(const PrinterConfig& config);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    void fault(const PrinterFaultEvent& event, uint64_t nowMs);
    uint16_t statusWord() const { return statusBits_; }
    // HOST_STATUS_OK when the text was taken (then appended to printed()),
    // else the print result: the injected one, HOST_STATUS_NOT_PRINTER
    // without a printer, HOST_STATUS_DEVICE_ERROR when the file or stream
    // cannot take it (then failure() says why).
    uint16_t print(const std::string& text, uint64_t nowMs);
    const std::string& printed() const { return printed_; }  // while keepRecords is on
    void keepRecords(bool keep) { keepRecords_ = keep; }
    // Why the last print's text could not be written; empty when it was, or
    // when the print never reached the file or stream.
    const std::string& failure() const { return failure_; }

  private:
    struct PrintFault {
        uint16_t result;
        uint32_t attemptsLeft;  // 0: not counted
        std::optional<uint64_t> untilMs;
    };

    uint16_t emit(const std::string& text);
    bool openFile();
    bool appendWhole(const std::string& text);
    bool stillAtPath() const;
    void closeFile();

    PrinterConfig config_;
    uint16_t statusBits_ = 0;
    std::optional<PrintFault> fault_;
    std::string printed_;
    std::string failure_;
    bool keepRecords_ = true;
    int fd_ = -1;  // the printer file
};

}  // namespace termcmd::sim
