#include "transcript/json_writer.h"

#include <algorithm>

namespace termsim {

void OutputBuffer::Grow(size_t count) {
    size_t size = std::max(2 * size_, used_ + count + 4096);
    std::unique_ptr<char[]> data(new char[size]);
    if (used_ > 0) std::memcpy(data.get(), data_.get(), used_);
    data_ = std::move(data);
    size_ = size;
}

// The digits two at a time from the last, into exactly the room they take.
void OutputBuffer::Unsigned(uint64_t number) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    static constexpr uint64_t kTens[] = {10u,
                                         100u,
                                         1000u,
                                         10000u,
                                         100000u,
                                         1000000u,
                                         10000000u,
                                         100000000u,
                                         1000000000u,
                                         10000000000u,
                                         100000000000u,
                                         1000000000000u,
                                         10000000000000u,
                                         100000000000000u,
                                         1000000000000000u,
                                         10000000000000000u,
                                         100000000000000000u,
                                         1000000000000000000u,
                                         10000000000000000000u};
    size_t count = 0;
    if (number < 100000000u) {  // most numbers: their digits told in three looks
        if (number < 10000u)
            count = number < 100u ? 1 + (number >= 10u) : 3 + (number >= 1000u);
        else
            count = number < 1000000u ? 5 + (number >= 100000u) : 7 + (number >= 10000000u);
    } else {
        count = 9;
        while (count < 20 && number >= kTens[count - 1])
            ++count;
    }
    char* end = Room(count) + count;
    used_ += count;
    // Most numbers fit in 32 bits, whose division is the cheaper.
    for (auto small = uint32_t(number); number <= UINT32_MAX && small >= 100;) {
        const auto pair = size_t(small % 100) * 2;
        small /= 100;
        number = small;
        *--end = kPairs[pair + 1];
        *--end = kPairs[pair];
    }
    while (number >= 100) {
        const auto pair = size_t(number % 100) * 2;
        number /= 100;
        *--end = kPairs[pair + 1];
        *--end = kPairs[pair];
    }
    if (number >= 10) {
        *--end = kPairs[number * 2 + 1];
        *--end = kPairs[number * 2];
    } else {
        *--end = char('0' + number);
    }
}

void OutputBuffer::Signed(int64_t number) {
    if (number < 0) {
        Append('-');
        Unsigned(uint64_t(0) - uint64_t(number));
        return;
    }
    Unsigned(uint64_t(number));
}

namespace {

// Whether any of the eight bytes of the word is a control character, a
// byte from 0x80, the quote or the backslash.
bool NeedsEscape(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHigh = 0x8080808080808080u;
    auto hasZero = [](uint64_t w) { return (w - kOnes) & ~w & kHigh; };
    const uint64_t control = (word - 0x20 * kOnes) & ~word & kHigh;  // bytes below 0x20
    return ((word & kHigh) | control | hasZero(word ^ ('"' * kOnes)) |
            hasZero(word ^ ('\\' * kOnes))) != 0;
}

}  // namespace

void JsonWriter::LongIndent(char* to, size_t skip, size_t indent) {
    std::memcpy(to, ",\n" + skip, 2 - skip);
    std::memset(to + 2 - skip, ' ', indent);
    out_.Wrote(to + 2 - skip + indent);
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
        // The line end and the indent as the next member's would be, without
        // the separator.
        const uint64_t bit = uint64_t(1) << depth_;
        const uint64_t had = filled_ & bit;
        filled_ &= ~bit;
        NextLine();
        filled_ = (filled_ & ~bit) | had;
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
    const char* from = bytes.data();
    const char* const end = from + bytes.size();
    while (from < end) {
        // Eight bytes at a time while none of them needs more than a copy.
        if (end - from >= 8) {
            uint64_t word;
            std::memcpy(&word, from, 8);
            if (!NeedsEscape(word)) {
                std::memcpy(to, &word, 8);
                to += 8;
                from += 8;
                continue;
            }
        }
        const char c = *from++;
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
