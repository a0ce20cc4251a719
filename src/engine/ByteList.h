// Byte-list texts (",100,38,0xF5") and the converter's encodings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvela {

// One byte-list item read as a signed 32-bit value; nullopt when it is not a valid number.
std::optional<int32_t> ParseByteListItem(std::string_view item);

// In place: each value of 256 or more becomes two values (low byte, then the high byte of its
// range). Invalid items stay as they are.
void ExpandWideValues(std::vector<std::string>& items);

// The byte step after ExpandWideValues: each item as one byte (the low eight bits of its value).
// Stops at the first item that is invalid or still 256 or more: nullopt, with its index in
// `badItem`.
std::optional<std::string> ItemsToBytes(const std::vector<std::string>& items, size_t& badItem);

// The byte list of the text's UTF-16LE form (",0x41,0x00"); a text holding a comma is returned
// unchanged unless commas are part of the text. A text without UTF-16 form gives nullopt.
std::optional<std::string> ToUtf16ByteList(std::string_view cp932, bool commaIsText);

// The converter's encodings of a code page 932 text; nullopt when it is not valid CP932.
std::optional<std::string> ToUtf16(std::string_view cp932, bool littleEndian);
std::optional<std::string> ToUtf8(std::string_view cp932);
// "0xE3,0x81,0x82": two upper-case digits a byte, no blanks, no outer separators.
std::string ToByteList(std::string_view bytes);

}  // namespace corvela
