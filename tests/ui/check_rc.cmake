# Compiles the program's resource script with the MinGW resource compiler,
# reads the result back and checks its version record: the numbers and the
# texts both say the project's VERSION (its four numbers, and as "N.N.N.N").
# Variables: WINDRES, PREPROCESSOR, RC_FILE, ICON_DIR, WORK_DIR, VERSION.
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(
  COMMAND "${WINDRES}" "--preprocessor=${PREPROCESSOR}" --preprocessor-arg=-E
    --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
    "--include-dir=${ICON_DIR}" -i "${RC_FILE}" -O res -o "${WORK_DIR}/zhuvi.res"
  RESULT_VARIABLE compiled ERROR_VARIABLE errors)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "windres failed on ${RC_FILE}:\n${errors}")
endif()
execute_process(
  COMMAND "${WINDRES}" -i "${WORK_DIR}/zhuvi.res" -O rc
  RESULT_VARIABLE decompiled OUTPUT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT decompiled EQUAL 0)
  message(FATAL_ERROR "windres cannot read back its output:\n${errors}")
endif()

if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION is not four numbers: \"${VERSION}\"")
endif()
string(REPLACE "." ", " numbers "${VERSION}")
string(REGEX REPLACE "^.*(VERSIONINFO.*)$" "\\1" version "${rc}")
set(expected
  "FILEVERSION ${numbers}\n"
  "PRODUCTVERSION ${numbers}\n"
  "FILEFLAGS 0x2\n"       # pre-release
  "FILETYPE 0x1\n"        # application
  "BLOCK \"041904E3\""    # Russian, Windows-1251
  "VALUE \"FileVersion\", \"${VERSION}\""
  "VALUE \"ProductVersion\", \"${VERSION}\""
  "VALUE \"Translation\", 0x419, 1251")
foreach(name CompanyName FileDescription InternalName LegalCopyright LegalTrademarks
             OriginalFilename ProductName Comments)
  list(APPEND expected "VALUE \"${name}\", \"\"")
endforeach()
foreach(text IN LISTS expected)
  string(FIND "${version}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the version record lacks: ${text}\n${version}")
  endif()
endforeach()

# The icon group with the main icon's five images.
string(REGEX MATCHALL "RT_ICON \\*/" images "${rc}")
list(LENGTH images imageCount)
string(FIND "${rc}" "RT_GROUP_ICON" group)
if(NOT imageCount EQUAL 5 OR group LESS 0)
  message(FATAL_ERROR "expected one icon of five images, found ${imageCount} images")
endif()
message(STATUS "zhuvi.rc: version record and icon as expected")
