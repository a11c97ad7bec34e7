/*
 * Runs patterns on RE2 with Unicode meanings for \s and \w, and with the word boundaries that can
 * be expressed there. Regex::compile has translate rewrite the pattern and gives nothing for one
 * that it can't carry over faithfully or that RE2 rejects. A boundary at the very end of a pattern
 * is not written into it but checked by find_into after each match. find goes through find_into,
 * while count has a path without RE2 for two simple patterns.
 */
#include "webtools/regex.h"

#include <re2/re2.h>

#include "webtools/unicode.h"

namespace lumanto::webtools {

namespace {

// Must list the same characters as is_unicode_space, which count uses in place of RE2 for "\s+".
// It has no brackets, so that it can be put inside a larger class.
constexpr std::string_view kSpaceBody =
    "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
// Has to agree with is_word_char, which count and the check of a trailing boundary use.
constexpr std::string_view kWordBody = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool ascii_word(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}

bool is_meta(char c) {
  switch (c) {
    case '\\': case '.': case '[': case ']': case '(': case ')': case '|': case '*': case '+': case '?':
    case '{': case '}': case '^': case '$':
      return true;
    default:
      return false;
  }
}

// One parsed class "[...]": where it ends in the source and its body as RE2 reads it.
struct ClassToken {
  std::size_t end = 0;  // just past "]"
  bool negated = false;
  std::string body;     // translated, without the brackets and the "^"
};

std::optional<ClassToken> read_class(std::string_view p, std::size_t i) {
  // p[i] == '['
  ClassToken t;
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == '^') {
    t.negated = true;
    ++j;
  }
  bool first = true;
  while (j < p.size()) {
    char c = p[j];
    // A "]" right after "[" or "[^" is a member of the class, not its end: "[]a]" holds "]" and
    // "a".
    if (c == ']' && !first) {
      t.end = j + 1;
      return t;
    }
    first = false;
    if (c == '\\' && j + 1 < p.size()) {
      char e = p[j + 1];
      if (e == 's') {
        t.body += kSpaceBody;
      } else if (e == 'w') {
        t.body += kWordBody;
      } else if (e == 'S' || e == 'W' || e == 'b' || e == 'B') {
        return std::nullopt;  // no Unicode form of these inside a class
      } else {
        t.body.append(p.substr(j, 2));
      }
      j += 2;
      continue;
    }
    // Named classes such as [:alpha:] are not translated, so the pattern is refused.
    if (c == '[' && j + 1 < p.size() && p[j + 1] == ':') return std::nullopt;
    t.body.push_back(c);
    ++j;
  }
  return std::nullopt;
}

std::string class_text(const ClassToken& t) { return std::string(t.negated ? "[^" : "[") + t.body + "]"; }

// `trailing_next_is_word` is empty when there is nothing to check after a match; otherwise it says
// whether the next character must be a word character.
struct Translation {
  std::string pattern;
  std::optional<bool> trailing_next_is_word;
};

// The leading flag group ("(?is)"), if any.
std::size_t flags_end(std::string_view p) {
  // Returns the length of the group, or 0 when there is none. "(?:" gives 0 too, since ":" is
  // neither a flag nor the closing bracket.
  if (p.substr(0, 2) != "(?") return 0;
  std::size_t j = 2;
  while (j < p.size() && ((p[j] >= 'a' && p[j] <= 'z') || p[j] == '-')) ++j;
  return (j < p.size() && p[j] == ')') ? j + 1 : 0;
}

std::optional<Translation> translate(std::string_view p) {
  Translation out;
  std::string& o = out.pattern;
  // Tells what was translated last. A "\b" can be rewritten only if the character before it is
  // known, which is so after a Literal.
  enum class Kind { None, Literal, NegClassStar, Other };
  Kind last = Kind::None;
  char last_char = 0;
  // For NegClassStar: where the class began in `o`, its token, and what stood before it.
  std::size_t last_class_at = 0;
  ClassToken last_class;
  Kind before_class = Kind::None;
  char before_class_char = 0;

  const std::size_t start = flags_end(p);
  o.append(p.substr(0, start));
  for (std::size_t i = start; i < p.size();) {
    char c = p[i];
    if (c == '[') {
      auto cls = read_class(p, i);
      if (!cls) return std::nullopt;
      const Kind prev = last;
      const char prev_char = last_char;
      const std::size_t at = o.size();
      o += class_text(*cls);
      i = cls->end;
      last = Kind::Other;
      if (cls->negated && i < p.size() && p[i] == '*') {
        o.push_back('*');
        ++i;
        last = Kind::NegClassStar;
        last_class_at = at;
        last_class = std::move(*cls);
        before_class = prev;
        before_class_char = prev_char;
      }
      continue;
    }
    if (c == '\\' && i + 1 < p.size()) {
      char e = p[i + 1];
      if (e == 's' || e == 'w') {
        o += '[';
        o += e == 's' ? kSpaceBody : kWordBody;
        o += ']';
        last = Kind::Other;
        i += 2;
        continue;
      }
      if (e == 'S' || e == 'W') {
        o += "[^";
        o += e == 'S' ? kSpaceBody : kWordBody;
        o += ']';
        last = Kind::Other;
        i += 2;
        continue;
      }
      if (e == 'B') return std::nullopt;
      if (e == 'b') {
        const std::size_t after = i + 2;
        if (after == p.size()) {
          // "lit\b" at the end, after a head of literals only.
          if (last != Kind::Literal) return std::nullopt;
          for (std::size_t k = start; k < i; ++k)
            if (is_meta(p[k])) return std::nullopt;
          // A boundary needs a word character on exactly one side. "end\b" ends in one, so the
          // next character must not be one; after a literal ":" it must be.
          out.trailing_next_is_word = !ascii_word(last_char);
          return out;
        }
        if (p[after] == '[' && last == Kind::Literal && ascii_word(last_char)) {
          // "lit\b[^X]*y": the first character taken by [^X]* must be no word character.
          auto cls = read_class(p, after);
          if (!cls || !cls->negated || cls->end >= p.size() || p[cls->end] != '*') return std::nullopt;
          std::size_t next = cls->end + 1;
          // If the class takes nothing, a character that follows it in the pattern stands at the
          // boundary itself, so it must be plain ASCII and no word character.
          bool next_ok = next == p.size() || (!is_meta(p[next]) && !ascii_word(p[next]) &&
                                              static_cast<unsigned char>(p[next]) < 0x80);
          if (!next_ok) return std::nullopt;
          // "<a\b[^>]*>" becomes "<a", then optionally one character that is neither ">" nor a
          // word character followed by "[^>]*", then ">". So "<a>" and "<a href>" match and
          // "<abbr>" does not.
          o += "(?:[^" + cls->body + std::string(kWordBody) + "]" + class_text(*cls) + "*)?";
          last = Kind::Other;
          i = next;
          continue;
        }
        if (after < p.size() && ascii_word(p[after]) && last == Kind::NegClassStar && before_class == Kind::Literal &&
            ascii_word(before_class_char)) {
          // "lit[^X]*\bword": [^X]* must end in a character that is no word character.
          o.resize(last_class_at);
          o += class_text(last_class) + "*[^" + last_class.body + std::string(kWordBody) + "]";
          last = Kind::Other;
          i = after;
          continue;
        }
        return std::nullopt;
      }
      o.append(p.substr(i, 2));
      // An escaped letter or digit, such as \d, may stand for many characters, so it doesn't count
      // as a known literal; "\." does.
      last = ascii_word(e) ? Kind::Other : Kind::Literal;
      last_char = e;
      i += 2;
      continue;
    }
    o.push_back(c);
    if (is_meta(c)) {
      last = Kind::Other;
    } else {
      last = Kind::Literal;
      last_char = c;
    }
    ++i;
  }
  return out;
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern) {
  auto t = translate(pattern);
  if (!t) return std::nullopt;
  RE2::Options options;
  options.set_log_errors(false);
  // Room for the automaton of large Unicode classes over big pages, so that
  // the search stays on the fast DFA.
  options.set_max_mem(64 << 20);
  auto re = std::make_unique<RE2>(t->pattern, options);
  if (!re->ok()) return std::nullopt;
  Regex r;
  r.groups_ = re->NumberOfCapturingGroups();
  r.re_ = std::move(re);
  r.trailing_boundary_wants_word_ = t->trailing_next_is_word;
  // Stores 'w' or 's', which sends count down its path without RE2.
  if (pattern == "\\w+" || pattern == "\\s+") r.run_class_ = pattern[1];
  return r;
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::size_t Regex::next_position(std::string_view text, std::size_t i) {
  // One past the text's size is the value that ends the loop in find_into; the size itself is
  // still a valid start, for an empty match.
  if (i >= text.size()) return text.size() + 1;
  std::size_t len = 1;
  code_point_at(text, i, len);
  return i + (len == 0 ? 1 : len);
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t from) const {
  RegexMatch m;
  if (!find_into(text, from, m, true)) return std::nullopt;
  return m;
}

bool Regex::find_into(std::string_view text, std::size_t from, RegexMatch& m, bool with_groups) const {
  constexpr int kStackGroups = 16;
  // Without groups only the whole match is asked for, which is less work for RE2.
  const int n = with_groups ? groups_ + 1 : 1;
  re2::StringPiece stack[kStackGroups];
  std::vector<re2::StringPiece> heap;
  re2::StringPiece* sub = stack;
  // Patterns of up to 15 groups plus the whole match fit on the stack, so most searches need no
  // allocation here.
  if (n > kStackGroups) {
    heap.resize(static_cast<std::size_t>(n));
    sub = heap.data();
  }
  re2::StringPiece whole(text.data(), text.size());
  while (from <= text.size()) {
    if (!re_->Match(whole, from, text.size(), RE2::UNANCHORED, sub, n)) return false;
    const std::size_t begin = static_cast<std::size_t>(sub[0].data() - text.data());
    const std::size_t end = begin + sub[0].size();
    if (trailing_boundary_wants_word_) {
      bool next_is_word = false;
      // The end of the text counts as no word character.
      if (end < text.size()) {
        std::size_t len = 0;
        next_is_word = is_word_char(code_point_at(text, end, len));
      }
      if (next_is_word != *trailing_boundary_wants_word_) {
        // Retries one character after the start of the rejected match, not after its end, so that
        // overlapping candidates aren't missed. "end\b" in "endend" is rejected at 0, searched
        // again from 1 and found at 3.
        from = next_position(text, begin);
        continue;
      }
    }
    m.begin = begin;
    m.end = end;
    m.groups.clear();
    if (with_groups) {
      for (int i = 0; i < n; ++i) {
        // A null pointer marks a group that took no part in the match, as opposed to one that
        // matched empty text. The groups are views into `text` and last only as long as it does.
        if (sub[i].data() == nullptr)
          m.groups.emplace_back(std::nullopt);
        else
          m.groups.emplace_back(std::string_view(sub[i].data(), sub[i].size()));
      }
    }
    return true;
  }
  return false;
}

std::size_t Regex::count(std::string_view text) const {
  std::size_t n = 0;
  if (run_class_ != 0) {
    bool inside = false;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t len = 1;
      const auto byte = static_cast<unsigned char>(text[i]);
      const char32_t c = byte < 0x80 ? byte : code_point_at(text, i, len);
      const bool member = run_class_ == 'w' ? is_word_char(c) : is_unicode_space(c);
      // Each run of members is one match of the pattern, so it is enough to count where runs
      // begin: "ab  c" has two for \w+ and one for \s+.
      if (member && !inside) ++n;
      inside = member;
      i += len;
    }
    return n;
  }
  for_each_span(text, [&](std::size_t, std::size_t) { ++n; });
  return n;
}

std::string Regex::remove_all(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;
  for_each_span(text, [&](std::size_t begin, std::size_t end) {
    // Copies the text between the previous match and this one. Removing "\s+" from "a b  c"
    // appends "a" and "b" here and "c" after the loop.
    out.append(text.substr(kept, begin - kept));
    kept = end;
  });
  out.append(text.substr(std::min(kept, text.size())));
  return out;
}

}  // namespace lumanto::webtools
