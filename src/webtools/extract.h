#pragma once
// A page read as a browser reads it: parsed by an HTML5 parser into a tree,
// with character references decoded and comments, scripts and attribute
// quoting handled by the standard's rules. The parse is bounded in time and
// memory, and what reaches it tag by tag (tag_bounds.h), since the standard's
// algorithms are far from linear on hostile pages. What isn't found is an
// empty text or 0.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumanto::webtools {

struct ParseLimits {
  std::chrono::milliseconds time{5000};
  std::size_t memory_bytes = 512u << 20;
};

inline constexpr std::string_view kPageTooComplex = "La página es demasiado compleja para analizarla.";

class HtmlDocument {
 public:
  // The page's tree, or kPageTooComplex when a limit was reached.
  static std::expected<HtmlDocument, std::string> parse(std::string_view html, const ParseLimits& limits = {});

  HtmlDocument(HtmlDocument&&) noexcept;
  HtmlDocument& operator=(HtmlDocument&&) noexcept;
  ~HtmlDocument();

  // The text of the first title element, trimmed.
  std::string title() const;
  // The content of the first meta element whose name (or, without a name,
  // property) equals the given one, ASCII case aside; trimmed. The first such
  // element answers even with an empty content.
  std::string meta_content(std::optional<std::string_view> name, std::optional<std::string_view> property) const;
  // The href of the first link whose rel holds the token "canonical" and
  // whose href isn't blank; trimmed.
  std::string canonical() const;
  // The character set a meta element declares (its charset attribute, or
  // the charset= of an http-equiv content-type), cut at the first character
  // outside letters, digits, "_" and "-".
  std::string charset() const;
  // Elements of the HTML namespace with that (lower-case) name.
  std::size_t count_elements(std::string_view name) const;
  // img elements without an alt attribute.
  std::size_t images_missing_alt() const;
  // Every text of the document joined without separators (scripts, styles
  // and the head included; comments not).
  std::string text() const;
  bool html_has_lang() const;

  struct Anchor {
    std::string href;  // as written, untrimmed
    bool nofollow = false;  // "nofollow" in any attribute's name or value
  };
  // The a elements with an href, in document order.
  std::vector<Anchor> anchors() const;

 private:
  struct Tree;
  explicit HtmlDocument(std::unique_ptr<Tree> tree);
  std::unique_ptr<Tree> tree_;
};

}  // namespace lumanto::webtools
