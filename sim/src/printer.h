// The terminal's printer: a sink (file, stream or none) and the faults a
// test or script has injected.
#pragma once

#include <sys/types.h>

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
    //
    // `at` is where the text lies in the module's memory. The module prints
    // a long text in blocks, one call each, the next beginning where the
    // last ended; within one entry of the module those calls are one print,
    // which the printer file holds whole or not at all: when a block cannot
    // be appended, the blocks before it are cut back off the file, and a
    // later block of the same print is refused (the module went on without
    // the one that failed), unless it is the failed block offered again,
    // which is appended together with the blocks before it.
    uint16_t print(const std::string& text, uint64_t nowMs, const char* at = nullptr);
    // The module is entered again: its next print is a print of its own.
    void beginEntry() { print_ = {}; }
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

    // The print that the printer file is taking: its blocks so far.
    struct FilePrint {
        bool open = false;
        off_t start = -1;  // the file's size before its first block; -1: not a regular file
        dev_t device = 0;  // the file it began in
        ino_t inode = 0;
        std::string taken;           // its blocks that the file took
        int blocks = 0;              // how many
        const char* next = nullptr;  // where its next block begins
        // Once a block failed: the file holds none of the print (when it
        // could be cut back) until that block is offered again.
        bool broken = false;
        const char* failedAt = nullptr;
        size_t failedSize = 0;
        int failedBlock = 0;
        const char* skippedTo = nullptr;  // where a block after the failed one begins
        bool cutBack = false;             // the blocks before the failed one are off the file
    };

    uint16_t emit(const std::string& text, const char* at);
    uint16_t emitToFile(const std::string& text, const char* at);
    bool openFile();
    bool appendWhole(const std::string& text);
    bool cutBack() const;
    std::string blockName(int block, size_t from, size_t size) const;
    bool stillAtPath() const;
    void closeFile();

    PrinterConfig config_;
    uint16_t statusBits_ = 0;
    std::optional<PrintFault> fault_;
    std::string printed_;
    std::string failure_;
    bool keepRecords_ = true;
    int fd_ = -1;  // the printer file
    FilePrint print_;
};

}  // namespace termcmd::sim
