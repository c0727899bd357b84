// What the server answers for a document: each feature a function of the
// document as it stands (and the protocol's parameters), its result as the
// protocol's JSON. Every answer about a record comes from the check, explain,
// fmt and the layout table.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "check/diagnostics.h"
#include "lsp/document.h"

namespace termsim::lsp {

// A request that cannot be answered: the error the response carries.
class RequestError : public std::runtime_error {
  public:
    RequestError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// JSON-RPC's and the protocol's error codes.
enum ErrorCode {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kInternalError = -32603,
    kServerNotInitialized = -32002,
    kRequestFailed = -32803,
    kRequestCancelled = -32800,
};

/// Diagnostics (findings.cpp) ///

// The findings of an events file: the loader's error at its line, if any.
FileDiagnostics EventsFindings(const std::string& text, const std::string& file);

// Findings as the protocol's diagnostics of the document at uri; lines
// are those the findings point into.
json DiagnosticsJson(const FileDiagnostics& findings, const std::string& uri, Encoding encoding);

/// Hover (hover.cpp) ///

// What stands at the position: a record's field as the module reads it,
// an @record's field or command, a directive, a label, an event; null
// where there is nothing to tell.
json Hover(const Document& document, const json& position, Encoding encoding);

/// Completion (completion.cpp) ///

json Completion(const Document& document, const json& position, Encoding encoding);

/// Labels and the outline (navigation.cpp) ///

json Definition(const Document& document, const json& position, Encoding encoding);
json References(const Document& document, const json& position, bool declaration,
                Encoding encoding);
json PrepareRename(const Document& document, const json& position, Encoding encoding);
// Throws RequestError for a name that is no label name or is taken.
json Rename(const Document& document, const json& position, const std::string& name,
            Encoding encoding);
json DocumentSymbols(const Document& document, Encoding encoding);

/// The fields shown in place (tokens.cpp) ///

// The semantic token types, in the legend's order.
const std::vector<std::string>& TokenTypes();
// The tokens of lines first to last (from 0, both included).
json SemanticTokens(const Document& document, int first, int last, Encoding encoding);
json InlayHints(const Document& document, int first, int last, Encoding encoding);

/// Edits (edits.cpp) ///

// fmt's changes as edits, those of lines first to last; throws
// RequestError where fmt refuses the script.
json Formatting(const Document& document, int first, int last, Encoding encoding);
// The fixes of the findings at lines first to last, "fix all", and the
// rewrites of a record to @record and back, as far as `only` (the kinds
// asked for; empty: all) takes them.
json CodeActions(const Document& document, int first, int last,
                 const std::vector<std::string>& only, Encoding encoding);

}  // namespace termsim::lsp
