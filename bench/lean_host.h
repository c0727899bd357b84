// A minimal in-process host for measuring the module. Every service answers
// at once from fixed data and keeps no history, so one command costs the
// same on every run; nothing allocates while a command runs.
//
// CallReplay captures the host calls of one command and plays them straight
// into the same handler: the bare cost of the host calls, without the
// module around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"

namespace termcmd::bench {

constexpr int kVariableCount = 1000;  // three-digit variable numbers
constexpr int kRowLength = 40;

struct LeanHost {
    // Fixed answers. A variable without a text reads as empty.
    const char* variables[kVariableCount] = {};
    uint8_t portSettings[3][4] = {{}, {6, 0, 1, 3}, {6, 0, 1, 3}};  // by port 1 and 2
    const char* timeText12 = "020509PM";
    const char* timeText24 = "140509";
    const char* dateText = "073194";
    uint16_t keyWord = HOST_KEY_ENTER;  // a key is always waiting
    uint32_t counterValue = 4711;
    // With a cycle set, keys and received serial bytes come from it in turn,
    // starting over after its last one, so that a command that takes a
    // whole cycle costs the same on every run. Without one, every key poll
    // answers keyWord and every serial read answers that nothing came.
    const uint16_t* keyCycle = nullptr;
    size_t keyCycleLength = 0;
    const char* serialCycle = nullptr;  // its bytes up to the NUL, on either port

    // What the module did: the display, the bytes it sent or printed and
    // wrote to variables (so that no write is optimised away), the calls.
    char screen[2][kRowLength] = {};
    uint64_t bytesOut = 0;
    uint64_t calls = 0;
    size_t nextKey = 0;
    size_t nextSerial = 0;
};

// The host's handler, C linkage so that an instruction counter can tell
// the host's instructions from the module's by its name.
extern "C" void LeanHostInterrupt(void* context, uint8_t vector, Registers* regs);

// Makes host the module's host (interrupt handler and real-mode memory).
void InstallLeanHost(LeanHost& host);

// The host calls of one command, with copies of the data behind their
// pointers, replayable any number of times without allocating.
class CallReplay {
  public:
    // Runs the record once with host serving, capturing every call. Returns
    // the command's ResultCode. The host is installed again afterwards.
    uint16_t Capture(LeanHost& host, const char* record);
    // Makes the captured calls again, straight into the handler.
    void Replay(LeanHost& host) const;
    size_t size() const { return calls_.size(); }

    // Handler used while capturing; public for its C trampoline only.
    void Record(uint8_t vector, Registers& regs);

  private:
    struct Call {
        uint8_t vector;
        Registers in;
    };
    static constexpr size_t kBufferSize = 512;  // any text a service takes or fills
    struct Buffer {
        char bytes[kBufferSize];
    };
    void* CopyOf(const void* data, size_t length);

    std::vector<Call> calls_;
    std::deque<Buffer> buffers_;  // stable addresses for the replayed pointers
    LeanHost* host_ = nullptr;
};

// "NN" + text: a record whose two length digits match the text after them.
std::string LengthPrefixed(const std::string& afterLength);

}  // namespace termcmd::bench
