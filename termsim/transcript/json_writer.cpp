#include "transcript/json_writer.h"

#include <algorithm>
#include <charconv>

namespace termsim {

void OutputBuffer::Grow(size_t count) {
    size_t size = std::max(2 * size_, used_ + count + 4096);
    std::unique_ptr<char[]> data(new char[size]);
    if (used_ > 0) std::memcpy(data.get(), data_.get(), used_);
    data_ = std::move(data);
    size_ = size;
}

void OutputBuffer::Unsigned(uint64_t number) {
    constexpr size_t kDigits = 20;
    char* at = Room(kDigits);
    Wrote(std::to_chars(at, at + kDigits, number).ptr);
}

void OutputBuffer::Signed(int64_t number) {
    constexpr size_t kDigits = 20;
    char* at = Room(kDigits);
    Wrote(std::to_chars(at, at + kDigits, number).ptr);
}

void JsonWriter::NextLine() {
    const uint64_t bit = uint64_t(1) << depth_;
    if (filled_ & bit) out_.Append(',');
    filled_ |= bit;
    out_.Append('\n');
    out_.Repeat(size_t(2 * depth_), ' ');
}

JsonWriter& JsonWriter::Open(char bracket) {
    out_.Append(bracket);
    ++depth_;
    filled_ &= ~(uint64_t(1) << depth_);
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
    const bool filled = filled_ & (uint64_t(1) << depth_);
    --depth_;
    if (filled) {
        out_.Append('\n');
        out_.Repeat(size_t(2 * depth_), ' ');
    }
    out_.Append(bracket);
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    NextLine();
    String(name);
    out_.Append(std::string_view(": "));
    return *this;
}

JsonWriter& JsonWriter::Item() {
    NextLine();
    return *this;
}

// The one escaping routine: bytes from 0x80 become two bytes of UTF-8, the
// quote and the backslash are escaped, and so are the control characters,
// by their short escapes where JSON has one and as \u00xx otherwise.
JsonWriter& JsonWriter::String(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    char* to = out_.Room(2 + 6 * bytes.size());
    *to++ = '"';
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
            *to++ = c;
            continue;
        }
        if (byte >= 0x80) {
            *to++ = char(0xC0 | (byte >> 6));
            *to++ = char(0x80 | (byte & 0x3F));
            continue;
        }
        *to++ = '\\';
        switch (byte) {
            case '"':
            case '\\':
                *to++ = c;
                break;
            case '\b':
                *to++ = 'b';
                break;
            case '\t':
                *to++ = 't';
                break;
            case '\n':
                *to++ = 'n';
                break;
            case '\f':
                *to++ = 'f';
                break;
            case '\r':
                *to++ = 'r';
                break;
            default:
                *to++ = 'u';
                *to++ = '0';
                *to++ = '0';
                *to++ = kHex[byte >> 4];
                *to++ = kHex[byte & 0xF];
                break;
        }
    }
    *to++ = '"';
    out_.Wrote(to);
    return *this;
}

}  // namespace termsim
