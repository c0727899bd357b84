# Writes OUTPUT, a C++ source that holds the table of directives of the
# manual (DIRECTIVES, docs/manual.md) and the table of events of the file
# formats (EVENTS, docs/file-formats.md) as they stand there, so that the
# server's hover and completion tell what the documents tell.
function(table_after file heading out)
  file(READ ${file} text)
  string(FIND "${text}" "${heading}" start)
  if(start LESS 0)
    message(FATAL_ERROR "${file} has no table headed ${heading}")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n\n" end)
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

table_after(${DIRECTIVES} "| Directive | Meaning |" directives)
table_after(${EVENTS} "| Event | Meaning |" events)
file(WRITE ${OUTPUT} "// Written by embed_help.cmake from the manual and the file formats.
#include \"lsp/help.h\"

namespace termsim::lsp {

const char* const kDirectiveTable = R\"termsim_help(${directives})termsim_help\";
const char* const kEventTable = R\"termsim_help(${events})termsim_help\";

}  // namespace termsim::lsp
")
