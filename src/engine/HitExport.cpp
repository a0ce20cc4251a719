/*
 * Builds JSON and CSV text from hits as strings in memory and leaves writing them out to the
 * caller. A hit's path is raw bytes that need not be UTF-8, so each writer first tests it with
 * Utf8ToUtf16. JSON then carries the path as text or as Base64, while CSV shows a readable form
 * and adds the exact bytes in a last column. The helpers in the unnamed namespace do the escaping,
 * and the writers join their results in a fixed field order.
 */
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
    // Three bytes fill 24 bits, read as four 6-bit digits; absent bytes stay zero and their digits
    // become "=". "A" (0x41) gives 16, 16 and two pads: "QQ==".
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

// Valid UTF-8 kept, every other byte replaced by U+FFFD.
std::string LossyUtf8(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte sets the length to try; 0 marks a byte that cannot start a character.
    size_t n = b < 0x80                 ? 1
               : b >= 0xC2 && b <= 0xDF ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF4 ? 4
                                        : 0;
    if (n != 0 && i + n <= bytes.size() && Utf8ToUtf16(bytes.substr(i, n))) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is passed, so the next may start a character: E3 81 41 gives two U+FFFD,
      // then "A".
      ++i;
    }
  }
  return out;
}

// Printable ASCII but "%" kept, every other byte as %XX: the path's bytes, undone by any
// percent decoder.
std::string PercentBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '%') {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string JsonPath(std::string_view path) {
  if (Utf8ToUtf16(path)) return "{\"text\":" + JsonString(path) + "}";
  return "{\"bytes\":\"" + Base64(path) + "\"}";
}

std::string JsonText(std::string_view utf8) {
  return JsonString(utf8);
}

std::string HitJsonLine(const Hit& hit, std::string_view more) {
  std::string line = "{\"type\":\"match\",\"data\":{\"path\":";
  line += JsonPath(hit.path);
  line += ",\"absolute_offset\":";
  line += std::to_string(hit.offset);
  line += ",\"encoding\":";
  line += JsonString(TextFormName(hit.form));
  // Goes in unescaped, so it must be ready JSON that starts with its own comma.
  line += more;
  line += "}}";
  return line;
}

std::string HitsCsv(const std::vector<ExportRow>& rows) {
  // The byte order mark tells spreadsheet programs that the file is UTF-8.
  std::string out = "\xEF\xBB\xBFpath,offset,encoding,size,modified,path_bytes\r\n";
  for (const ExportRow& r : rows) {
    const bool text = Utf8ToUtf16(r.hit.path).has_value();
    out += CsvField(text ? r.hit.path : LossyUtf8(r.hit.path));
    out += ',';
    out += std::to_string(r.hit.offset);
    out += ',';
    if (r.formKnown) out += TextFormName(r.hit.form);
    out += ',';
    out += std::to_string(r.size);
    out += ',';
    out += CsvField(r.modified);
    out += ',';
    // The comma before it is written in either case, so a row keeps six fields. PercentBytes
    // leaves commas and quotes as they are, hence CsvField.
    if (!text) out += CsvField(PercentBytes(r.hit.path));
    out += "\r\n";
  }
  return out;
}

std::string HitsJson(const std::vector<ExportRow>& rows) {
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const ExportRow& r = rows[i];
    // The separator comes before each object, so none trails the last; no rows give "[", a line
    // end and "]".
    out += i == 0 ? "\n" : ",\n";
    out += "{\"path\":" + JsonPath(r.hit.path);
    out += ",\"offset\":" + std::to_string(r.hit.offset);
    out += ",\"encoding\":" + (r.formKnown ? JsonString(TextFormName(r.hit.form)) : "null");
    out += ",\"size\":" + std::to_string(r.size);
    // JsonString does not check its input, so bytes that are not UTF-8 are replaced first.
    out += ",\"modified\":" + JsonString(LossyUtf8(r.modified)) + "}";
  }
  out += "\n]\n";
  return out;
}

}  // namespace corvela
