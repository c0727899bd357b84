// The parts of the studio's messages that do not need the run: bytes as
// JSON strings, the fields of a page's message checked by kind and range,
// the named keys, and file names inside the script's folder.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace termsim {

// Terminal bytes as a JSON string's UTF-8: each byte the character of its
// code (U+0000 to U+00FF).
std::string Latin1ToUtf8(const std::string& bytes);
// The bytes of a JSON string's characters; throws std::invalid_argument for
// a character above U+00FF.
std::string Utf8ToLatin1(const std::string& text);

// A page's message, its fields taken one by one; each getter throws
// std::invalid_argument naming the field when it is missing (and has no
// default), of another kind or out of range. Done() refuses fields that no
// getter took.
class PageMessage {
  public:
    // Throws std::invalid_argument for text that is no JSON object or has
    // no string `type`.
    explicit PageMessage(const std::string& text);
    const std::string& type() const { return type_; }
    uint64_t Number(const char* field, uint64_t low, uint64_t high);
    uint64_t Number(const char* field, uint64_t low, uint64_t high, uint64_t otherwise);
    bool Has(const char* field) const { return json_.contains(field); }
    bool Flag(const char* field);
    bool Flag(const char* field, bool otherwise) { return Has(field) ? Flag(field) : otherwise; }
    // The field's text as it came (UTF-8): a name of the host's, not bytes.
    std::string Text(const char* field);
    // The field's bytes (Latin-1), at most `longest` of them.
    std::string Bytes(const char* field, size_t longest);
    // One of `words`.
    std::string Word(const char* field, std::initializer_list<const char*> words);
    void Done() const;

  private:
    const nlohmann::json& Field(const char* field);
    nlohmann::json json_;
    std::string type_;
    std::set<std::string> taken_{"type"};
};

// The hello's "keys": each named key with its key word, the interactive
// terminal's PC key and the page's KeyboardEvent.key.
nlohmann::json NamedKeysJson();

// The key word that types one character from the page, given as its byte
// (Latin-1, as PageMessage::Bytes gives it); throws std::invalid_argument
// for anything but one printable character.
uint16_t PageCharacterKey(const std::string& byte);

// The path of a plain file name inside the folder (a real path); throws
// std::invalid_argument when the name is empty, holds '/' or NUL, starts
// with '.', is longer than 255 bytes, or its file is a link that leads out
// of the folder or is no plain file (a FIFO, a directory), or, with
// mustExist, is not there.
std::string FileInFolder(const std::string& folder, const std::string& name, bool mustExist);

}  // namespace termsim
