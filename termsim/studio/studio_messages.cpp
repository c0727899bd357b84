/*
 * Checks and converts what crosses between a page and the run. Incoming text becomes a
 * PageMessage, whose value getters go through Field(), which marks the field as taken; Done()
 * refuses what is left unmarked, so it belongs after the last getter. Terminal bytes travel as
 * Latin-1 characters in UTF-8, and file names are held to one folder. Input that does not fit is
 * refused with std::invalid_argument.
 */
#include "studio/studio_messages.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "interactive/interactive_keys.h"
#include "lang/keys.h"

namespace termsim {
namespace {

using nlohmann::json;

// The page's KeyboardEvent.key value for each named key.
struct BrowserKey {
    uint16_t keyWord;
    const char* key;
};

// A named key without an entry here gets no "browser" member in NamedKeysJson().
constexpr BrowserKey kBrowserKeys[] = {
    {HOST_KEY_ENTER, "Enter"},
    {HOST_KEY_CANCEL, "Escape"},
    {HOST_KEY_F1, "F1"},
    {HOST_KEY_F2, "F2"},
    {HOST_KEY_F3, "F3"},
    {HOST_KEY_LEFT, "ArrowLeft"},
    {HOST_KEY_RIGHT, "ArrowRight"},
    {HOST_KEY_BACKSPACE, "Backspace"},
    {HOST_KEY_SPACE, " "},
};

std::string Refusal(const char* field, const std::string& what) {
    return std::string(field) + " " + what;
}

}  // namespace

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += char(c);
        } else {
            // Two bytes are enough up to 0xFF: 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::string Utf8ToLatin1(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bytes += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            // Only the lead bytes 0xC2 and 0xC3 encode U+0080 to U+00FF. The pair 0xC3 0xA9 gives
            // (3 << 6) | 0x29 = 0xE9, and ++i consumes the second byte.
            bytes += char(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            // The parser has checked the UTF-8: anything else is a
            // character above U+00FF.
            throw std::invalid_argument("a character above U+00FF is no terminal byte");
        }
    }
    return bytes;
}

PageMessage::PageMessage(const std::string& text) {
    // With exceptions turned off, bad syntax gives a discarded value, so the caller gets
    // std::invalid_argument and not the library's own exception type.
    json_ = json::parse(text, nullptr, false);
    if (json_.is_discarded() || !json_.is_object())
        throw std::invalid_argument("the message is no JSON object");
    auto type = json_.find("type");
    if (type == json_.end() || !type->is_string())
        throw std::invalid_argument("the message has no type");
    type_ = type->get<std::string>();
}

// The reference points into json_, so it is good only as long as the message lives. The field
// counts as taken even when the getter then refuses its kind or range.
const json& PageMessage::Field(const char* field) {
    auto found = json_.find(field);
    if (found == json_.end()) throw std::invalid_argument(Refusal(field, "is missing"));
    taken_.insert(field);
    return *found;
}

uint64_t PageMessage::Number(const char* field, uint64_t low, uint64_t high) {
    const json& value = Field(field);
    // A negative number is stored as signed and fails here. So does 3.0, which the parser stores
    // as a floating-point number.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0))
        throw std::invalid_argument(Refusal(field, "must be a whole number"));
    uint64_t number = value.get<uint64_t>();
    if (number < low || number > high)
        throw std::invalid_argument(
            Refusal(field, "must be " + std::to_string(low) + " to " + std::to_string(high)));
    return number;
}

// The default stands in only for a missing field and is not checked against the range; a field
// that is present but wrong still throws.
uint64_t PageMessage::Number(const char* field, uint64_t low, uint64_t high, uint64_t otherwise) {
    return Has(field) ? Number(field, low, high) : otherwise;
}

bool PageMessage::Flag(const char* field) {
    const json& value = Field(field);
    if (!value.is_boolean()) throw std::invalid_argument(Refusal(field, "must be true or false"));
    return value.get<bool>();
}

std::string PageMessage::Text(const char* field) {
    const json& value = Field(field);
    if (!value.is_string()) throw std::invalid_argument(Refusal(field, "must be a string"));
    return value.get<std::string>();
}

std::string PageMessage::Bytes(const char* field, size_t longest) {
    // The limit counts bytes after conversion: U+00E9 counts as one, though it takes two in UTF-8.
    std::string bytes = Utf8ToLatin1(Text(field));
    if (bytes.size() > longest)
        throw std::invalid_argument(
            Refusal(field, "holds more than " + std::to_string(longest) + " bytes"));
    return bytes;
}

std::string PageMessage::Word(const char* field, std::initializer_list<const char*> words) {
    std::string word = Text(field);
    std::string known;
    for (const char* candidate : words) {
        if (word == candidate) return word;
        known += (known.empty() ? "" : ", ") + std::string(candidate);
    }
    throw std::invalid_argument(Refusal(field, "must be one of " + known));
}

void PageMessage::Done() const {
    for (const auto& [name, value] : json_.items())
        if (!taken_.count(name))
            throw std::invalid_argument("a " + type_ + " message has no field " + name);
}

json NamedKeysJson() {
    size_t count = 0;
    const InteractiveKey* pcKeys = InteractiveKeys(count);
    json keys = json::array();
    for (const NamedKey& named : kNamedKeys) {
        json key = {{"name", named.name}, {"word", named.keyWord}};
        // The loop runs on after a match, so if several PC keys give the same key word, the last
        // one stays. Without a match there is no "pc" member.
        for (size_t i = 0; i < count; ++i)
            if (pcKeys[i].action == KeyAction::TerminalKey && pcKeys[i].keyWord == named.keyWord)
                key["pc"] = pcKeys[i].pcKey;
        for (const BrowserKey& browser : kBrowserKeys)
            if (browser.keyWord == named.keyWord) key["browser"] = browser.key;
        keys.push_back(std::move(key));
    }
    return keys;
}

uint16_t PageCharacterKey(const std::string& byte) {
    auto c = byte.size() == 1 ? static_cast<unsigned char>(byte[0]) : 0;
    // Refuses the control ranges 0x00 to 0x1F and 0x7F to 0x9F; 0x20 to 0x7E and 0xA0 to 0xFF
    // pass.
    if (byte.size() != 1 || c < 0x20 || (c >= 0x7F && c < 0xA0))
        throw std::invalid_argument("char must be one printable character");
    return CharacterKey(c);
}

// The folder has to be a real path already, since it is compared as text with what realpath gives.
// The path returned is the unresolved one, so a link to another file in the same folder keeps its
// own name.
std::string FileInFolder(const std::string& folder, const std::string& name, bool mustExist) {
    // A NUL would end the path early: the file touched would be another.
    if (name.empty() || name.find_first_of(std::string("/\0", 2)) != std::string::npos ||
        name[0] == '.' || name.size() > 255)
        throw std::invalid_argument(
            "a file name here is a plain name in the script's folder: not empty, no '/' or NUL, "
            "not starting with '.', at most 255 bytes");
    std::string path = folder + "/" + name;
    struct stat link {};
    // lstat does not follow links, so a link to nothing counts as present and goes on to the
    // realpath check, where it is refused and not taken for a new file.
    if (lstat(path.c_str(), &link) != 0) {
        if (mustExist) throw std::invalid_argument(name + " is not in the script's folder");
        return path;
    }
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        // A link to nothing: a save would write where it leads.
        throw std::invalid_argument(name + " is a link that leads nowhere");
    }
    std::string real = resolved;
    size_t slash = real.rfind('/');
    // For "/notes" the slash is at 0 and the part before it would be empty, so the root is named
    // outright. The parent must equal the folder exactly, which also refuses a link into a
    // subfolder.
    std::string parent = slash == 0 ? "/" : real.substr(0, slash);
    if (parent != folder) throw std::invalid_argument(name + " leads out of the script's folder");
    // Only a plain file is read or replaced: opening a FIFO would hold the
    // runner's thread until something writes to it, a device would be read.
    struct stat file {};
    if (stat(resolved, &file) != 0 || !S_ISREG(file.st_mode))
        throw std::invalid_argument(name + " is no plain file");
    return path;
}

}  // namespace termsim
