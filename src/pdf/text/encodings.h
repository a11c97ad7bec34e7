#pragma once
// The single-byte base encodings of simple fonts, the glyph-name rule of
// Differences arrays, and the WinAnsi helpers used to write text in the
// standard Helvetica fonts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::pdf::text {

std::optional<char32_t> win_ansi_char(std::uint8_t byte);
std::optional<char32_t> standard_encoding_char(std::uint8_t byte);
std::optional<char32_t> mac_roman_char(std::uint8_t byte);
// The built-in encodings of the standard Symbol and ZapfDingbats fonts.
std::optional<char32_t> symbol_encoding_char(std::uint8_t byte);
std::optional<char32_t> zapf_dingbats_char(std::uint8_t byte);

// The character a Differences glyph name stands for, if any.
std::optional<char32_t> glyph_name_char(std::string_view name);

// The distinct characters of the text that WinAnsi can't draw, each once, in
// the order of their first occurrence.
std::string unencodable_chars(std::string_view utf8);
// One byte per character that WinAnsi can draw; the rest is dropped.
std::string encode_win_ansi(std::string_view utf8);

}  // namespace lumanto::pdf::text
