# Writes the Debian copyright file (machine-readable format 1.0) from the
# tree's LICENSE: the holder from its "Copyright (c)" line, and the licence
# text that follows that line, whole.
#   cmake -DLICENSE=FILE -DOUTPUT=FILE -P copyright.cmake
file(READ "${LICENSE}" licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "${LICENSE}: no \"Copyright (c)\" line followed by the licence text")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
# Each line of the terms indented by one blank, an empty one written " .".
string(REPLACE "\n" "\n " terms " ${terms}")
string(REPLACE "\n \n" "\n .\n" terms "${terms}")
file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: termcmd

Files: *
Copyright: ${holder}
License: Expat
${terms}
")
