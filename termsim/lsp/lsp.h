// termsim lsp: the language server on standard input and output.
#pragma once

namespace termsim {

// argv[0] being the subcommand's name; the exit status.
int RunLsp(int argc, const char* const* argv);

}  // namespace termsim
