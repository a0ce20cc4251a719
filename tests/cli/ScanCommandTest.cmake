# Runs `corvela scan` over small files and checks its lines and exit codes.
# Usage: cmake -DCORVELA=<path to corvela> -DWORK=<scratch folder> -P ScanCommandTest.cmake
if(NOT CORVELA OR NOT WORK)
  message(FATAL_ERROR "CORVELA and WORK must be set")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/a.txt" "0123456789abc.....abc")
file(WRITE "${WORK}/b.txt" "nothing here")
file(WRITE "${WORK}/c.rtf" "{\\rtf1 \\'93\\'fa\\'96\\'7b}")
file(WRITE "${WORK}/d.txt" "xx\r\nABC")
file(WRITE "${WORK}/empty.txt" "")

set(EXPECT_WORKDIR "${WORK}")
include(${CMAKE_CURRENT_LIST_DIR}/CliExpect.cmake)

expect(scan-hits 0 "a.txt=10\nb.txt=-1\n" "" scan -e ABC a.txt b.txt)
expect(scan-case 1 "a.txt=-1\n" "" scan -e ABC --options --case a.txt)
expect(scan-none 1 "b.txt=-1\nempty.txt=-1\n" "" scan -e abc b.txt empty.txt)
expect(scan-rtf 0 "c.rtf=1\n" "" scan -e "日本" c.rtf)
expect(scan-bytes 0 "d.txt=2\n" "" scan -e ",0x0D,0x0A" d.txt)
expect(scan-skip 0 "d.txt=1\n" "" scan -e "xabc" --skip-newlines d.txt)
expect(scan-empty-content 0 "b.txt=0\nempty.txt=-1\n" "" scan --content= --name txt b.txt empty.txt)
# A folder or a FIFO is no file to scan: named with the reason, exit 2, the FIFO never opened
# (opening it for reading would wait for a writer).
execute_process(COMMAND mkfifo "${WORK}/pipe")
expect(scan-folder 2 ".=-1\n" "corvela scan: .: Is a directory" scan -e abc .)
expect(scan-fifo 2 "pipe=-1\na.txt=10\n" "corvela scan: pipe: not a regular file" scan -e abc pipe
       a.txt)
expect(scan-missing 2 "missing.txt=-1\na.txt=10\n" "missing.txt" scan -e abc missing.txt a.txt)
expect(scan-no-file 2 "" "no FILE" scan -e abc)
expect(scan-bad-list 2 "" "不正な値が入力されています。" scan -e ",1,,2" a.txt)
# --all: every hit of each file in file order, each search going on after the end of the last
# hit; a file without one still reads -1.
file(WRITE "${WORK}/e.txt" "aaaaa\r\naa")
file(WRITE "${WORK}/f.rtf" "{\\rtf1 \\'93\\'fa\\'96\\'7b\\par \\'93\\'fa\\'96\\'7b}")
expect(scan-all 0 "a.txt=10\na.txt=18\nb.txt=-1\n" "" scan --all -e ABC a.txt b.txt)
expect(scan-all-overlap 0 "e.txt=0\ne.txt=2\ne.txt=7\n" "" scan --all -e aa e.txt)
expect(scan-all-breaks 0 "e.txt=0\ne.txt=2\ne.txt=4\n" "" scan --all --skip-newlines -e aa e.txt)
expect(scan-all-bytes 0 "e.txt=5\n" "" scan --all -e ",0x0D,0x0A" e.txt)
expect(scan-all-rtf 0 "f.rtf=1\nf.rtf=6\n" "" scan --all -e "日本" f.rtf)
expect(scan-all-missing 2 "missing.txt=-1\na.txt=10\na.txt=18\n" "missing.txt" scan --all -e abc
       missing.txt a.txt)
expect(scan-help 0 "*" "" scan --help)
# A file large enough to be searched through a memory map (5 MiB): a hit across the first 1 MiB
# block's end and one in the file's last bytes, found as in a small file.
string(REPEAT "0123456789abcdef" 65536 mib)
string(REPEAT "${mib}" 4 four)
string(SUBSTRING "${mib}" 0 1048570 short)
file(WRITE "${WORK}/big.txt" "${short}Quokka42${four}end Tail")
expect(scan-big-block-end 0 "big.txt=1048570\n" "" scan -e quokka42 big.txt)
expect(scan-big-last-bytes 0 "big.txt=5242886\n" "" scan -e Tail big.txt)
