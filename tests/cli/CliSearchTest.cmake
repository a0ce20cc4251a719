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
include(${CMAKE_CURRENT_LIST_DIR}/CliExpect.cmake)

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
# The year is read as a number once: leading zeros name the same year.
set(dated "${WORK}/dated")
file(WRITE "${dated}/old.txt" "needle")
execute_process(COMMAND touch -d "2021-06-15 12:00:00" "${dated}/old.txt")
expect(year-match 0 "${dated}/old.txt=0\n" "" --options --year 2021 -e needle "${dated}")
expect(year-zeros 0 "${dated}/old.txt=0\n" "" --options --year 0002021 -e needle "${dated}")
expect(year-other 1 "" "" --options --year 2022 -e needle "${dated}")
# Roots are walked in the order given; a folder one root has entered is not entered again from
# another (a root inside another, or given twice).
expect(roots-in-order 0 "${t}/sub/c.txt=0\n${t}/b.txt=3\n" "" --options --case -e needle
       "${t}/sub" "${t}")
expect(roots-nested 0 "${t}/b.txt=3\n${t}/sub/c.txt=0\n" "" --options --case -e needle
       "${t}" "${t}/sub" "${t}")
expect(roots-nested-count 0 "5\n" "" --count -e needle "${t}/sub" "${t}" "${t}/sub")
expect(count 0 "5\n" "" --count -e needle "${t}")
expect(count-system 0 "6\n" "" --count --system -e needle "${t}")
expect(nothing 1 "" "" -e absent "${t}")
expect(sjis 0 "${t}/sub/c.txt=0\n" "" -e ",0x6E,0x65,0x65,0x64,0x6C,0x65" "${t}/sub")

# Roots that cannot be walked are named with the system's reason; the others are still searched
# and the exit code is 2 at the end. -s keeps the lines back, not the exit code.
expect(missing-root 2 "" "${t}/none: No such file or directory" -e needle "${t}/none")
expect(file-root 2 "" "${t}/b.txt: Not a directory" -e needle "${t}/b.txt")
expect(bad-roots-among-good 2 "${t}/sub/c.txt=0\n${t}/b.txt=3\n" "none: No such"
       --options --case -e needle "${t}/none" "${t}/sub" "${t}/b.txt" "${t}")
if(NOT last_stderr MATCHES "b.txt: Not a directory")
  message(SEND_ERROR "bad-roots-among-good: the file root is not named: ${last_stderr}")
endif()
expect(no-messages 2 "${t}/sub/c.txt=0\n" "" -s --options --case -e needle "${t}/none" "${t}/sub")
if(NOT last_stderr STREQUAL "")
  message(SEND_ERROR "no-messages: stderr [${last_stderr}]")
endif()
expect(count-bad-root 2 "1\n" "none: No such" --count -e needle "${t}/none" "${t}/sub")

# Roots are made absolute and lexically clean once: no "/./", no "..", no doubled "/".
set(EXPECT_WORKDIR "${t}")
expect(dot-root 0 "${t}/b.txt=3\n${t}/sub/c.txt=0\n" "" --options --case -e needle .)
expect(messy-root 0 "${t}/sub/c.txt=0\n" "" --options --case -e needle "sub/..//sub/./")
unset(EXPECT_WORKDIR)
# A link followed by "..": the text would lead elsewhere, so the real folder is named.
file(MAKE_DIRECTORY "${WORK}/elsewhere/inner")
file(WRITE "${WORK}/elsewhere/e.txt" "needle")
file(CREATE_LINK "${WORK}/elsewhere/inner" "${t}/jump" SYMBOLIC)
file(REAL_PATH "${WORK}/elsewhere" elsewhere)
expect(link-dot-dot 0 "${elsewhere}/e.txt=0\n" "" -e needle "${t}/jump/..")
file(REMOVE "${t}/jump")

# Links into one another: each folder once, its files under the first path in walk order.
set(web "${WORK}/web")
foreach(i 1 2 3 4)
  file(WRITE "${web}/f${i}/x.txt" "needle")
endforeach()
foreach(i 1 2 3 4)
  foreach(j 1 2 3 4)
    if(NOT i EQUAL j)
      file(CREATE_LINK "${web}/f${j}" "${web}/f${i}/l${j}" SYMBOLIC)
    endif()
  endforeach()
endforeach()
expect(link-web 0
       "${web}/f1/x.txt=0\n${web}/f1/l2/x.txt=0\n${web}/f1/l2/l3/x.txt=0\n${web}/f1/l2/l3/l4/x.txt=0\n"
       "" -e needle "${web}")
file(REMOVE_RECURSE "${web}")

# Kernel views end and their files are never opened, with system entries on too.
foreach(view /proc /sys)
  if(EXISTS "${view}/self" OR EXISTS "${view}/kernel")
    expect(view-${view} * "*" "" --count --system --hidden -e needle "${view}")
    expect(view-search-${view} * "" "" --system --hidden -e needle "${view}")
  endif()
endforeach()

# Entries inside the walk that cannot be read: one line each, "PATH: reason"; exit 2 at the end.
# Root reads everything: then the command runs as user nobody, when the tree is open to it.
set(u "${WORK}/unreadable")
file(WRITE "${u}/a.txt" "needle")
file(WRITE "${u}/b-locked.txt" "needle")
file(WRITE "${u}/c-locked/d.txt" "needle")
file(WRITE "${u}/e/f.txt" "needle")
file(CHMOD "${u}/b-locked.txt" PERMISSIONS OWNER_WRITE)
file(CHMOD "${u}/c-locked" PERMISSIONS OWNER_WRITE)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(EXPECT_RUNNER "")
set(can_test ON)
if(uid STREQUAL "0")
  set(EXPECT_RUNNER setpriv --reuid=65534 --regid=65534 --clear-groups)
  execute_process(COMMAND ${EXPECT_RUNNER} test -r "${u}/a.txt" RESULT_VARIABLE open_to_nobody)
  if(NOT open_to_nobody EQUAL 0)
    message(STATUS "unreadable entries: the work folder is closed to user nobody, not tested")
    set(can_test OFF)
  endif()
endif()
if(can_test)
  expect(unreadable-entries 2 "${u}/a.txt=0\n${u}/e/f.txt=0\n" "" -e needle "${u}")
  foreach(line "corvela search: ${u}/b-locked.txt: Permission denied\n"
               "corvela search: ${u}/c-locked: Permission denied\n")
    string(FIND "${last_stderr}" "${line}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "unreadable-entries: stderr [${last_stderr}] lacks [${line}]")
    endif()
  endforeach()
  expect(unreadable-quiet 2 "${u}/a.txt=0\n${u}/e/f.txt=0\n" "" --no-messages -e needle "${u}")
  if(NOT last_stderr STREQUAL "")
    message(SEND_ERROR "unreadable-quiet: stderr [${last_stderr}]")
  endif()
  expect(unreadable-root 2 "" "${u}/c-locked: Permission denied" -e needle "${u}/c-locked")
  # With every hit asked for, the same lines on standard error and the same exit status.
  file(APPEND "${u}/a.txt" " needle")
  expect(unreadable-all 2 "${u}/a.txt=0\n${u}/a.txt=7\n${u}/e/f.txt=0\n"
         "${u}/b-locked.txt: Permission denied" --all -e needle "${u}")
  # A folder nobody may write to, its owner included: the work folder is the owner's own.
  file(MAKE_DIRECTORY "${u}/closed")
  file(CHMOD "${u}/closed" PERMISSIONS OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE)
  expect(save-no-permission 2 "" "\"${u}/closed/new.txd\" に書き込めません: Permission denied"
         --save "${u}/closed/new.txd" -e needle "${u}/e")
endif()
set(EXPECT_RUNNER "")
file(CHMOD "${u}/c-locked" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
expect(no-content 2 "" "検索する内容が入力されていません。" "${t}")
expect(filters-need-options 2 "" "only with --options" --size 5 -e needle "${t}")
expect(bad-size 2 "" "--size" --options --size 2000 -e needle "${t}")
expect(bad-unit 2 "" "--size-unit" --options --size 2 --size-unit TB -e needle "${t}")
expect(bad-date 2 "" "--from" --options --from 2023-02-29 -e needle "${t}")
expect(bad-year 2 "" "--year wants a whole number" --options --year 20x3 -e needle "${t}")
expect(bad-size-mode 2 "" "--size-mode" --options --size 2 --size-mode more -e needle "${t}")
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
# A save that cannot be written is refused before the walk, with the save's own message: nothing
# is searched or printed, and what was there stays.
expect(save-missing-folder 2 ""
       "corvela search: ファイル \"${WORK}/no/such/folder/r.txd\" に書き込めません: No such file"
       --save "${WORK}/no/such/folder/r.txd" -e needle "${t}")
expect(save-to-fifo 2 "" "corvela search: ファイル \"${t}/pipe\" に書き込めません: 通常のファイルではありません"
       --save "${t}/pipe" -e needle "${t}")
expect(save-to-folder 2 "" "に書き込めません" --save "${t}/sub" -e needle "${t}")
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
# --all: every hit of each file in file order, the files in walk order as without it.
set(e "${WORK}/every")
file(WRITE "${e}/a.txt" "needleneedle xx NEEDLE")
file(WRITE "${e}/b.txt" "none")
file(WRITE "${e}/sub/c.txt" "nee\r\ndle needle")
expect(all 0 "${e}/a.txt=0\n${e}/a.txt=6\n${e}/a.txt=16\n${e}/sub/c.txt=9\n" "" --all -e needle
       "${e}")
expect(all-case 0 "${e}/a.txt=0\n${e}/a.txt=6\n${e}/sub/c.txt=9\n" "" --all --options --case
       -e needle "${e}")
expect(all-breaks 0 "${e}/a.txt=0\n${e}/a.txt=6\n${e}/a.txt=16\n${e}/sub/c.txt=0\n${e}/sub/c.txt=9\n"
       "" --all --skip-newlines -e needle "${e}")
# Each hit has its line: the first spans the skipped break, so its line is both lines.
expect(all-json 0
       "{\"type\":\"match\",\"data\":{\"path\":{\"text\":\"${e}/sub/c.txt\"},\"absolute_offset\":0,\"encoding\":\"cp932\",\"line_number\":1,\"line\":\"nee\\u000d\\u000adle needle\"}}\n{\"type\":\"match\",\"data\":{\"path\":{\"text\":\"${e}/sub/c.txt\"},\"absolute_offset\":9,\"encoding\":\"cp932\",\"line_number\":2,\"line\":\"dle needle\"}}\n"
       "" --all --json --skip-newlines -e needle "${e}/sub")
expect(all-none 1 "" "" --all -e absent "${e}")

file(REMOVE_RECURSE "${WORK}")
