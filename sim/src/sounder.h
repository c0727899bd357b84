// The sounder and the keyboard control: the terminal makes no sound and
// changes no keyboard, it keeps every call the module made, in order, while
// keepLog is on.
#pragma once

#include <vector>

#include "termcmd/sim/observer.h"

namespace termcmd::sim {

class Sounder {
  public:
    void tone(const ToneCall& call) {
        if (keepRecords_) tones_.push_back(call);
    }
    void toneSetup(const ToneSetupCall& call) {
        if (keepRecords_) toneSetups_.push_back(call);
    }
    void keyboardControl(const KeyboardControlCall& call) {
        if (keepRecords_) keyboardControls_.push_back(call);
    }
    void keepRecords(bool keep) { keepRecords_ = keep; }

    const std::vector<ToneCall>& tones() const { return tones_; }
    const std::vector<ToneSetupCall>& toneSetups() const { return toneSetups_; }
    const std::vector<KeyboardControlCall>& keyboardControls() const { return keyboardControls_; }

  private:
    std::vector<ToneCall> tones_;
    std::vector<ToneSetupCall> toneSetups_;
    std::vector<KeyboardControlCall> keyboardControls_;
    bool keepRecords_ = true;
};

}  // namespace termcmd::sim
