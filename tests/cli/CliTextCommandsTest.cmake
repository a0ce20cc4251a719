# Runs `corvela compile` and `corvela convert` and checks their output and exit codes.
# Usage: cmake -DCORVELA=<path to corvela> -P CliTextCommandsTest.cmake
if(NOT CORVELA)
  message(FATAL_ERROR "CORVELA not set")
endif()

set(failures 0)

include(${CMAKE_CURRENT_LIST_DIR}/CliExpect.cmake)

expect(convert-sjis 0 "0x82,0xA0\n" "" convert "あ")
expect(convert-utf8 0 "0xE3,0x81,0x82\n" "" convert --utf8 "あ")
expect(convert-utf16le 0 "0x42,0x30\n" "" convert --utf16 "あ")
expect(convert-utf16be 0 "0x30,0x42\n" "" convert --utf16 --big-endian "あ")
expect(convert-both 2 "" "exclude each other" convert --utf8 --utf16 "a")
expect(convert-no-text 2 "" "expected one TEXT" convert --utf8)
expect(convert-no-cp932 2 "" "Shift-JISに変換できない文字が含まれています。" convert "a😀")
expect(convert-help 0 "*" "" convert --help)

expect(compile-fold 0
  "mode=text
primary=61 62 63 B6 C5
allalnum=0
wide=61 00 62 00 63 00 76 FF 85 FF
variants=1
hiragana=82 81 82 82 82 83 82 A9 82 C8
katakana=82 81 82 82 82 83 83 4A 83 69
widehiragana=41 FF 42 FF 43 FF 4B 30 6A 30
widekatakana=41 FF 42 FF 43 FF AB 30 CA 30
historyname=abcカナ
" "" compile -e "abcカナ" --options --fold-width)
expect(compile-bytelist 0
  "mode=bytelist
primary=64 26 F5
allalnum=0
wide=
variants=0
hiragana=
katakana=
widehiragana=
widekatakana=
historyname=,100,38,0xF5
" "" compile --content=,100,38,0xF5)
expect(compile-utf16 0 "*" "" compile -e Ab --utf16)
expect(compile-bad-item 2 "" "[]\n不正な値が入力されています。" compile -e "100,,38")
expect(compile-nothing 2 "" "検索する内容が入力されていません。" compile)
expect(compile-name-only 0 "*" "" compile --name txt)
expect(compile-unknown 2 "" "unknown option" compile --bogus)
expect(compile-help 0 "*" "" compile --help)

execute_process(COMMAND ${CORVELA} compile -e Ab --utf16 OUTPUT_VARIABLE utf16out)
string(FIND "${utf16out}" "primary=41 00 62 00\n" at)
if(at EQUAL -1)
  message(SEND_ERROR "compile --utf16: ${utf16out}")
endif()

# An empty text gives an empty list (an empty argument cannot pass through expect()).
execute_process(COMMAND ${CORVELA} convert "" RESULT_VARIABLE rc OUTPUT_VARIABLE emptyout)
if(NOT rc EQUAL 0 OR NOT emptyout STREQUAL "\n")
  message(SEND_ERROR "convert of an empty text: exit ${rc}, [${emptyout}]")
endif()
