# Writes the user's guide, Windows-1251 with CR LF line breaks, as UTF-8 with
# LF line breaks. A byte that Windows-1251 lacks stops the build rather than
# reaching the copy garbled.
# Variables: ICONV, INPUT, OUTPUT.
execute_process(COMMAND "${ICONV}" -f WINDOWS-1251 -t UTF-8 "${INPUT}"
  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE converted)
if(NOT converted EQUAL 0)
  message(FATAL_ERROR "iconv could not convert ${INPUT} from Windows-1251:\n${errors}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
