// The base protocol of a language server: each message a header of
// "Name: value" lines (Content-Length among them), an empty line, then
// that many bytes of JSON.
#pragma once

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>

namespace termsim::lsp {

// A header the server cannot frame a message by: the stream is lost.
class FramingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The most a message's body may hold: a script of the largest size termsim
// reads, escaped as JSON, fits with room.
constexpr size_t kLargestMessage = size_t(96) << 20;

// Splits the bytes read from a stream into the bodies of its messages.
class MessageReader {
  public:
    // Adds bytes as they were read.
    void Add(const char* bytes, size_t count);
    // Moves the bodies of the messages complete so far to `bodies`. Throws
    // FramingError for a header without Content-Length, a length that is
    // no number or larger than kLargestMessage, or a header line that is
    // too long to be one.
    void Take(std::deque<std::string>& bodies);
    // Whether bytes of a message not yet whole are held.
    bool Partial() const { return !buffer_.empty(); }

  private:
    std::string buffer_;
    size_t scanned_ = 0;  // bytes of buffer_ already searched for the header's end
};

// The message as the stream carries it: its header and the body.
std::string Framed(const std::string& body);

}  // namespace termsim::lsp
