// What the last record (or @event) did that the expectations about it look
// at: its tones, the display rows it showed at its pauses, the error box
// among them, when it began and returned; and each port's settings as the
// module last set them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lang/script.h"
#include "termcmd/sim/port_codes.h"

namespace termsim {

// A display row without its trailing blanks, as rows are compared.
std::string TrimmedRow(std::string_view row);

// The code of the error box a display shows ("C2", or "M2" for a refused
// write), or an empty text for none.
std::string ErrorBoxCode(const std::array<std::string, 2>& rows);

class RecordWatch {
  public:
    // Frames are kept only when the script has an expectation of them.
    explicit RecordWatch(const Script& script);

    void Begin(uint64_t startMs);
    void End(uint64_t endMs) { endMs_ = endMs; }
    void Tone(int tone, int duration) { tones_.push_back({tone, duration}); }
    // True when the display must be looked at for this record now: frames
    // are kept and none was taken yet since it began.
    bool WantsFrame() const { return keepFrames_ && !framed_; }
    bool KeepsFrames() const { return keepFrames_; }
    // The display at one of the record's pauses or at its end; `drawn` when
    // the record changed it since the last, so that a box it shows is its own.
    void Frame(const std::array<std::string, 2>& rows, bool drawn);
    void Settings(int port, const termcmd::sim::PortCodes& codes);

    // An expectation of the kinds above: what it expects, what there is,
    // and whether that holds.
    bool Check(const Step& step, std::string& expected, std::string& actual) const;

  private:
    struct Sounded {
        int tone;
        int duration;
    };
    bool keepFrames_ = false;
    bool framed_ = false;
    uint64_t startMs_ = 0;
    uint64_t endMs_ = 0;
    std::vector<Sounded> tones_;
    std::array<std::vector<std::string>, 2> shown_;  // each row's texts, in order, trimmed
    std::string box_;
    std::string settings_[2];
};

}  // namespace termsim
