# Formats a manual page and fails on any warning: a misspelt macro, an unknown
# escape or character, a character the terminal cannot show. man formats it as
# a reader's man would; without man, groff with the same macros.
# Variables: PAGE, and MAN or GROFF (empty when missing).
if(MAN)
  set(format "${MAN}" --warnings -l "${PAGE}")
else()
  set(format "${GROFF}" -k -Tutf8 -man -ww -z "${PAGE}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 MANWIDTH=80 ${format}
  RESULT_VARIABLE formatted OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(NOT formatted EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE} (${formatted}):\n${warnings}")
endif()
if(MAN AND NOT text MATCHES "\nNAME\n")
  message(FATAL_ERROR "${PAGE} formats without a NAME section:\n${text}")
endif()
