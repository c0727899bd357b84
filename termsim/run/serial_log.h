// --serial-log PORT=FILE: every byte a serial port sends and receives,
// with the terminal's time, one line for each piece:
//
//   0.120s serial 1 sent "AT\r"
//   0.340s serial 1 received "OK\r\n"
//
// Pieces of the same port, way and instant read as one line. The file is
// written as the run goes into a temporary beside it and put in place in
// one step as the run ends, however it ends; both ports may share one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "run/options.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal.h"
#include "transcript/transcript.h"

namespace termsim {

class SerialLogSink : public TranscriptSink, private sim::TerminalObserver {
  public:
    // Throws InputError for a file that could not be written (see
    // CheckOutputFile), ConfigError when its temporary cannot be made.
    SerialLogSink(TranscriptSink& next, const Options& options, sim::Terminal& terminal);
    ~SerialLogSink() override;
    // Throws InputError for a --serial-log file that could not be written,
    // before anything else is made.
    static void CheckFiles(const Options& options);

    void Begin(const Transcript& transcript) override { next_.Begin(transcript); }
    void Entering(const TranscriptStep& step) override { next_.Entering(step); }
    void Step(const TranscriptStep& step) override { next_.Step(step); }
    // Puts the logs in place, then hands the end on.
    void End(const Transcript& transcript) override;
    // Puts the logs in place (once; a run that ends without the
    // transcript's end, an interactive one quit early, calls it itself).
    void Commit();
    // The run's exit status, made 2 by a log that could not be written.
    int ExitStatus(int runStatus) const { return failed_ && runStatus < 2 ? 2 : runStatus; }

  private:
    struct Log;
    void onSerialSent(const sim::Terminal&, int port, const std::string& bytes) override;
    void onSerialReceived(const sim::Terminal&, int port, const std::string& bytes) override;
    void Take(int port, bool sent, const std::string& bytes, uint64_t atMs);

    TranscriptSink& next_;
    sim::Terminal& terminal_;
    std::vector<std::unique_ptr<Log>> logs_;
    Log* ofPort_[2] = {nullptr, nullptr};
    // A loopback port receives what it sends as it sends it, told before
    // the send: logged after it.
    bool loopback_[2] = {false, false};
    std::string echo_[2];
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace termsim
