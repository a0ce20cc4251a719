# The manual page keeps up with the command: every command and every option that
# `corvela --help` and `corvela COMMAND --help` name is described in corvela.1, and the version
# that `corvela --version` prints is the one the page, the metainfo and the package's change log
# name. -DCORVELA=<corvela> -DPACKAGING=<packaging folder> -DAPP_ID=<id> -DVERSION=<version>
include(${CMAKE_CURRENT_LIST_DIR}/../cli/CliExpect.cmake)

file(READ ${PACKAGING}/corvela.1 manual)
# Roff escapes the hyphens of options: "\-\-fold\-width".
string(REPLACE "\\-" "-" manual "${manual}")

expect(version 0 "corvela ${VERSION}\n" "" --version)
string(FIND "${manual}" "Corvela β ${VERSION}" at)
if(at EQUAL -1)
  message(SEND_ERROR "corvela.1 names another version than ${VERSION}")
endif()
file(READ ${PACKAGING}/${APP_ID}.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]+)\"" release "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(SEND_ERROR "the newest release in the metainfo is [${CMAKE_MATCH_1}], not ${VERSION}")
endif()
file(STRINGS ${PACKAGING}/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^corvela \\(${VERSION}\\) ")
  message(SEND_ERROR "the change log's newest entry [${newest}] is not for ${VERSION}")
endif()

expect(usage 0 "*" "" --help)
string(REGEX MATCHALL "\n  [a-z]+ " command_lines "${last_stdout}")
if(NOT command_lines)
  message(SEND_ERROR "no command in [${last_stdout}]")
endif()
foreach(line IN LISTS command_lines)
  string(STRIP "${line}" command)
  string(FIND "${manual}" ".BI \"${command} " at)
  if(at EQUAL -1)
    message(SEND_ERROR "corvela.1 has no entry for the command ${command}")
  endif()
  expect(${command}-help 0 "*" "" ${command} --help)
  # A "[" in a list item would keep CMake from splitting the list there.
  string(REPLACE "[" " " usage "${last_stdout}")
  string(REGEX MATCHALL "[ ,]--[a-z0-9-]+" options "${usage}")
  foreach(option IN LISTS options)
    string(SUBSTRING "${option}" 1 -1 option)
    string(FIND "${manual}" "${option}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "corvela.1 does not name ${option} of corvela ${command}")
    endif()
  endforeach()
endforeach()
