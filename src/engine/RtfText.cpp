#include "engine/RtfText.h"

namespace corvela {

namespace {

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The byte of an escape's two characters; a pair that is not hexadecimal gives a space.
char EscapedByte(char hi, char lo) {
  const int h = HexValue(hi);
  const int l = HexValue(lo);
  if (h < 0 || l < 0) return ' ';
  return static_cast<char>(h * 16 + l);
}

}  // namespace

std::string RtfToText(std::string_view text) {
  if (const size_t z = text.find('\0'); z != std::string_view::npos) text = text.substr(0, z);
  const size_t n = text.size();
  // 1-based positions keep the index arithmetic below readable: s(i) is text[i - 1].
  auto s = [&](size_t i) { return text[i - 1]; };
  std::string out;
  bool skipping = false;
  size_t i = 1;
  while (i < n) {
    if (skipping && s(i) != '\\' && s(i + 1) != '\'') {
      if (s(i) != ' ') {
        ++i;
        continue;
      }
      skipping = false;
    }
    if (s(i) == '\\' && s(i + 1) == '\'') {
      i += 2;
      if (i >= n) break;
      out.push_back(EscapedByte(s(i), s(i + 1)));
      i += 2;
    } else if (s(i) == '\\' || s(i) == '{' || s(i) == '}') {
      skipping = true;
      ++i;
    } else {
      out.push_back(s(i));
      ++i;
    }
  }
  if (const size_t z = out.find('\0'); z != std::string::npos) out.resize(z);
  return out;
}

size_t RtfTextStream::Run(const char* s, size_t n, bool final, std::string& out) {
  size_t i = 0;
  while (i + 1 < n) {
    const char ch = s[i];
    const char next = s[i + 1];
    if (skipping_ && ch != '\\' && next != '\'') {
      if (ch != ' ') {
        ++i;
        continue;
      }
      skipping_ = false;
    }
    if (ch == '\\' && next == '\'') {
      // Both digits must be held, and (before the end) one byte more, to know the escape is
      // not cut off by the end of the text.
      if (!final && i + 3 >= n) break;
      i += 2;
      if (i + 1 >= n) return n;
      const char b = EscapedByte(s[i], s[i + 1]);
      if (b == '\0') {
        ended_ = true;
        return n;
      }
      out.push_back(b);
      i += 2;
    } else if (ch == '\\' || ch == '{' || ch == '}') {
      skipping_ = true;
      ++i;
    } else {
      out.push_back(ch);
      ++i;
    }
  }
  return final ? n : i;
}

bool RtfTextStream::Feed(std::string_view raw, std::string& out) {
  if (ended_) return false;
  bool final = false;
  if (const size_t z = raw.find('\0'); z != std::string_view::npos) {
    raw = raw.substr(0, z);
    final = true;  // a raw zero byte ends the text
  }
  work_.assign(pending_);
  work_.append(raw);
  const size_t used = Run(work_.data(), work_.size(), final, out);
  pending_.assign(work_, used, std::string::npos);
  if (final) {
    ended_ = true;
    pending_.clear();
  }
  return !ended_;
}

void RtfTextStream::Finish(std::string& out) {
  if (ended_) return;
  Run(pending_.data(), pending_.size(), true, out);
  pending_.clear();
  ended_ = true;
}

}  // namespace corvela
