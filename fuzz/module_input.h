// The byte layout of one module fuzz input, shared by the fuzzing host that
// decodes it and the seed builder that writes it.
//
//   input   := command{1..16} answers
//   command := event record NUL
//
// event: the low 7 bits are the event code, sign-extended (0x03 is event 3,
// 0x7F is -1); bit 7 set means another command follows. record: up to
// kMaxRecordLength bytes ending at the first NUL; a longer record is cut
// there and the next byte starts the next part. answers: what the host
// answers, taken in the order the module calls its services (see
// fuzz_host.h for what each service takes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "termcmd/host_protocol.h"

namespace termcmd::fuzz {

constexpr size_t kMaxCommands = 16;
constexpr size_t kMaxRecordLength = 300;
constexpr uint8_t kChainBit = 0x80;

// Status bytes: any byte stands for itself, except these two.
constexpr uint8_t kStatusAllOnes = 0xFF;  // HOST_STATUS_NO_SERVICE
constexpr uint8_t kStatusWord = 0xFE;     // the next two bytes, low byte first

struct ModuleCommand {
    int16_t eventCode = 3;
    std::string record;
};

struct ModuleInput {
    std::vector<ModuleCommand> commands;
    const uint8_t* answers = nullptr;
    size_t answerSize = 0;
};

ModuleInput ParseModuleInput(const uint8_t* data, size_t size);

// Reads the answers in order; every read past the end reports false.
class AnswerStream {
  public:
    AnswerStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    size_t left() const { return empty() ? 0 : size_ - position_; }
    bool byte(uint8_t& out);
    bool word(uint16_t& out);  // low byte first
    bool status(uint16_t& out);
    // The next byte without taking it; 0 when used up.
    uint8_t peek() const { return empty() ? 0 : data_[position_]; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Writes inputs in the layout above, for seeds and tests.
class InputBuilder {
  public:
    InputBuilder& command(int16_t eventCode, const std::string& record);
    InputBuilder& status(uint16_t status);
    InputBuilder& ok() { return status(HOST_STATUS_OK); }
    InputBuilder& key(uint16_t keyWord);  // status 0 and the key word
    InputBuilder& noKey() { return status(HOST_STATUS_NOT_READY); }
    InputBuilder& text(const std::string& text);  // a length byte and the bytes
    InputBuilder& variable(const std::string& value) { return ok().text(value); }
    InputBuilder& clock(const std::string& digits) { return ok().text(digits); }
    InputBuilder& byte(uint8_t value);
    InputBuilder& word(uint16_t value);
    InputBuilder& bytes(const std::string& raw);
    std::vector<uint8_t> build() const;

  private:
    std::vector<uint8_t> commands_;
    std::vector<uint8_t> answers_;
    size_t lastEvent_ = SIZE_MAX;
};

}  // namespace termcmd::fuzz
