/*
 * Keeps an open document's text with the byte offset of each line start, and translates between
 * byte columns and the protocol's characters. A position from the editor passes through ByteColumn
 * or Offset to reach the text; a byte column leaves through Position or Range. Those methods rely
 * on the line starts matching the text, so the constructor and Change rebuild the index after
 * setting it. Columns past a line's end are cut on the way in but counted on past it on the way
 * out.
 */
#include "lsp/document.h"

#include <algorithm>

namespace termsim::lsp {
namespace {

// The UTF-16 code units of the character a UTF-8 byte starts: 0 for a
// continuation byte, 2 for a four-byte character; a byte that starts no
// character counts as one, as the editor shows it.
int UnitsOf(unsigned char byte) {
    if (byte < 0x80) return 1;
    if (byte < 0xC0) return 0;
    if (byte >= 0xF0 && byte < 0xF8) return 2;
    return 1;
}

bool Ascii(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int CharacterOf(std::string_view line, int byteColumn, Encoding encoding) {
    if (byteColumn <= 0) return 0;
    size_t column = size_t(byteColumn);
    // Up to the column, ASCII text has one unit a byte, so the column already is the answer.
    if (encoding == Encoding::Utf8 || (column <= line.size() && Ascii(line.substr(0, column))))
        return byteColumn;
    size_t within = std::min(column, line.size());
    int units = 0;
    for (size_t i = 0; i < within; ++i)
        units += UnitsOf(static_cast<unsigned char>(line[i]));
    return units + int(column - within);
}

int ByteColumnOf(std::string_view line, int character, Encoding encoding) {
    if (character <= 0) return 0;
    if (encoding == Encoding::Utf8) return std::min(character, int(line.size()));
    int units = 0;
    size_t at = 0;
    while (at < line.size()) {
        int next = UnitsOf(static_cast<unsigned char>(line[at]));
        // Stops before a character that would pass the target. In a four-byte character, unit 1 is
        // the middle of its pair: 0 + 2 > 1, so the column stays at its first byte and the
        // character is not split.
        if (next > 0 && units + next > character) break;
        units += next;
        ++at;
        if (units == character) {
            // The continuation bytes of the character belong to it.
            while (at < line.size() && UnitsOf(static_cast<unsigned char>(line[at])) == 0)
                ++at;
            break;
        }
    }
    return int(at);
}

std::string PathOfUri(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) return uri;
    std::string path;
    for (size_t i = scheme.size(); i < uri.size(); ++i) {
        // A '%' without two hex digits behind it stands as written; "%20" gives 2 * 16 + 0 = 32, a
        // blank.
        if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 &&
            HexValue(uri[i + 2]) >= 0) {
            path += char(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

Document::Document(std::string uri, FileKind kind, int version, std::string text)
    : uri_(std::move(uri)), kind_(kind), version_(version), text_(std::move(text)) {
    // Reads the member, because the parameter uri has been moved from.
    path_ = PathOfUri(uri_);
    Index();
}

void Document::Index() {
    starts_.assign(1, 0);
    for (size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1))
        starts_.push_back(at + 1);
}

// The view points into the document's own text and must not be kept across a Change.
std::string_view Document::Line(int index) const {
    if (index < 0 || index >= LineCount()) return {};
    size_t start = starts_[size_t(index)];
    size_t end = index + 1 < LineCount() ? starts_[size_t(index) + 1] - 1 : text_.size();
    std::string_view line(text_.data() + start, end - start);
    if (index + 1 < LineCount() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

json Document::Position(int line, int byteColumn, Encoding encoding) const {
    return {{"line", std::max(line, 0)},
            {"character", CharacterOf(Line(line), byteColumn, encoding)}};
}

json Document::Range(int line, int first, int width, Encoding encoding) const {
    return {{"start", Position(line, first, encoding)},
            {"end", Position(line, first + width, encoding)}};
}

int Document::ByteColumn(const json& position, Encoding encoding) const {
    return ByteColumnOf(Line(position.at("line").get<int>()), position.at("character").get<int>(),
                        encoding);
}

size_t Document::Offset(const json& position, Encoding encoding) const {
    int line = position.at("line").get<int>();
    if (line < 0) return 0;
    if (line >= LineCount()) return text_.size();
    return starts_[size_t(line)] + size_t(ByteColumn(position, encoding));
}

// Positions in a change refer to the text the changes before it left, so they are applied in order
// and the index is rebuilt after each one.
void Document::Change(int version, const json& changes, Encoding encoding) {
    for (const json& change : changes) {
        const std::string& text = change.at("text").get_ref<const std::string&>();
        if (!change.contains("range")) {
            text_ = text;
        } else {
            size_t start = Offset(change.at("range").at("start"), encoding);
            // An end before the start is raised to it; otherwise the unsigned difference would
            // wrap and the replace would run to the text's end.
            size_t end = std::max(start, Offset(change.at("range").at("end"), encoding));
            text_.replace(start, end - start, text);
        }
        Index();
    }
    version_ = version;
}

}  // namespace termsim::lsp
