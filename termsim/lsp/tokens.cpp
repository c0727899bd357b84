// The fields of each record shown in place: semantic tokens that mark each
// field by its kind, and inlay hints that name the fixed fields. Both take
// the columns explain reads each field at.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "check/explain.h"
#include "check/record_rules.h"
#include "lang/layout.h"
#include "lsp/features.h"
#include "lsp/script_facts.h"

namespace termsim::lsp {
namespace {

// The values are indexes into the list TokenTypes returns and go out as the fourth number of a
// token, so a kind added, removed or moved here must change there in the same place.
enum TokenType { kLength, kCommand, kDigits, kOption, kKeyword, kVariable, kTimeout, kText };

// A stretch of a record: first is a zero-based column, width a count of the record's bytes. The
// client's units come in later, in SemanticTokens.
struct Token {
    int first;
    int width;
    TokenType type;
};

// How a number field is shown: a variable, a time-out, other digits.
TokenType NumberType(const FieldLayout& field) {
    // The name is asked before the meaning, so a field named timeout stays kTimeout even if its
    // meaning begins with "variable".
    if (std::string_view(field.name) == "timeout") return kTimeout;
    if (std::string_view(field.meaning).rfind("variable", 0) == 0) return kVariable;
    return kDigits;
}

// Takes the fields ExplainFields finds, turns them into tokens by kind, then sorts them and drops
// overlaps. The result may be empty.
std::vector<Token> TokensOf(const std::string& record) {
    std::vector<Token> tokens;
    int size = int(record.size());
    // A line without its length digits is no record to mark.
    if (size < 2 || !std::isdigit(static_cast<unsigned char>(record[0])) ||
        !std::isdigit(static_cast<unsigned char>(record[1])))
        return tokens;
    // last is inclusive and is cut to the record's end. In a record of 10 characters a field at 8
    // to 12 becomes first 8, width 2; a field starting at 12 gets last 9, which is before its
    // start, and leaves no token.
    auto add = [&](int first, int last, TokenType type) {
        last = std::min(last, size - 1);
        if (first >= 0 && last >= first) tokens.push_back({first, last - first + 1, type});
    };
    for (const ExplainedField& at : ExplainFields(record).fields) {
        if (at.first < 0) continue;
        const FieldLayout& field = *at.field;
        // The length and name fields are recognised by the address of their layout object, not by
        // its text, so this works only while explain hands out pointers to those same objects.
        if (&field == &kLengthField) {
            add(at.first, at.last, kLength);
            continue;
        }
        if (&field == &kNameField) {
            // The token spans the length of the name in the command's layout, not the field's own
            // last column. A record whose command is not found gets no name token.
            if (const CommandLayout* command = CommandOfRecord(record))
                add(at.first, at.first + int(std::strlen(command->name)) - 1, kCommand);
            continue;
        }
        switch (field.kind) {
            case FieldKind::Digits:
            case FieldKind::Signed:
                add(at.first, at.last, NumberType(field));
                break;
            case FieldKind::Letter:
            case FieldKind::Word:
                add(at.first, at.last, kOption);
                break;
            case FieldKind::Trailing:
                add(at.first, at.last, kText);
                break;
            case FieldKind::Keyword:
                if (at.value < 0) {
                    add(at.first, at.last, kKeyword);
                } else {
                    // value is the column where the keyword's value starts, and the character
                    // before it stays unmarked. With first 10, value 14 and last 16 the keyword
                    // covers 10 to 12 and the value 14 to 16.
                    add(at.first, at.value - 2, kKeyword);
                    add(at.value, at.last, NumberType(field));
                }
                break;
        }
    }
    // In the record's order, none over another.
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const Token& a, const Token& b) { return a.first < b.first; });
    std::vector<Token> apart;
    // Of two overlapping tokens the one that starts first stays; with equal starts the stable sort
    // leaves explain's order to decide. After a token at 4 of width 6, one at 8 is dropped and one
    // at 10 is kept.
    for (const Token& token : tokens)
        if (apart.empty() || token.first >= apart.back().first + apart.back().width)
            apart.push_back(token);
    return apart;
}

}  // namespace

const std::vector<std::string>& TokenTypes() {
    static const std::vector<std::string> types = {"length",  "command",  "digits",  "option",
                                                   "keyword", "variable", "timeout", "text"};
    return types;
}

json SemanticTokens(const Document& document, int first, int last, Encoding encoding) {
    json data = json::array();
    if (document.kind() != FileKind::Script) return {{"data", data}};
    int previousLine = 0;
    int previousStart = 0;
    for (int line = std::max(first, 0); line <= std::min(last, document.LineCount() - 1); ++line) {
        std::string_view text = document.Line(line);
        if (!IsRecordLine(text)) continue;
        std::optional<std::string> record = RecordOfLine(text);
        if (!record) continue;
        for (const Token& token : TokensOf(*record)) {
            // Both ends are converted on their own, so that the length sent is the difference in
            // the client's encoding and not the width in bytes.
            int start = CharacterOf(text, token.first, encoding);
            int end = CharacterOf(text, token.first + token.width, encoding);
            data.push_back(line - previousLine);
            data.push_back(line == previousLine ? start - previousStart : start);
            data.push_back(end - start);
            data.push_back(int(token.type));
            data.push_back(0);
            previousLine = line;
            previousStart = start;
        }
    }
    return {{"data", std::move(data)}};
}

json InlayHints(const Document& document, int first, int last, Encoding encoding) {
    json hints = json::array();
    if (document.kind() != FileKind::Script) return hints;
    for (int line = std::max(first, 0); line <= std::min(last, document.LineCount() - 1); ++line) {
        std::string_view text = document.Line(line);
        if (!IsRecordLine(text)) continue;
        std::optional<std::string> record = RecordOfLine(text);
        if (!record) continue;
        ExplainedRecord explained = ExplainFields(*record);
        // Hints name fields known by their position, so a record without a known command, or with
        // a keyword command, gets none.
        if (explained.command == nullptr || IsKeywordCommand(*explained.command)) continue;
        for (const ExplainedField& at : explained.fields) {
            const FieldLayout& field = *at.field;
            // A field explain gives no column, or one that starts at or past the line's end, has
            // no character to put a hint before.
            if (&field == &kLengthField || &field == &kNameField || at.first < 0 ||
                at.first >= int(text.size()))
                continue;
            hints.push_back({{"position", document.Position(line, at.first, encoding)},
                             {"label", std::string(field.name) + ":"},
                             {"kind", 2},
                             {"tooltip", at.says},
                             {"paddingRight", false}});
        }
    }
    return hints;
}

}  // namespace termsim::lsp
