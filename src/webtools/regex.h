#pragma once
// Patterns in Perl syntax over RE2, so matching stays linear in the text, with
// the Unicode meaning of \s (White_Space), \w (letters, marks, decimal digits,
// connector punctuation) and \b, which RE2 itself reads as ASCII.
//
// RE2 has no look-around, so \b is taken in the forms that can be written
// without it, and any other use refuses to compile:
//   "lit\b" at the end of the pattern, after a literal head ("(?i)<h1\b");
//   "lit\b[^X]*y" with y a literal non-word character ("<img\b[^>]*>");
//   "lit[^X]*\bword" ("<html[^>]*\blang").
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace lumanto::webtools {

struct RegexMatch {
  // [0] is the whole match; a group that took no part in it is nothing.
  std::vector<std::optional<std::string_view>> groups;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view group_or_empty(std::size_t i) const {
    return i < groups.size() && groups[i] ? *groups[i] : std::string_view();
  }
};

class Regex {
 public:
  // Nothing when the pattern doesn't compile (or uses \b in another form).
  static std::optional<Regex> compile(std::string_view pattern);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // The leftmost match that starts at or after `from`.
  std::optional<RegexMatch> find(std::string_view text, std::size_t from = 0) const;
  // Successive non-overlapping matches, each search starting where the last
  // match ended; `visit` returns false to stop.
  template <class Visit>
  void for_each(std::string_view text, Visit&& visit) const {
    std::size_t from = 0;
    RegexMatch m;
    while (from <= text.size()) {
      if (!find_into(text, from, m, true)) return;
      if (!visit(static_cast<const RegexMatch&>(m))) return;
      from = m.end > m.begin ? m.end : next_position(text, m.end);
    }
  }
  std::size_t count(std::string_view text) const;
  // The text with every match removed.
  std::string remove_all(std::string_view text) const;
  int group_count() const { return groups_; }

 private:
  Regex() = default;
  static std::size_t next_position(std::string_view text, std::size_t i);
  // The match's span, and its groups when asked for.
  bool find_into(std::string_view text, std::size_t from, RegexMatch& m, bool with_groups) const;
  // Matches end to end over the text, spans only.
  template <class Visit>
  void for_each_span(std::string_view text, Visit&& visit) const {
    std::size_t from = 0;
    RegexMatch m;
    while (from <= text.size() && find_into(text, from, m, false)) {
      visit(m.begin, m.end);
      from = m.end > m.begin ? m.end : next_position(text, m.end);
    }
  }
  std::unique_ptr<re2::RE2> re_;
  int groups_ = 0;
  // "lit\b" at the end: the character after a match must be a word character
  // (true) or not one (false); unset when the pattern needs no such check.
  std::optional<bool> trailing_boundary_wants_word_;
  // "\w+" or "\s+" alone: runs of that class are counted by a scan, which
  // finds the same matches without a search per match.
  char run_class_ = 0;
};

}  // namespace lumanto::webtools
