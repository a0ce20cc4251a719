#!/usr/bin/env bash
# Documents' text: the search over generated Office, OpenDocument and PDF files against the
# extraction of their text alone on the same threads, and the shared corpus (no such documents)
# with the documents' text searched and not. See bench/README.md.
#
#   CORVELA=build-rel/src/cli/corvela BENCH_TOOLS=/path/to/shared/bench bench/docs_compare.sh
#
# WORK (default /tmp/corvela-docs-compare) holds the generated documents and the corpus (made once,
# CORPUS_MB, default 400 MiB); RUNS (default 7) timed runs per command, in alternation, after one
# warming run; THREADS (default: one per core). CASES: "docs corpus" (default both).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

corvela="${CORVELA:-$bench_root/build-rel/src/cli/corvela}"
work="${WORK:-/tmp/corvela-docs-compare}"
runs="${RUNS:-7}"
threads="${THREADS:-$(nproc)}"
cases="${CASES:-docs corpus}"
need_program corvela "$corvela" "build it: see bench/README.md"
need_tools unzip pdftotext python3 xargs /usr/bin/time
scratch_outside_repo "$work"
mkdir -p "$work"
times="$work/times.txt"
: >"$times"

docs="$work/documents"
if [ ! -d "$docs" ]; then
  python3 "$bench_root/bench/make_documents.py" --out "$docs" >"$work/documents.holders"
fi
holders="$(cat "$work/documents.holders")"

# One command per name; each is run RUNS times, the names in turn.
alternate() {
  local -n commands=$1
  local name
  for name in "${!commands[@]}"; do bash -c "${commands[$name]}" >/dev/null 2>&1 || true; done
  for ((r = 0; r < runs; r++)); do
    for name in "${!commands[@]}"; do
      timed_run "$name" "$times" "$work/$name.out" bash -c "${commands[$name]}"
    done
  done
}

echo "nproc $(nproc), threads $threads, load $(load_now), $runs runs each, $(cache_state) cache"
if [[ " $cases " == *" docs "* ]]; then
  declare -A doc_commands=(
    [search]="'$corvela' search --threads $threads -e 極秘検索語 '$docs'"
    [extract]="find '$docs/' -type f -print0 | xargs -0 -P $threads -n 25 '$bench_root/bench/extract_floor.sh'"
  )
  alternate doc_commands
  found="$(wc -l <"$work/search.out")"
  [ "$found" = "$holders" ] || { echo "search found $found files, $holders hold the needle" >&2; exit 1; }
  s="$(median_of search "$times")"
  e="$(median_of extract "$times")"
  printf '%-28s %8s s  peak %6s MiB\n' "search (documents' text)" "$s" "$(peak_mib_of search "$times")"
  printf '%-28s %8s s\n' "unzip -p / pdftotext" "$e"
  echo "search / extraction: $(ratio "$s" "$e")"
fi
if [[ " $cases " == *" corpus "* ]]; then
  corpus="$work/corpus"
  if [ ! -d "$corpus" ]; then
    need_files "${BENCH_TOOLS:?BENCH_TOOLS names the shared benchmark tools}/make_corpus.py"
    python3 "$BENCH_TOOLS/make_corpus.py" --out "$corpus" --size-mb "${CORPUS_MB:-400}" \
      --files 10000 >/dev/null
  fi
  declare -A corpus_commands=(
    [ticked]="'$corvela' search --threads $threads --hidden --encoding cp932 -e XyzzyQuokka42 '$corpus'"
    [unticked]="'$corvela' search --threads $threads --hidden --encoding cp932 --no-documents -e XyzzyQuokka42 '$corpus'"
  )
  alternate corpus_commands
  cmp -s "$work/ticked.out" "$work/unticked.out" || echo "note: the outputs differ" >&2
  t="$(median_of ticked "$times")"
  u="$(median_of unticked "$times")"
  printf '%-28s %8s s\n' "corpus, documents ticked" "$t" "corpus, unticked" "$u"
  echo "ticked / unticked: $(ratio "$t" "$u")"
fi
