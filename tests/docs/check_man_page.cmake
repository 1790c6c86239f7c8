# Formats a manual page and fails on any warning: a misspelt macro, an unknown
# escape or character, a character the terminal cannot show. man formats it as
# a reader's man would; without man, groff with the same macros. The page's
# first section, its name line, must be there as it reads, and mandb must be
# able to take the page's names and summary from it for whatis and apropos
# (a translated page has to call that section by a name mandb knows).
# Variables: PAGE, and MAN, GROFF, LEXGROG (each empty when missing).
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

file(STRINGS "${PAGE}" sections REGEX "^\\.SH " ENCODING UTF-8)
list(LENGTH sections count)
if(count EQUAL 0)
  message(FATAL_ERROR "${PAGE} has no section")
endif()
list(GET sections 0 heading)
string(REGEX REPLACE "^\\.SH +" "" heading "${heading}")
string(REPLACE "\"" "" heading "${heading}")
if(MAN AND NOT text MATCHES "\n${heading}\n")
  message(FATAL_ERROR "${PAGE} formats without its ${heading} section:\n${text}")
endif()

if(LEXGROG)
  get_filename_component(name "${PAGE}" NAME_WE)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 "${LEXGROG}" "${PAGE}"
    RESULT_VARIABLE parsed OUTPUT_VARIABLE whatis ERROR_VARIABLE errors)
  if(NOT parsed EQUAL 0 OR NOT whatis MATCHES "\"${name} - [^\"\n]+\"")
    message(FATAL_ERROR "mandb cannot read the names of ${PAGE} from its ${heading} section "
      "(${parsed}):\n${whatis}${errors}")
  endif()
endif()
