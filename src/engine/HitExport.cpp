#include "engine/HitExport.h"

#include "engine/Cp932.h"

namespace corvela {
namespace {

std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

}  // namespace

std::string JsonPath(std::string_view path) {
  if (Utf8ToUtf16(path)) return "{\"text\":" + JsonString(path) + "}";
  return "{\"bytes\":\"" + Base64(path) + "\"}";
}

std::string HitJsonLine(const Hit& hit) {
  std::string line = "{\"type\":\"match\",\"data\":{\"path\":";
  line += JsonPath(hit.path);
  line += ",\"absolute_offset\":";
  line += std::to_string(hit.offset);
  line += ",\"encoding\":";
  line += JsonString(TextFormName(hit.form));
  line += "}}";
  return line;
}

}  // namespace corvela
