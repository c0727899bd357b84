// Key scripts and timed input for the field entry tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_host.h"

namespace termcmd::test {

// Markers for the keys without a character in a key script.
const std::string L = "\x01";    // KeyLeft
const std::string R = "\x02";    // KeyRight
const std::string BS = "\b";     // KeyBackspace
const std::string END = "\n";    // KeyEnter
const std::string ESC = "\x1b";  // KeyCancel

inline uint16_t ScriptKey(char c) {
    switch (c) {
        case '\x01':
            return kKeyLeft;
        case '\x02':
            return kKeyRight;
        case '\b':
            return kKeyBackspace;
        case '\n':
            return kKeyEnter;
        case '\x1b':
            return kKeyCancel;
        case ' ':
            return kKeySpace;
        default:
            return CharKey(c);
    }
}

inline void PushScript(FakeHost& host, const std::string& script) {
    for (char c : script)
        host.pushKey(ScriptKey(c));
}

// Serves the scanner from host.scans, except that the next call (the drain
// at the start of an entry) finds nothing: the packets arrive while the
// editor waits for the first key.
inline void ScannerAfterDrain(FakeHost& host) {
    auto drained = std::make_shared<bool>(false);
    host.overrides[Service::ReadScanner] = [&host, drained](Call& call, Registers& regs) {
        regs.ax = 5;
        if (!*drained) {
            *drained = true;
            return;
        }
        if (host.scans.empty()) return;
        const std::vector<uint8_t>& packet = host.scans.front();
        memcpy(regs.es_bx, packet.data(), std::min<size_t>(packet.size(), regs.cx));
        call.text.assign(packet.begin(), packet.end());
        host.scans.pop_front();
        regs.ax = 0;
    };
}

inline void ScanDuringWait(FakeHost& host, const std::string& data, uint8_t type = 0,
                           uint8_t flag = 0) {
    ScannerAfterDrain(host);
    host.pushScan(data, type, flag);
}

// Every HostDelay advances the clock by stepMs, whatever it asks for, so
// that time-outs of seconds take few polls.
inline void FastDelays(FakeHost& host, int64_t stepMs = 100) {
    host.overrides[Service::Delay] = [&host, stepMs](Call&, Registers& regs) {
        host.clockMs += stepMs;
        regs.ax = 0;
    };
}

// Keys that become available at given clock times (ms of the fake clock).
inline void KeysOnTime(FakeHost& host, std::deque<std::pair<int64_t, uint16_t>>& timed) {
    host.overrides[Service::GetKey] = [&host, &timed](Call&, Registers& regs) {
        regs.ax = 5;
        if (!timed.empty() && host.clockMs >= timed.front().first) {
            regs.ax = 0;
            regs.bx = timed.front().second;
            timed.pop_front();
        }
    };
}

// Scanner packets (type, flag, length, data) that arrive at given times.
inline void PacketsOnTime(FakeHost& host,
                          std::deque<std::pair<int64_t, std::vector<uint8_t>>>& timed) {
    host.overrides[Service::ReadScanner] = [&host, &timed](Call&, Registers& regs) {
        regs.ax = 5;
        if (!timed.empty() && host.clockMs >= timed.front().first) {
            const std::vector<uint8_t>& packet = timed.front().second;
            memcpy(regs.es_bx, packet.data(), std::min<size_t>(packet.size(), regs.cx));
            regs.ax = 0;
            timed.pop_front();
        }
    };
}

}  // namespace termcmd::test
