/*
 * Turns fuzz bytes into commands and host answers, and builds such bytes from calls. The parser
 * takes the commands off the front and leaves the rest as an unowned range that AnswerStream reads
 * in order. InputBuilder mirrors it: commands and answers collect in separate buffers and are
 * joined only in build, so calls for the two may be interleaved.
 */
#include "module_input.h"

#include "termcmd/host_protocol.h"

namespace termcmd::fuzz {

/// Decoding ///

ModuleInput ParseModuleInput(const uint8_t* data, size_t size) {
    ModuleInput input;
    size_t at = 0;
    bool more = true;
    while (more && at < size && input.commands.size() < kMaxCommands) {
        uint8_t event = data[at++];
        more = (event & kChainBit) != 0;
        ModuleCommand command;
        // Shifting left drops the chain bit and puts bit 6 in the sign position, and the shift
        // back copies it down: 0x7F becomes 0xFE, then -1; 0x83 becomes 0x06, then 3.
        command.eventCode = static_cast<int16_t>(static_cast<int8_t>(uint8_t(event << 1)) >> 1);
        while (at < size && data[at] != 0 && command.record.size() < kMaxRecordLength)
            command.record.push_back(static_cast<char>(data[at++]));
        if (at < size && data[at] == 0) ++at;
        input.commands.push_back(std::move(command));
    }
    input.answers = data + at;
    input.answerSize = size - at;
    return input;
}

bool AnswerStream::byte(uint8_t& out) {
    if (empty()) return false;
    out = data_[position_++];
    return true;
}

bool AnswerStream::word(uint16_t& out) {
    uint8_t low = 0, high = 0;
    if (!byte(low)) return false;
    // If the stream ends here, the high byte stays 0 and the word still counts as read.
    byte(high);
    out = HostWord(high, low);
    return true;
}

bool AnswerStream::status(uint16_t& out) {
    uint8_t b = 0;
    if (!byte(b)) return false;
    if (b == kStatusAllOnes) {
        out = HOST_STATUS_NO_SERVICE;
    } else if (b == kStatusWord) {
        out = 0;
        word(out);
    } else {
        out = b;
    }
    return true;
}

/// Encoding ///

InputBuilder& InputBuilder::command(int16_t eventCode, const std::string& record) {
    // Only a command with a successor carries the chain bit, so it is set on the previous event
    // once the next one arrives.
    if (lastEvent_ != SIZE_MAX) commands_[lastEvent_] |= kChainBit;
    lastEvent_ = commands_.size();
    commands_.push_back(static_cast<uint8_t>(eventCode & 0x7F));
    commands_.insert(commands_.end(), record.begin(), record.end());
    commands_.push_back(0);
    return *this;
}

InputBuilder& InputBuilder::status(uint16_t status) {
    if (status == HOST_STATUS_NO_SERVICE) return byte(kStatusAllOnes);
    // 0xFE and above cannot stand for themselves, so they take the word form.
    if (status < kStatusWord) return byte(static_cast<uint8_t>(status));
    return byte(kStatusWord).word(status);
}

InputBuilder& InputBuilder::key(uint16_t keyWord) {
    return ok().word(keyWord);
}

InputBuilder& InputBuilder::text(const std::string& text) {
    byte(static_cast<uint8_t>(text.size()));
    return bytes(text);
}

InputBuilder& InputBuilder::byte(uint8_t value) {
    answers_.push_back(value);
    return *this;
}

InputBuilder& InputBuilder::word(uint16_t value) {
    return byte(HostLow(value)).byte(HostHigh(value));
}

InputBuilder& InputBuilder::bytes(const std::string& raw) {
    answers_.insert(answers_.end(), raw.begin(), raw.end());
    return *this;
}

std::vector<uint8_t> InputBuilder::build() const {
    std::vector<uint8_t> out = commands_;
    out.insert(out.end(), answers_.begin(), answers_.end());
    return out;
}

}  // namespace termcmd::fuzz
