// The scanner's search over one in-memory buffer, beside a plain memchr loop over the same
// bytes: exact and case-folded ASCII, exact and width/kana-folded Japanese.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Cp932.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/Scanner.h"

namespace corvela {
namespace {

// One read block of the scanner (in cache) and a buffer far larger than the caches.
constexpr int64_t kBlock = int64_t{1} << 20;
constexpr int64_t kLarge = int64_t{32} << 20;

// A literal without a CP932 form throws, so a benchmark never runs with a missing or altered
// needle.
std::string Sjis(const char* utf8) {
  auto s = Utf8ToCp932(utf8);
  if (!s) throw std::runtime_error("no CP932 form");
  return *s;
}

// English-like lower-case words with some capitals, digits and line breaks; no 'X' or 'q'.
std::string MakeAsciiText(size_t kSize) {
  {
    static const char* const kWords[] = {
        "the",   "search", "engine", "reads", "every", "file",  "block", "and", "Looks",  "for",
        "words", "in",     "2024",   "data,", "while", "Users", "wait",  "of",  "texts.", "\r\n"};
    // The seed is fixed and the engine's sequence is set by the standard, so each run searches the
    // same bytes and its figures can be compared with another run's.
    std::mt19937 rng(42);
    std::string out;
    out.reserve(kSize + 64);
    // kSize must be at least 64, or the unsigned subtraction wraps and the loop runs on. The
    // longest word with its space is 7 bytes, so the loop ends at most 58 bytes short of kSize;
    // the 13-byte needle then still fits, and the resize below only pads.
    while (out.size() < kSize - 64) {
      out += kWords[rng() % std::size(kWords)];
      out += ' ';
    }
    // The needle stands once, in the last 64 bytes, so a search has to pass nearly the whole
    // buffer before it can hit.
    out += "XyzzyQuokka42";
    out.resize(kSize, ' ');
    return out;
  }
}

// Japanese prose in CP932: kanji, hiragana, katakana, punctuation and line breaks.
std::string MakeJapaneseText(size_t kSize) {
  {
    static const char* const kWords[] = {"検索",   "ファイル", "の",       "内容",   "を",
                                         "読む",   "。",       "、",       "日本語", "テキスト",
                                         "です",   "ます",     "これは",   "文字",   "\r\n",
                                         "データ", "カタカナ", "ひらがな", "全角",   "半角"};
    std::mt19937 rng(43);
    std::string out;
    out.reserve(kSize + 64);
    const std::string needle = Sjis("極秘ケンサク");
    std::vector<std::string> words;
    for (const char* w : kWords) words.push_back(Sjis(w));
    while (out.size() < kSize - 64) out += words[rng() % words.size()];
    out += needle;
    // Words are at most 8 bytes and the needle is 12, so this only adds spaces and never cuts a
    // two-byte character or the needle.
    out.resize(kSize, ' ');
    return out;
  }
}

// The first call builds both buffers, whichever size it asks for. Callers pass the result as an
// argument, so this happens before the timed loop. Any size other than kBlock gets the large
// buffer.
const std::string& AsciiText(int64_t size) {
  static const std::string block = MakeAsciiText(kBlock);
  static const std::string large = MakeAsciiText(kLarge);
  return size == kBlock ? block : large;
}

const std::string& JapaneseText(int64_t size) {
  static const std::string block = MakeJapaneseText(kBlock);
  static const std::string large = MakeJapaneseText(kLarge);
  return size == kBlock ? block : large;
}

struct Prepared {
  CompiledPattern pattern;
  MatchOptions options;
};

Prepared Compile(const std::string& content, bool options, bool caseBox, bool widthsApart) {
  OptionBoxes boxes;
  boxes.optionsOn = options;
  boxes.caseSensitive = caseBox;
  boxes.distinguishWidthKana = widthsApart;
  Prepared p;
  if (!CompileSearchContent(content, "", boxes, ConverterState{}, p.pattern).ok()) {
    throw std::runtime_error("compile failed");
  }
  SearchOptions search;
  search.boxes = boxes;
  // This has to follow the compile, since the match options are made from the finished pattern.
  p.options = MakeMatchOptions(p.pattern, search);
  return p;
}

void RunSearcher(benchmark::State& state, const std::string& data, const Prepared& p) {
  // The searcher is built outside the loop, so only Find is timed.
  const Searcher searcher = Searcher::ForFile(p.pattern, p.options, "txt");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  for (auto _ : state) {
    auto hit = searcher.Find(bytes, data.size(), 0, data.size());
    // A miss is reported as an error, so a search that finds nothing can't pass for a fast one.
    if (!hit) state.SkipWithError("needle not found");
    benchmark::DoNotOptimize(hit);
  }
  // The full size is counted per iteration although Find may stop at the needle; that is at most
  // 64 bytes too many, and keeps the rate comparable with RunMemchr.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

// The floor: memchr over the whole buffer for one byte, counting its occurrences.
void RunMemchr(benchmark::State& state, const std::string& data, unsigned char byte) {
  for (auto _ : state) {
    size_t count = 0;
    const char* p = data.data();
    const char* const end = p + data.size();
    while (p < end) {
      const void* hit = std::memchr(p, byte, static_cast<size_t>(end - p));
      if (hit == nullptr) break;
      ++count;
      // The next scan starts one byte past the hit; after a hit on the last byte p equals end and
      // the loop stops.
      p = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

void BM_MemchrRareByte(benchmark::State& state) {
  RunMemchr(state, AsciiText(state.range(0)), 'X');
}

void BM_AsciiExact(benchmark::State& state) {
  // The pattern is static because the library may call this function several times while it
  // settles the iteration count; it is compiled only once.
  static const Prepared p = Compile("XyzzyQuokka42", true, true, true);
  RunSearcher(state, AsciiText(state.range(0)), p);
}

void BM_AsciiCaseFolded(benchmark::State& state) {
  // The text holds "XyzzyQuokka42", so this lower-case needle hits only if X and Q are folded.
  static const Prepared p = Compile("xyzzyquokka42", false, false, true);
  RunSearcher(state, AsciiText(state.range(0)), p);
}

void BM_JapaneseExact(benchmark::State& state) {
  static const Prepared p = Compile(Sjis("極秘ケンサク"), true, true, true);
  RunSearcher(state, JapaneseText(state.range(0)), p);
}

void BM_JapaneseWidthKanaFolded(benchmark::State& state) {
  // The needle's last four characters are hiragana while the text has them in katakana, so a hit
  // depends on the kana being folded.
  static const Prepared p = Compile(Sjis("極秘けんさく"), true, false, false);
  RunSearcher(state, JapaneseText(state.range(0)), p);
}

void BM_MemchrJapaneseLeadByte(benchmark::State& state) {
  // This counts bytes, not characters: 極 is 8B C9, but ル is 83 8B, so memchr also stops at every
  // ファイル in the text and restarts far more often than for 'X'.
  RunMemchr(state, JapaneseText(state.range(0)), static_cast<unsigned char>(Sjis("極")[0]));
}

BENCHMARK(BM_MemchrRareByte)->Arg(kBlock)->Arg(kLarge);
BENCHMARK(BM_AsciiExact)->Arg(kBlock)->Arg(kLarge);
BENCHMARK(BM_AsciiCaseFolded)->Arg(kBlock)->Arg(kLarge);
BENCHMARK(BM_MemchrJapaneseLeadByte)->Arg(kBlock)->Arg(kLarge);
BENCHMARK(BM_JapaneseExact)->Arg(kBlock)->Arg(kLarge);
BENCHMARK(BM_JapaneseWidthKanaFolded)->Arg(kBlock)->Arg(kLarge);

}  // namespace
}  // namespace corvela

BENCHMARK_MAIN();
