// The TextMate grammar of scripts for editors (the VS Code extension's
// editors/vscode/syntaxes/tsim.tmLanguage.json), written from the layout
// table: each command's fixed fields at their columns, option by option,
// and the keywords of keyword bodies, with the scopes of the kinds that
// termsim lsp's semantic tokens give them.
#pragma once

#include <string>

namespace termsim {

// The grammar as JSON text, two blanks an indent, ending in a line end.
std::string ScriptGrammar();

}  // namespace termsim
