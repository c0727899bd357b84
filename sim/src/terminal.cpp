#include "termcmd/sim/terminal.h"

namespace termcmd::sim {

struct Terminal::Impl {
    TerminalConfig config;
    VariableMap variables;
    std::vector<uint8_t> controller;
    std::vector<ToneCall> tones;
    std::vector<ToneSetupCall> toneSetups;
    std::vector<KeyboardControlCall> keyboardControls;
    std::vector<VariableWrite> variableWrites;
};

Terminal::Terminal(TerminalConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
}
Terminal::~Terminal() = default;

void Terminal::Handler(void* context, uint8_t vector, Registers* regs) {
    static_cast<Terminal*>(context)->serve(vector, *regs);
}
uint8_t Terminal::MemoryRead(void*, uint16_t, uint16_t) {
    return 0;
}
void Terminal::MemoryWrite(void*, uint16_t, uint16_t, uint8_t) {}
void Terminal::serve(uint8_t, Registers& regs) {
    regs.ax = 0xFFFF;
}
void Terminal::addObserver(TerminalObserver*) {}
void Terminal::removeObserver(TerminalObserver*) {}
void Terminal::post(const Event&) {}
void Terminal::schedule(uint64_t, Event) {}
void Terminal::failVariableReads(uint16_t, uint16_t) {}
void Terminal::failVariableWrites(uint16_t, uint16_t) {}
void Terminal::clearVariableFailures(uint16_t) {}
void Terminal::loadVariables(const std::string&) {}
void Terminal::saveVariables(const std::string&) const {}
void Terminal::setInputSource(int, std::function<void()>) {}
bool Terminal::pendingInput() const {
    return false;
}
size_t Terminal::queuedKeys() const {
    return 0;
}
size_t Terminal::queuedPackets() const {
    return 0;
}
size_t Terminal::queuedSerial(int) const {
    return 0;
}
size_t Terminal::scheduledEvents() const {
    return 0;
}
const TerminalConfig& Terminal::config() const {
    return impl_->config;
}
int Terminal::rows() const {
    return 2;
}
int Terminal::columns() const {
    return 40;
}
std::string Terminal::displayRow(int) const {
    return {};
}
std::vector<uint8_t> Terminal::displayModes(int) const {
    return {};
}
CursorState Terminal::cursor() const {
    return {};
}
const std::vector<uint8_t>& Terminal::controllerCommands() const {
    return impl_->controller;
}
std::string Terminal::serialSent(int) const {
    return {};
}
std::string Terminal::ptyPath(int) const {
    return {};
}
PortCodes Terminal::portSettings(int) const {
    return {};
}
std::string Terminal::printed() const {
    return {};
}
const std::vector<ToneCall>& Terminal::tones() const {
    return impl_->tones;
}
const std::vector<ToneSetupCall>& Terminal::toneSetups() const {
    return impl_->toneSetups;
}
const std::vector<KeyboardControlCall>& Terminal::keyboardControls() const {
    return impl_->keyboardControls;
}
const std::vector<VariableWrite>& Terminal::variableWrites() const {
    return impl_->variableWrites;
}
std::string Terminal::variable(uint16_t) const {
    return {};
}
const VariableMap& Terminal::variables() const {
    return impl_->variables;
}
std::set<uint16_t> Terminal::changedVariables() const {
    return {};
}
uint32_t Terminal::counter(int) const {
    return 0;
}
std::map<int, uint32_t> Terminal::counters() const {
    return {};
}
uint64_t Terminal::nowMs() const {
    return 0;
}
CivilTime Terminal::clockTime() const {
    return {};
}
uint64_t Terminal::serviceCalls() const {
    return 0;
}

const char* ServiceName(uint8_t, uint8_t) {
    return "";
}
bool SafeValidationName(const std::string&) {
    return false;
}

}  // namespace termcmd::sim
