// A recording fake host for the module's unit tests. It installs itself as
// the module's interrupt handler and real-mode memory, answers every host
// service as a small terminal would, lets a test script the answers
// (statuses, keys, packets, variable texts, clock texts, serial input,
// printer results) and records every call with its registers.
//
// Time is virtual: HostDelay(n) advances the clock by n delay units of
// 10 ms (HostDelay(0) by 1 ms), so every time-out is instant and exact.
//
// A run that makes more than callLimit host calls is a runaway: from then
// on the fake ends every wait (cancel key, filled variables, failing ports,
// a clock that jumps a day per call) so that the call returns, and
// runaway() is true; FakeHostTest fails such a test in its teardown.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"

namespace termcmd::test {

enum class Service {
    ReadCounter,
    SetCounter,
    GetKey,
    KeyboardControl,
    GetDate,
    GetTime,
    Tone,
    ReadScanner,
    ToneSetup,
    ClearScreen,
    GetScreenInfo,
    ReadScreen,
    SetCursor,
    WriteText,
    SetCursorShape,
    GetVariable,
    ValidateNumber,
    PutVariable,
    Delay,
    ResetVariable,
    GetVariableEx,
    PutVariableEx,
    SerialRead,
    SerialWrite,
    SetPortSettings,
    GetPortSettings,
    PrinterStatus,
    PrintText,
    Unknown,
};

const char* ServiceName(Service service);
Service ServiceOf(uint8_t vector, uint8_t function);

// One host call as the module made it.
struct Call {
    Service service = Service::Unknown;
    uint8_t vector = 0;
    Registers in{};   // registers as the module loaded them
    Registers out{};  // registers as the fake left them
    // Data behind the pointers, taken at the call: the text written to the
    // display, printer, serial line or a variable; the validation file name.
    std::string text;
    // The number text of HostValidateNumber.
    std::string text2;
    size_t stackDepth = 0;  // bytes from the caller of ModuleEntry to the handler

    uint8_t ah() const { return HostHigh(in.ax); }
    uint8_t al() const { return HostLow(in.ax); }
    uint8_t bh() const { return HostHigh(in.bx); }
    uint8_t bl() const { return HostLow(in.bx); }
    uint8_t ch() const { return HostHigh(in.cx); }
    uint8_t cl() const { return HostLow(in.cx); }
    uint8_t dh() const { return HostHigh(in.dx); }
    uint8_t dl() const { return HostLow(in.dx); }
};

// A key answer of HostGetKey: status 0 delivers the key word.
struct KeyAnswer {
    uint16_t status = 0;
    uint16_t keyWord = 0;
};

// A serial read answer: status 0 delivers the byte.
struct SerialAnswer {
    uint16_t status = 0;
    uint8_t byte = 0;
};

// Key words of the terminal: low byte the key code, high byte the character.
constexpr uint16_t CharKey(char c) {
    return uint16_t(uint16_t(uint8_t(c)) << 8 | uint8_t(c));
}
constexpr uint16_t kKeyCancel = HOST_KEY_CANCEL;
constexpr uint16_t kKeyF1 = HOST_KEY_F1;
constexpr uint16_t kKeyEnter = HOST_KEY_ENTER;
constexpr uint16_t kKeyF2 = HOST_KEY_F2;
constexpr uint16_t kKeyF3 = HOST_KEY_F3;
constexpr uint16_t kKeySpace = HOST_KEY_SPACE;
constexpr uint16_t kKeyLeft = HOST_KEY_LEFT;
constexpr uint16_t kKeyRight = HOST_KEY_RIGHT;
constexpr uint16_t kKeyBackspace = HOST_KEY_BACKSPACE;

class FakeHost {
  public:
    FakeHost();  // installs itself as the module's host
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    /// Scripting the answers ///

    // Keys are delivered in order, one per HostGetKey; with none queued the
    // answer is 5 (no key).
    void pushKey(uint16_t keyWord) { keys.push_back({0, keyWord}); }
    void pushKeys(const std::string& text);  // one character key per character
    void pushKeyStatus(uint16_t status) { keys.push_back({status, 0}); }
    std::deque<KeyAnswer> keys;

    // Scanner packets (type, flag, length, data) in order; none: answer 5.
    void pushScan(const std::string& data, uint8_t type = 0, uint8_t flag = 0);
    void pushScanBytes(std::vector<uint8_t> packet) { scans.push_back(std::move(packet)); }
    std::deque<std::vector<uint8_t>> scans;

    // Variables: texts by number. Writes append; a value that would pass
    // 255 characters is refused with status 1.
    std::map<int, std::string> vars;
    void setVar(int number, const std::string& text) { vars[number] = text; }
    std::string var(int number) const;
    // Every read (or write) of that number answers the status and does nothing.
    std::map<int, uint16_t> readFailures;
    std::map<int, uint16_t> writeFailures;

    // The virtual clock. Year is the full year; texts carry two digits.
    void setClock(int year, int month, int day, int hour, int minute, int second);
    void advanceMs(int64_t ms) { clockMs += ms; }
    int64_t clockMs = 0;  // milliseconds since 2000-01-01 00:00:00
    int delayUnitMs = 10;
    // Texts given out before the clock's own, per format: time formats 1, 2
    // in timeTexts[1], [2]; date formats 1, 3 in dateTexts[1], [3].
    std::array<std::deque<std::string>, 4> timeTexts;
    std::array<std::deque<std::string>, 4> dateTexts;
    std::string timeText(int format) const;  // the clock's own text
    std::string dateText(int format) const;

    // The display: 2 rows of 40 characters (16 on the narrow display) with
    // the display mode of each cell.
    int displayKind = 0;
    std::array<std::string, 2> screen;
    std::array<std::string, 2> screenModes;
    int cursorRow = 0, cursorColumn = 0, cursorShape = -1;
    std::string row(int r) const { return screen.at(r); }

    // Serial ports 1 and 2 (index 0 unused): input answers in order (none:
    // 5), answers to writes in order (none: 0), what was sent, settings.
    std::array<std::deque<SerialAnswer>, 3> serialIn;
    void pushSerial(int port, const std::string& bytes);
    std::array<std::deque<uint16_t>, 3> serialWriteAnswers;
    std::array<std::string, 3> serialOut;
    std::array<std::array<uint8_t, 4>, 3> portSettings;
    std::deque<uint16_t> setPortAnswers;

    // Printer: status words before each attempt and results of each print
    // (none: 0 and 0); text of every print that answered 0.
    std::deque<uint16_t> printerStatuses;
    std::deque<uint16_t> printAnswers;
    std::string printed;

    // Counters 0-7 and 100-107 (HostCounterExists); a read or set of any
    // other fails with status 1, as on the terminal.
    std::map<int, uint32_t> counters;
    std::map<int, uint16_t> counterReadFailures;

    // Validation answers in order (none: 0).
    std::deque<uint16_t> validateAnswers;

    // Real-mode memory, by linear address segment * 16 + offset.
    std::map<uint32_t, uint8_t> memory;
    std::vector<std::pair<uint32_t, uint8_t>> memoryWrites;

    // Fault injection: the nth call (1-based) of a service answers status
    // without doing anything; nth 0 means every call.
    void failCall(Service service, int nth, uint16_t status);

    // Replaces the fake's answer for one service altogether.
    std::map<Service, std::function<void(Call&, Registers&)>> overrides;

    /// What happened ///

    std::vector<Call> calls;
    std::vector<Call> callsOf(Service service) const;
    size_t countOf(Service service) const;
    std::vector<Service> services() const;  // the services called, in order
    size_t maxStackDepth = 0;
    size_t callLimit = 100000;
    bool runaway() const { return runaway_; }

    // Texts written with HostWriteText, in order, as (row, column, mode, text).
    struct Write {
        int row, column, mode;
        std::string text;
        bool operator==(const Write& o) const {
            return row == o.row && column == o.column && mode == o.mode && text == o.text;
        }
    };
    std::vector<Write> writes() const;
    std::vector<uint16_t> delays() const;

    // Called by the module's handler trampoline.
    void handle(uint8_t vector, Registers& regs);

  private:
    void serve(Call& call, Registers& regs);
    bool injectFault(Service service, Registers& regs);
    void runawayAnswer(Call& call, Registers& regs);

    struct Fault {
        Service service;
        int nth;
        uint16_t status;
    };
    std::vector<Fault> faults_;
    std::map<Service, int> serviceCounts_;
    bool runaway_ = false;
};

// Runs ModuleEntry with the stack depth of every host call measured from
// this function's frame.
uint16_t RunEntry(int16_t eventCode, const char* record);

// A fixture with a fresh fake host whose teardown checks that the module
// stayed within its stack budget, did not run away, and left no key or
// packet waiting that the test did not mean to leave.
class FakeHostTest : public ::testing::Test {
  protected:
    FakeHost host;
    bool allowLeftovers = false;
    uint16_t Run(const std::string& record) { return RunEntry(3, record.c_str()); }
    void TearDown() override;
};

// "NN" + text: a record whose length digits match the text after them.
std::string Record(const std::string& afterLength);

}  // namespace termcmd::test
