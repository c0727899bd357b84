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
        if (keepLog_) tones_.push_back(call);
    }
    void toneSetup(const ToneSetupCall& call) {
        if (keepLog_) toneSetups_.push_back(call);
    }
    void keyboardControl(const KeyboardControlCall& call) {
        if (keepLog_) keyboardControls_.push_back(call);
    }
    void keepLog(bool keep) { keepLog_ = keep; }

    const std::vector<ToneCall>& tones() const { return tones_; }
    const std::vector<ToneSetupCall>& toneSetups() const { return toneSetups_; }
    const std::vector<KeyboardControlCall>& keyboardControls() const { return keyboardControls_; }

  private:
    std::vector<ToneCall> tones_;
    std::vector<ToneSetupCall> toneSetups_;
    std::vector<KeyboardControlCall> keyboardControls_;
    bool keepLog_ = true;
};

}  // namespace termcmd::sim
