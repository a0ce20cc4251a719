# Runs `corvela history` on a history file with CP932 header texts and checks what it prints.
# Usage: cmake -DCORVELA=<path to corvela> -DFIXTURES=<folder> -P CliHistoryTest.cmake
if(NOT CORVELA OR NOT FIXTURES)
  message(FATAL_ERROR "CORVELA and FIXTURES must be set")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/CliExpect.cmake)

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
# Offset texts that are not plain numbers are shown as they stand.
set(kept "${CMAKE_CURRENT_BINARY_DIR}/kept-offsets.txd")
file(WRITE "${kept}" "[n]\r\nfrg=0\r\n\r\n[/d]\r\nx=abc\r\ny=007\r\nz=\r\n")
expect(kept-offsets 0 "name=n\nfrg=0\n/d/x=abc\n/d/y=007\n/d/z=\n" "" history "${kept}")
file(REMOVE "${kept}")
expect(missing 1 "" "no file" history "${FIXTURES}/none.txd")
expect(folder 1 "" "" history "${FIXTURES}")
expect(no-file 2 "" "exactly one FILE" history)
expect(help 0 "*" "" history --help)
