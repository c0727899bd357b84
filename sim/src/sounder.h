// The sounder and the keyboard control: the terminal makes no sound and
// changes no keyboard, it keeps every call the module made, in order.
#pragma once

#include <vector>

#include "termcmd/sim/observer.h"

namespace termcmd::sim {

class Sounder {
  public:
    void tone(const ToneCall& call) { tones_.push_back(call); }
    void toneSetup(const ToneSetupCall& call) { toneSetups_.push_back(call); }
    void keyboardControl(const KeyboardControlCall& call) { keyboardControls_.push_back(call); }

    const std::vector<ToneCall>& tones() const { return tones_; }
    const std::vector<ToneSetupCall>& toneSetups() const { return toneSetups_; }
    const std::vector<KeyboardControlCall>& keyboardControls() const { return keyboardControls_; }

  private:
    std::vector<ToneCall> tones_;
    std::vector<ToneSetupCall> toneSetups_;
    std::vector<KeyboardControlCall> keyboardControls_;
};

}  // namespace termcmd::sim
