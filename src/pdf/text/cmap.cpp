/*
 * Turns the bytes of a ToUnicode CMap into a map from character code to UTF-8 text. The input is
 * first split whole into tokens; the parser then walks them by index, skips codespace sections and
 * hands bfchar pairs and expanded bfrange codes to a Builder. The Builder enforces the limits on
 * entries, text and work, so the parser asks it for room before converting a text. Tokens that fit
 * no rule are passed over, not reported.
 */
#include "pdf/text/cmap.h"

#include <vector>

#include "core/text.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::text {

namespace {

struct Token {
  enum class Kind { Hex, ArrayStart, ArrayEnd, Word } kind;
  std::string value;  // the bytes of a hexadecimal string, or a word's text
};

bool separates(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool ends_word(unsigned char c) {
  return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == '%' || c == '<' || c == '>' ||
         c == '[' || c == ']';
}
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (separates(c)) {
      ++i;
    } else if (c == '%') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '<') {
      if (i + 1 < s.size() && s[i + 1] == '<') {
        out.push_back({Token::Kind::Word, "<<"});
        i += 2;
        continue;
      }
      ++i;
      std::string bytes;
      int high = -1;
      while (i < s.size() && s[i] != '>') {
        int v = hex_value(static_cast<unsigned char>(s[i++]));
        if (v < 0) continue;
        if (high < 0) {
          high = v;
        } else {
          bytes += static_cast<char>((high << 4) | v);
          high = -1;
        }
      }
      // An odd last digit counts as the high half of a byte: <ABC> gives the bytes AB C0.
      if (high >= 0) bytes += static_cast<char>(high << 4);
      if (i < s.size()) ++i;  // the closing '>'
      out.push_back({Token::Kind::Hex, std::move(bytes)});
    } else if (c == '>') {
      ++i;
      if (i < s.size() && s[i] == '>') ++i;
    } else if (c == '[') {
      out.push_back({Token::Kind::ArrayStart, {}});
      ++i;
    } else if (c == ']') {
      out.push_back({Token::Kind::ArrayEnd, {}});
      ++i;
    } else {
      // The bytes that end a word were all taken by the branches above, so a word has at least one
      // byte and the loop moves on.
      std::size_t start = i;
      while (i < s.size() && !ends_word(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({Token::Kind::Word, core::to_utf8_lossy(s.substr(start, i - start))});
    }
  }
  return out;
}

// Reads at most four bytes, high byte first. The length is not kept, so <41> and <0041> both give
// 65; an empty string gives 0.
std::uint32_t code_of(const std::string& bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
    v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

// Pairs bytes into UTF-16 units, high byte first. A last byte without a partner becomes a unit of
// its own, so <41> reads as U+0041 just as <0041> does.
std::vector<std::uint16_t> units_of(const std::string& bytes) {
  std::vector<std::uint16_t> units;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                               static_cast<unsigned char>(bytes[i + 1])));
  if (i < bytes.size()) units.push_back(static_cast<unsigned char>(bytes[i]));
  return units;
}

class Builder {
 public:
  // A later text for a code replaces the earlier one. The work count rises before the size checks,
  // so a call refused for size counts too.
  void set(std::uint32_t code, std::string text) {
    if (work_ >= kMaxCMapWork) return;
    ++work_;
    auto it = map_.find(code);
    if (it != map_.end()) {
      text_bytes_ -= it->second.size();
      if (text_bytes_ + text.size() > kMaxCMapTextBytes) return;
      text_bytes_ += text.size();
      it->second = std::move(text);
      return;
    }
    if (map_.size() >= kMaxCMapEntries || text_bytes_ + text.size() > kMaxCMapTextBytes) return;
    text_bytes_ += text.size();
    map_.emplace(code, std::move(text));
  }
  // No room for new codes: further ranges are not expanded.
  bool full() const {
    return map_.size() >= kMaxCMapEntries || text_bytes_ >= kMaxCMapTextBytes || work_ >= kMaxCMapWork;
  }
  // Moves the map out, so this must be the last call on a Builder.
  ToUnicodeMap take() { return std::move(map_); }

 private:
  ToUnicodeMap map_;
  std::size_t text_bytes_ = 0;
  std::size_t work_ = 0;
};

}  // namespace

ToUnicodeMap parse_to_unicode_cmap(std::string_view bytes) {
  const std::vector<Token> t = tokenize(bytes);
  Builder out;
  // Takes an index past the end, which lets the loops below test for a pair near the end of input;
  // is_word has no such check and needs k < t.size().
  auto is_hex = [&](std::size_t k) { return k < t.size() && t[k].kind == Token::Kind::Hex; };
  auto is_word = [&](std::size_t k, std::string_view w) {
    return t[k].kind == Token::Kind::Word && t[k].value == w;
  };
  std::size_t i = 0;
  while (i < t.size()) {
    if (is_word(i, "begincodespacerange")) {
      std::size_t j = i + 1;
      while (j < t.size() && !is_word(j, "endcodespacerange")) ++j;
      if (j >= t.size()) break;  // nothing after an unterminated codespace section is read
      i = j + 1;
    } else if (is_word(i, "beginbfchar")) {
      ++i;
      while (is_hex(i) && is_hex(i + 1)) {
        // When the map is full the pair is still stepped over, which keeps the walk in step with
        // the tokens.
        if (!out.full()) out.set(code_of(t[i].value), utf16_to_utf8(units_of(t[i + 1].value)));
        i += 2;
      }
    } else if (is_word(i, "beginbfrange")) {
      ++i;
      while (is_hex(i) && is_hex(i + 1)) {
        const std::uint32_t low = code_of(t[i].value);
        const std::uint32_t high = code_of(t[i + 1].value);
        // The distance between the ends, one less than the number of codes. A reversed range gives
        // 0 and so maps `low` alone.
        const std::uint64_t n = high >= low ? high - low : 0;
        std::size_t third = i + 2;
        if (third >= t.size()) {
          i = third;
          break;
        }
        if (t[third].kind == Token::Kind::ArrayStart) {
          // Each hexadecimal text in the array takes the next code from `low` on; other tokens use
          // up no code.
          std::size_t k = third + 1;
          std::uint32_t code = low;
          while (k < t.size() && t[k].kind != Token::Kind::ArrayEnd) {
            if (t[k].kind == Token::Kind::Hex && !out.full()) {
              out.set(code, utf16_to_utf8(units_of(t[k].value)));
              ++code;
            }
            ++k;
          }
          i = k < t.size() ? k + 1 : k;
        } else if (t[third].kind == Token::Kind::Hex) {
          const std::vector<std::uint16_t> base = units_of(t[third].value);
          // A range can span 2^32 codes; only its first codes are expanded.
          const std::uint64_t last = n < kMaxCMapRangeCodes ? n : kMaxCMapRangeCodes - 1;
          std::vector<std::uint16_t> units = base;
          for (std::uint64_t k = 0; k <= last && !out.full(); ++k) {
            // Only the last unit counts up, without a carry into the one before: <10> <12> <0041>
            // maps 16, 17 and 18 to A, B and C.
            if (!units.empty()) units.back() = static_cast<std::uint16_t>(base.back() + k);
            out.set(static_cast<std::uint32_t>(low + k), utf16_to_utf8(units));
          }
          i = third + 1;
        } else {
          // Leaves `i` on the unexpected token, so the outer loop still sees it if it opens
          // another section.
          i = third;
          break;
        }
      }
    } else {
      ++i;
    }
  }
  return out.take();
}

}  // namespace lumanto::pdf::text
