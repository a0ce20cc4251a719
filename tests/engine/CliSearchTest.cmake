# Runs `corvela search` over a small tree and checks its lines, exit codes and messages.
# Usage: cmake -DCORVELA=<path to corvela> -DWORK=<scratch folder> -P CliSearchTest.cmake
if(NOT CORVELA OR NOT WORK)
  message(FATAL_ERROR "CORVELA and WORK must be set")
endif()

set(t "${WORK}/tree")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${t}/sub" "${t}/.hid")
file(WRITE "${t}/b.txt" "xx needle")
file(WRITE "${t}/a.log" "NEEDLE")
file(WRITE "${t}/empty.txt" "")
file(WRITE "${t}/sub/c.txt" "needle")
file(WRITE "${t}/.hid/d.txt" "needle")
file(WRITE "${t}/x.lnk" "needle")
execute_process(COMMAND mkfifo "${t}/pipe")

set(EXPECT_PREFIX search)
include(${CMAKE_CURRENT_LIST_DIR}/../CliExpect.cmake)

set(folded "${t}/a.log=0\n${t}/b.txt=3\n${t}/sub/c.txt=0\n")
expect(folded 0 "${folded}" "" -e needle "${t}")
foreach(n 1 2 5)
  expect(threads-${n} 0 "${folded}" "" --threads ${n} -e needle "${t}")
endforeach()
expect(exact 0 "${t}/b.txt=3\n${t}/sub/c.txt=0\n" "" --options --case -e needle "${t}")
expect(hidden 0 "${t}/a.log=0\n${t}/b.txt=3\n${t}/.hid/d.txt=0\n${t}/sub/c.txt=0\n" ""
       --hidden -e needle "${t}")
# The FIFO is listed by name, never opened; the shortcut file is not searched.
expect(list-all 0 "${t}/a.log=0\n${t}/b.txt=0\n${t}/empty.txt=0\n${t}/pipe=0\n${t}/sub/c.txt=0\n"
       "" --options --system --name "p/." "${t}")
expect(names 0 "${t}/a.log=0\n" "" --options --name .txt --exclude-names "${t}")
expect(size 0 "${t}/a.log=0\n${t}/sub/c.txt=0\n" "" --options --size 6 --size-unit B -e needle
       "${t}")
expect(size-least 0 "${t}/b.txt=3\n" "" --options --size 7 --size-unit B --size-mode at-least
       -e needle "${t}")
expect(year-none 1 "" "" --options --year 1999 -e needle "${t}")
expect(year-excluded 0 "${folded}" "" --options --year 1999 --exclude-dates -e needle "${t}")
# Roots are walked in the order given, each in full.
expect(roots-in-order 0 "${t}/sub/c.txt=0\n${t}/b.txt=3\n${t}/sub/c.txt=0\n" ""
       --options --case -e needle
       "${t}/sub" "${t}")
expect(count 0 "5\n" "" --count -e needle "${t}")
expect(count-system 0 "6\n" "" --count --system -e needle "${t}")
expect(nothing 1 "" "" -e absent "${t}")
expect(sjis 0 "${t}/sub/c.txt=0\n" "" -e ",0x6E,0x65,0x65,0x64,0x6C,0x65" "${t}/sub")

expect(missing-root 2 "" "cannot read" -e needle "${t}/none")
expect(file-root 2 "" "is not a folder" -e needle "${t}/b.txt")
expect(no-content 2 "" "検索する内容が入力されていません。" "${t}")
expect(filters-need-options 2 "" "only with --options" --size 5 -e needle "${t}")
expect(bad-size 2 "" "--size" --options --size 2000 -e needle "${t}")
expect(bad-unit 2 "" "--size-unit" --options --size 2 --size-unit TB -e needle "${t}")
expect(bad-date 2 "" "--from" --options --from 2023-02-29 -e needle "${t}")
expect(bad-threads 2 "" "--threads" --threads 0 -e needle "${t}")
expect(drives-and-roots 2 "" "either" --all-drives -e needle "${t}")

# --save writes a history file that the history command reads back.
expect(save 0 "${folded}" "" --save "${WORK}/r.txd" -e needle "${t}")
if(NOT EXISTS "${WORK}/r.txd")
  message(SEND_ERROR "save: no history file written")
else()
  file(READ "${WORK}/r.txd" saved)
  foreach(line "[${t}]" "[${t}/sub]" "b.txt=3")
    string(FIND "${saved}" "${line}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "save: the history file lacks [${line}]:\n${saved}")
    endif()
  endforeach()
endif()
expect(save-fails 2 "*" "" --save "${WORK}/no/such/folder/r.txd" -e needle "${t}")
# A refused save still prints the result and ends with exit 2; what was there stays.
expect(save-to-fifo 2 "${folded}" "通常のファイルではありません" --save "${t}/pipe" -e needle "${t}")
execute_process(COMMAND test -p "${t}/pipe" RESULT_VARIABLE still_fifo)
if(NOT still_fifo EQUAL 0)
  message(SEND_ERROR "save-to-fifo: the FIFO was replaced")
endif()
# Through a link the file it names is written; the link stays.
file(CREATE_LINK "r.txd" "${WORK}/link.txd" SYMBOLIC)
expect(save-through-link 0 "${t}/sub/c.txt=0\n" "" --save "${WORK}/link.txd" -e needle "${t}/sub")
file(READ "${WORK}/r.txd" saved)
string(FIND "${saved}" "[${t}]" at)
if(NOT IS_SYMLINK "${WORK}/link.txd" OR NOT at EQUAL -1)
  message(SEND_ERROR "save-through-link: the link was replaced or its file not written")
endif()

# A text content cannot hold a line break (a history keeps it on one line); byte lists can
# search line-break bytes.
foreach(content "ab\ncd" "ab\rcd")
  expect(line-break 2 "" "\",13,10\"" --save "${WORK}/lb.txd" -e "${content}" "${t}")
endforeach()
expect(line-break-utf16 2 "" "\",13,10\"" --utf16 -e "ab\ncd" "${t}")
if(EXISTS "${WORK}/lb.txd")
  message(SEND_ERROR "line-break: a history file was written")
endif()
file(WRITE "${t}/crlf.txt" "one\r\ntwo")
expect(line-break-bytes 0 "${t}/crlf.txt=3\n" "" -e ",13,10" "${t}")

file(REMOVE_RECURSE "${WORK}")
