// A document the editor has open: its text as the editor holds it, its
// version, and positions as the protocol counts them (lines from 0,
// characters in UTF-16 code units or, when both sides agree, bytes).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace termsim::lsp {

using json = nlohmann::json;

enum class Encoding { Utf16, Utf8 };

// A line's byte column as a character of the encoding; a column past the
// line's end counts on past it, one a byte.
int CharacterOf(std::string_view line, int byteColumn, Encoding encoding);
// The byte column of a character of the encoding, at most the line's end.
int ByteColumnOf(std::string_view line, int character, Encoding encoding);

// What kind of file a document is.
enum class FileKind { Script, Events };

// The file a URI names ("file:///a%20b.tsim" is "/a b.tsim"); a URI of
// another scheme stands as it is.
std::string PathOfUri(const std::string& uri);

class Document {
  public:
    Document(std::string uri, FileKind kind, int version, std::string text);

    const std::string& uri() const { return uri_; }
    const std::string& path() const { return path_; }
    FileKind kind() const { return kind_; }
    int version() const { return version_; }
    const std::string& text() const { return text_; }

    // Lines as the check numbers them: split at "\n", a "\r" before it
    // left out. Their count is one more than the text's "\n"s.
    int LineCount() const { return int(starts_.size()); }
    std::string_view Line(int index) const;  // empty past the last

    // A protocol position {line, character} and a line's byte column.
    json Position(int line, int byteColumn, Encoding encoding) const;
    // A range on one line, from byte column `first` for `width` bytes.
    json Range(int line, int first, int width, Encoding encoding) const;
    // The byte column of a protocol position on its line (line from 0).
    int ByteColumn(const json& position, Encoding encoding) const;

    // Applies textDocument/didChange's contentChanges: a change with a
    // range replaces it, one without replaces the whole text.
    void Change(int version, const json& changes, Encoding encoding);

  private:
    size_t Offset(const json& position, Encoding encoding) const;
    void Index();

    std::string uri_;
    std::string path_;
    FileKind kind_;
    int version_;
    std::string text_;
    std::vector<size_t> starts_;
};

}  // namespace termsim::lsp
