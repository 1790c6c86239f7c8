# Installs the build into a scratch prefix and checks what the window needs
# there; then runs the installed program, straight and through the launcher
# (which passes its arguments on unchanged), on its options.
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
if(NOT exec STREQUAL "Exec=zhuvi")
  message(FATAL_ERROR "the desktop entry should start the program itself, has: ${exec}")
endif()
# The messages are compiled into the programs; nothing reads a catalog at run time.
if(EXISTS "${prefix}/${DATADIR}/locale")
  message(FATAL_ERROR "message catalogs installed under ${DATADIR}/locale, which nothing reads")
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

# The installed program answers --version and --help without a display and
# without making its data directory, and so does the launcher, which starts it.
set(home "${WORK_DIR}/home")
file(MAKE_DIRECTORY "${home}")
foreach(program zhuvi zhuvi-start)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_DATA_HOME --unset=LANGUAGE "HOME=${home}"
      LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen "${prefix}/${BINDIR}/${program}" --version
    RESULT_VARIABLE answered OUTPUT_VARIABLE version ERROR_VARIABLE said)
  if(NOT answered EQUAL 0 OR NOT version MATCHES "^zhuvi [0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "${program} --version (${answered}): ${version}${said}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_DATA_HOME --unset=LANGUAGE "HOME=${home}"
      LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen "${prefix}/${BINDIR}/${program}" --help
    RESULT_VARIABLE answered OUTPUT_VARIABLE help ERROR_VARIABLE said)
  string(FIND "${help}" "${home}/.local/share/zhuvi" told)
  if(NOT answered EQUAL 0 OR told LESS 0 OR NOT help MATCHES "--memory FOLDER")
    message(FATAL_ERROR "${program} --help (${answered}) does not tell its options and the "
      "data directory:\n${help}${said}")
  endif()
endforeach()
file(GLOB made "${home}/*" "${home}/.*")
if(made)
  message(FATAL_ERROR "--version or --help made ${made}")
endif()

# The launcher beside a stand-in that notes its arguments: they arrive as
# they were given, spaces and all.
set(bin "${WORK_DIR}/bin")
file(MAKE_DIRECTORY "${bin}")
file(COPY "${prefix}/${BINDIR}/zhuvi-start" DESTINATION "${bin}")
file(WRITE "${bin}/zhuvi"
  "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"${WORK_DIR}/arguments\"\n")
file(CHMOD "${bin}/zhuvi" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND "${bin}/zhuvi-start" --memory "a b" "" "*"
  WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE started ERROR_VARIABLE said)
file(READ "${WORK_DIR}/arguments" arguments)
if(NOT started EQUAL 0 OR NOT arguments STREQUAL "[--memory][a b][][*]")
  message(FATAL_ERROR "the launcher started zhuvi (${started}) with ${arguments}:\n${said}")
endif()
message(STATUS "install and launcher as expected")
