// The buffer both forms of the transcript write a step into, and the JSON
// writer that lays a document out as the JSON library's dump with an
// indent of 2 does, byte for byte, without building the document first.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace termsim {

// Characters appended one piece after another into storage that is kept
// and grown, never filled ahead: a step's text is written into it, handed
// to the stream and the buffer cleared for the next.
class OutputBuffer {
  public:
    void Clear() { used_ = 0; }
    std::string_view View() const { return {data_.get(), used_}; }

    // Room for `count` more characters at the end; Wrote says how far
    // they reached.
    char* Room(size_t count) {
        if (count > size_ - used_) Grow(count);
        return data_.get() + used_;
    }
    void Wrote(const char* end) { used_ = size_t(end - data_.get()); }

    void Append(std::string_view text) {
        if (text.empty()) return;
        std::memcpy(Room(text.size()), text.data(), text.size());
        used_ += text.size();
    }
    void Append(char c) {
        *Room(1) = c;
        ++used_;
    }
    void Repeat(size_t count, char c) {
        std::memset(Room(count), c, count);
        used_ += count;
    }
    void Unsigned(uint64_t number);
    void Signed(int64_t number);

  private:
    void Grow(size_t count);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t used_ = 0;
};

// A JSON document's pieces: objects and arrays opened and closed, member
// names and values, each string's bytes taken as Latin-1 (one code point a
// byte, written as UTF-8) and escaped as the library escapes them. Every
// member or element stands on a line of its own, indented by 2 a level,
// and an empty object or array is "{}" or "[]".
class JsonWriter {
  public:
    // `depth`: the level of indent the first value written stands at.
    explicit JsonWriter(OutputBuffer& out, int depth = 0) : out_(out), depth_(depth) {}

    JsonWriter& Open(char bracket);   // '{' or '['
    JsonWriter& Close(char bracket);  // '}' or ']'
    // The next member of the open object, up to its value: a name of the
    // document's own, which needs no escape, or any text.
    template <size_t N>
    JsonWriter& Key(const char (&name)[N]) {
        NextLine();
        char* to = out_.Room(N + 3);
        *to++ = '"';
        std::memcpy(to, name, N - 1);
        to += N - 1;
        std::memcpy(to, "\": ", 3);
        out_.Wrote(to + 3);
        return *this;
    }
    JsonWriter& Key(std::string_view name);
    // The next element of the open array, up to its value.
    JsonWriter& Item();

    JsonWriter& String(std::string_view bytes);
    JsonWriter& Unsigned(uint64_t number) {
        out_.Unsigned(number);
        return *this;
    }
    JsonWriter& Signed(int64_t number) {
        out_.Signed(number);
        return *this;
    }
    JsonWriter& Bool(bool value) {
        out_.Append(value ? std::string_view("true") : std::string_view("false"));
        return *this;
    }
    JsonWriter& Null() {
        out_.Append(std::string_view("null"));
        return *this;
    }

  private:
    // The separator, the line end and the indent, in one piece: up to 16
    // spaces of indent are copied as a whole line's 16, of which the next
    // piece writes over the rest.
    void NextLine() {
        static constexpr char kLine[] = ",\n                ";
        const uint64_t bit = uint64_t(1) << depth_;
        const size_t indent = size_t(2 * depth_);
        const size_t skip = (filled_ & bit) ? 0 : 1;  // no separator before the first
        filled_ |= bit;
        char* to = out_.Room(sizeof kLine + indent);
        if (indent > 16) return LongIndent(to, skip, indent);
        std::memcpy(to, kLine + skip, sizeof kLine - 1);
        out_.Wrote(to + 2 - skip + indent);
    }
    void LongIndent(char* to, size_t skip, size_t indent);

    OutputBuffer& out_;
    int depth_;
    // Per level of the containers open, whether it has a member yet.
    uint64_t filled_ = 0;
};

}  // namespace termsim
