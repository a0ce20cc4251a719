# Runs `corvela history` on a history file with CP932 header texts and checks what it prints.
# Usage: cmake -DCORVELA=<path to corvela> -DFIXTURES=<folder> -P CliHistoryTest.cmake
if(NOT CORVELA OR NOT FIXTURES)
  message(FATAL_ERROR "CORVELA and FIXTURES must be set")
endif()

function(expect name code out err)
  execute_process(COMMAND ${CORVELA} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc STREQUAL code)
    message(SEND_ERROR "${name}: exit ${rc}, expected ${code}; stderr: ${stderr}")
  endif()
  if(NOT out STREQUAL "*" AND NOT stdout STREQUAL out)
    message(SEND_ERROR "${name}: stdout\n[${stdout}]\nexpected\n[${out}]")
  endif()
  if(NOT err STREQUAL "")
    string(FIND "${stderr}" "${err}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: stderr [${stderr}] lacks [${err}]")
    endif()
  endif()
endfunction()

# The name and contents come out in UTF-8; "ソ" and "表" end in the byte 0x5C in CP932, which
# must not be taken for part of the content separator. Entries keep "=" and ";" in names.
expect(cp932 0 "name=ソ表
list=ソ@
list=abc
frg=5
/d/x/a=b.txt=3
/d/x/;c=-1
/root=0
" "" history "${FIXTURES}/cp932.txd")
expect(missing 1 "" "no file" history "${FIXTURES}/none.txd")
expect(folder 1 "" "" history "${FIXTURES}")
expect(no-file 2 "" "exactly one FILE" history)
expect(help 0 "*" "" history --help)
