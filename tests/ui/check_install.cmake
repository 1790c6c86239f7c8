# Installs the build into a scratch prefix and checks what the window needs
# there; then runs the installed launcher (with a stand-in program) to see that
# it creates the data directory and starts the program inside it.
# Variables: BUILD_DIR, WORK_DIR, BINDIR, DATADIR, DOCDIR, MANDIR, GUIDES (the
# directory of the guides' sources), SCREENSHOT; MAN, DESKTOP_FILE_VALIDATE and
# APPSTREAMCLI when they are found.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${errors}")
endif()

set(expected
  "${BINDIR}/zhuvi"
  "${DATADIR}/locale/ru/LC_MESSAGES/zhuvi.mo"
  "${DATADIR}/locale/uk/LC_MESSAGES/zhuvi.mo"
  "${BINDIR}/zhuvi-start"
  "${BINDIR}/zhuvi-tool"
  "${DOCDIR}/readme.txt"
  "${DOCDIR}/readme-utf8.txt"
  "${DOCDIR}/readme-uk.txt"
  "${DOCDIR}/readme-uk-utf8.txt"
  "${MANDIR}/man1/zhuvi.1"
  "${MANDIR}/man1/zhuvi-start.1"
  "${MANDIR}/man1/zhuvi-tool.1"
  "${MANDIR}/ru/man1/zhuvi.1"
  "${MANDIR}/ru/man1/zhuvi-start.1"
  "${MANDIR}/uk/man1/zhuvi.1"
  "${MANDIR}/uk/man1/zhuvi-start.1"
  "${DATADIR}/applications/zhuvi.desktop"
  "${DATADIR}/metainfo/org.example.zhuvi.metainfo.xml")
foreach(size 16 32 48 64 128 256)
  list(APPEND expected "${DATADIR}/icons/hicolor/${size}x${size}/apps/zhuvi.png")
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS "${prefix}/${DATADIR}/applications/zhuvi.desktop" exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=zhuvi-start")
  message(FATAL_ERROR "the desktop entry should start the launcher, has: ${exec}")
endif()
if(DESKTOP_FILE_VALIDATE)
  execute_process(
    COMMAND "${DESKTOP_FILE_VALIDATE}" "${prefix}/${DATADIR}/applications/zhuvi.desktop"
    RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT valid EQUAL 0 OR said MATCHES "warning:")
    message(FATAL_ERROR "desktop-file-validate refuses the installed desktop entry:\n${said}")
  endif()
endif()

# The metainfo, as installed, names a desktop entry and icon that are there
# (validate-tree looks them up in the tree); offline, as the addresses it names
# are the software centres' to fetch.
if(APPSTREAMCLI)
  execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net --pedantic --no-color "${prefix}"
    RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT valid EQUAL 0 OR said MATCHES "(^|\n) *[EWIP]: ")
    message(FATAL_ERROR "appstreamcli refuses the installed metainfo:\n${said}")
  endif()
endif()
# Its screenshot's size is that of the picture it stands for: a PNG's width and
# height are the two big-endian words at byte 16.
file(READ "${SCREENSHOT}" size OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING "${size}" 0 8 width)
string(SUBSTRING "${size}" 8 8 height)
math(EXPR width "0x${width}")
math(EXPR height "0x${height}")
file(READ "${prefix}/${DATADIR}/metainfo/org.example.zhuvi.metainfo.xml" metainfo)
if(NOT metainfo MATCHES "width=\"${width}\" height=\"${height}\">[^<]*/screenshot.png<")
  message(FATAL_ERROR "the metainfo's screenshot is not given as ${width} x ${height}, "
    "the size of ${SCREENSHOT}")
endif()

# Each UTF-8 guide is its Windows-1251 one converted whole: as many lines, no
# CR left, the program's name readable, and not merely a copy.
foreach(guide readme readme-uk)
  file(READ "${GUIDES}/${guide}.txt" original)
  file(READ "${prefix}/${DOCDIR}/${guide}-utf8.txt" converted)
  string(REGEX MATCHALL "\n" originalLines "${original}")
  string(REGEX MATCHALL "\n" convertedLines "${converted}")
  list(LENGTH originalLines originalCount)
  list(LENGTH convertedLines convertedCount)
  string(FIND "${converted}" "\r" cr)
  string(FIND "${converted}" "ЖУВИ" name)
  if(NOT convertedCount EQUAL originalCount OR NOT cr EQUAL -1 OR name EQUAL -1
      OR converted STREQUAL original)
    message(FATAL_ERROR "${guide}-utf8.txt is not ${guide}.txt in UTF-8 with LF line breaks "
      "(${convertedCount} lines of ${originalCount}, CR at ${cr}, ЖУВИ at ${name})")
  endif()
endforeach()

# man finds each program's page by its name in the installed tree, the
# launcher's through its link to the window's, and formats it without a
# warning: in English, and in Russian and Ukrainian for a reader who asks for
# them, where a page of that language is installed; man shows the English one
# where none is.
set(name_heading_en NAME)
set(name_heading_ru ИМЯ)
set(name_heading_uk НАЗВА)
if(MAN)
  foreach(language en ru uk)
    foreach(program zhuvi zhuvi-start zhuvi-tool)
      set(heading "${name_heading_${language}}")
      if(NOT EXISTS "${prefix}/${MANDIR}/${language}/man1/${program}.1")
        set(heading "${name_heading_en}")
      endif()
      execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 MANWIDTH=80 "HOME=${WORK_DIR}"
          "MANPATH=${prefix}/${MANDIR}" "${MAN}" --warnings -L ${language} 1 ${program}
        RESULT_VARIABLE shown OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
      if(NOT shown EQUAL 0 OR NOT warnings STREQUAL ""
          OR NOT page MATCHES "\n${heading}\n[^\n]*${program}[ ,]")
        message(FATAL_ERROR "man -L ${language} ${program} on the installed pages (${shown}), "
          "expected its ${heading} section:\n${warnings}${page}")
      endif()
    endforeach()
  endforeach()
endif()

# The launcher beside a stand-in that tells where it was started.
set(bin "${WORK_DIR}/bin")
file(MAKE_DIRECTORY "${bin}" "${WORK_DIR}/home")
file(COPY "${prefix}/${BINDIR}/zhuvi-start" DESTINATION "${bin}")
file(WRITE "${bin}/zhuvi" "#!/bin/sh\npwd > \"${WORK_DIR}/started-in\"\n")
file(CHMOD "${bin}/zhuvi" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_DATA_HOME "HOME=${WORK_DIR}/home"
    "${bin}/zhuvi-start"
  RESULT_VARIABLE started ERROR_VARIABLE said)
set(data "${WORK_DIR}/home/.local/share/zhuvi")
if(NOT started EQUAL 0 OR NOT IS_DIRECTORY "${data}")
  message(FATAL_ERROR "the launcher did not make ${data} (${started}):\n${said}")
endif()
file(READ "${WORK_DIR}/started-in" startedIn)
string(STRIP "${startedIn}" startedIn)
file(REAL_PATH "${data}" data)
if(NOT startedIn STREQUAL data)
  message(FATAL_ERROR "the program started in ${startedIn}, not in ${data}")
endif()
string(FIND "${said}" "${data}" told)
if(told LESS 0)
  message(FATAL_ERROR "the launcher does not say where the files are:\n${said}")
endif()
# In the user's language, from the installed catalog, where this system can
# make the locale (a private copy: the system's own may not be generated).
find_program(LOCALEDEF localedef)
if(LOCALEDEF AND EXISTS /usr/share/i18n/locales/uk_UA)
  file(COPY "${prefix}/${DATADIR}/locale" DESTINATION "${WORK_DIR}/share")
  file(MAKE_DIRECTORY "${WORK_DIR}/locales")
  execute_process(COMMAND "${LOCALEDEF}" -i uk_UA -f UTF-8 "${WORK_DIR}/locales/uk_UA.UTF-8"
    RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  if(made EQUAL 0)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_DATA_HOME --unset=LANGUAGE
        "HOME=${WORK_DIR}/home" "LOCPATH=${WORK_DIR}/locales" LC_ALL=uk_UA.UTF-8
        "${bin}/zhuvi-start"
      RESULT_VARIABLE started ERROR_VARIABLE said)
    if(NOT said STREQUAL "ЖУВИ: arx.pas і fc.pas містяться в ${data}\n")
      message(FATAL_ERROR "the launcher does not speak the user's language:\n${said}")
    endif()
  endif()
endif()
message(STATUS "install and launcher as expected")
