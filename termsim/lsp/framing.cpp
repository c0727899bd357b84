/*
 * Cuts a byte stream into message bodies by their Content-Length headers, and writes that header
 * for messages going out. Bytes are appended with Add in pieces of any size, and Take then moves
 * out each body that is complete, leaving the rest buffered for the next call. Both work on one
 * buffer, along with a mark of how far it has been searched for a header's end. A header that
 * cannot be understood throws, since without a length there is no telling where the next message
 * starts.
 */
#include "lsp/framing.h"

#include <cctype>
#include <string_view>

namespace termsim::lsp {
namespace {

constexpr size_t kLongestHeader = 4096;
constexpr std::string_view kEnd = "\r\n\r\n";

// Header names match in any case, so "content-length" is found too. The casts are needed because
// tolower is undefined for negative char values.
bool SameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The Content-Length of a header (its lines without the empty one).
size_t ContentLength(std::string_view header) {
    bool found = false;
    size_t length = 0;
    while (!header.empty()) {
        size_t end = header.find("\r\n");
        std::string_view line = header.substr(0, end);
        // The last line has no line break after it, as the caller cut the header off before its
        // end mark; it then takes all that is left.
        header.remove_prefix(end == std::string_view::npos ? header.size() : end + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            throw FramingError("a header line without a colon: the stream cannot be read on");
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (!SameFolded(name, "Content-Length")) continue;
        // Digits alone rule out signs and inner spaces, and at most 12 of them keep stoull from
        // overflowing.
        if (value.empty() || value.size() > 12 ||
            value.find_first_not_of("0123456789") != std::string_view::npos)
            throw FramingError("Content-Length is no number: the stream cannot be read on");
        length = std::stoull(std::string(value));
        found = true;
    }
    if (!found)
        throw FramingError("a message without Content-Length: the stream cannot be read on");
    // Checked as soon as the header is read, so that the reader never waits for, and buffers, a
    // body this large.
    if (length > kLargestMessage)
        throw FramingError("a message of " + std::to_string(length) + " bytes, more than the " +
                           std::to_string(kLargestMessage) + " a message may hold");
    return length;
}

}  // namespace

void MessageReader::Add(const char* bytes, size_t count) {
    buffer_.append(bytes, count);
}

// Bodies found before a bad header are already in `bodies` when the error is thrown.
void MessageReader::Take(std::deque<std::string>& bodies) {
    for (;;) {
        // The end mark may be split between two reads, so the search steps back three bytes: with
        // 10 bytes searched it starts at 7.
        size_t from = scanned_ >= kEnd.size() ? scanned_ - kEnd.size() + 1 : 0;
        size_t end = buffer_.find(kEnd, from);
        if (end == std::string::npos) {
            if (buffer_.size() > kLongestHeader)
                throw FramingError("a header longer than " + std::to_string(kLongestHeader) +
                                   " bytes: the stream cannot be read on");
            scanned_ = buffer_.size();
            return;
        }
        size_t length = ContentLength(std::string_view(buffer_).substr(0, end));
        size_t start = end + kEnd.size();
        // For "Content-Length: 2", end is 17 and start 21, so the body is whole once 23 bytes are
        // held. Until then nothing is removed, and the header is read again on the next call.
        if (buffer_.size() - start < length) {
            scanned_ = end;  // found again at once when the rest has come
            return;
        }
        bodies.push_back(buffer_.substr(start, length));
        // What follows the body belongs to the next message, whose search must begin at 0 again.
        buffer_.erase(0, start + length);
        scanned_ = 0;
    }
}

// The length counts the bytes of the body, not its characters.
std::string Framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace termsim::lsp
