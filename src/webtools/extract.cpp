#include "webtools/extract.h"

#include <gumbo.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/text.h"
#include "webtools/tag_bounds.h"
#include "webtools/unicode.h"

namespace lumanto::webtools {

namespace {

using Clock = std::chrono::steady_clock;

// Every allocation of one parse comes from a few large blocks, bumped and
// freed together: the parser allocates and frees by the million, and its
// own release is recursive (a deep page would overflow the stack). A block
// is given back to the bump only when it was the last one handed out (a
// buffer that grows); the rest waits for the end of the parse. A limit
// reached inside the parser leaves it by longjmp; only the parser's C frames
// lie in between, and every byte they held is in the blocks.
struct Arena {
  static constexpr std::size_t kBlock = 1u << 20;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  struct alignas(std::max_align_t) Header {
    std::size_t size;
  };
  // With their sizes. Under AddressSanitizer everything of a block but the
  // parser's live allocations is poisoned, so its overflows and uses after
  // release still show.
  std::vector<std::pair<char*, std::size_t>> blocks;
  char* next = nullptr;
  char* end = nullptr;
  std::size_t reserved = 0;
  std::size_t calls = 0;
  std::size_t memory_limit = 0;
  Clock::time_point deadline;
  std::jmp_buf stop;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (auto [b, size] : blocks) {
      ASAN_UNPOISON_MEMORY_REGION(b, size);
      std::free(b);
    }
  }
};

Arena::Header* header_of(void* ptr) { return static_cast<Arena::Header*>(ptr) - 1; }

std::size_t size_in(Arena::Header* h) {
  ASAN_UNPOISON_MEMORY_REGION(h, sizeof(Arena::Header));
  const std::size_t size = h->size;
  ASAN_POISON_MEMORY_REGION(h, sizeof(Arena::Header));
  return size;
}

void* hand_out(Arena::Header* h, std::size_t rounded, std::size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(h, sizeof(Arena::Header));
  h->size = rounded;
  ASAN_POISON_MEMORY_REGION(h, sizeof(Arena::Header));
  ASAN_UNPOISON_MEMORY_REGION(h + 1, size);
  return h + 1;
}

void* arena_alloc(void* userdata, size_t size) {
  auto* arena = static_cast<Arena*>(userdata);
  const std::size_t rounded = (size + Arena::kAlign - 1) / Arena::kAlign * Arena::kAlign;
  const std::size_t need = sizeof(Arena::Header) + rounded;
  // The clock is read now and then: allocations come by the million.
  if ((++arena->calls & 255u) == 0 && Clock::now() > arena->deadline) std::longjmp(arena->stop, 1);
  if (static_cast<std::size_t>(arena->end - arena->next) < need) {
    const std::size_t block = std::max(need, Arena::kBlock);
    // The list of blocks never grows here (no C++ allocation below the parser's frames).
    const bool room = arena->blocks.size() < arena->blocks.capacity() && arena->reserved + block <= arena->memory_limit;
    void* raw = room ? std::malloc(block) : nullptr;
    if (raw == nullptr) std::longjmp(arena->stop, 1);
    ASAN_POISON_MEMORY_REGION(raw, block);
    arena->blocks.emplace_back(static_cast<char*>(raw), block);
    arena->reserved += block;
    // A block of its own for a large allocation leaves the current one in use.
    if (block > Arena::kBlock) return hand_out(static_cast<Arena::Header*>(raw), rounded, size);
    arena->next = static_cast<char*>(raw);
    arena->end = arena->next + block;
  }
  auto* h = reinterpret_cast<Arena::Header*>(arena->next);
  arena->next += need;
  return hand_out(h, rounded, size);
}

void arena_free(void* userdata, void* ptr) {
  if (ptr == nullptr) return;
  auto* arena = static_cast<Arena*>(userdata);
  Arena::Header* h = header_of(ptr);
  const std::size_t size = size_in(h);
  ASAN_POISON_MEMORY_REGION(ptr, size);
  if (static_cast<char*>(ptr) + size == arena->next) arena->next = reinterpret_cast<char*>(h);
}

// No object with a destructor lives in this frame: the jump skips only C.
GumboOutput* parse_in(Arena& arena, const GumboOptions& options, const char* data, std::size_t size) {
  if (setjmp(arena.stop) != 0) return nullptr;
  return gumbo_parse_with_options(&options, data, size);
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string trimmed(std::string_view s) { return std::string(core::trim(s)); }

const char* attribute(const GumboNode* node, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
  return a == nullptr ? nullptr : a->value;
}

// Letters, digits, "_" and "-" from the start.
std::string charset_token(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size()) {
    char c = s[n];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) break;
    ++n;
  }
  return std::string(s.substr(0, n));
}

// The value after "charset=" in a content-type, as the standard's
// extraction from a meta element reads it.
std::string charset_in_content(std::string_view content) {
  for (std::size_t at = 0; at + 7 <= content.size(); ++at) {
    if (!core::iequals_ascii(content.substr(at, 7), "charset")) continue;
    std::size_t i = at + 7;
    while (i < content.size() && is_ascii_space(content[i])) ++i;
    if (i >= content.size() || content[i] != '=') continue;
    ++i;
    while (i < content.size() && is_ascii_space(content[i])) ++i;
    if (i < content.size() && (content[i] == '"' || content[i] == '\'')) ++i;
    return charset_token(content.substr(i));
  }
  return {};
}

bool has_token(std::string_view list, std::string_view token) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_ascii_space(list[i])) ++i;
    std::size_t j = i;
    while (j < list.size() && !is_ascii_space(list[j])) ++j;
    if (j > i && core::iequals_ascii(list.substr(i, j - i), token)) return true;
    i = j;
  }
  return false;
}

}  // namespace

struct HtmlDocument::Tree {
  Arena arena;
  GumboOptions options{};
  GumboOutput* output = nullptr;
  std::vector<const GumboNode*> elements;  // document order
  std::string text;
  // The page with its oversized tags cut, when it had any: the tree points into it.
  std::string bounded;

  std::vector<const GumboNode*> named(GumboTag tag) const {
    std::vector<const GumboNode*> out;
    for (const GumboNode* e : elements)
      if (e->v.element.tag == tag) out.push_back(e);
    return out;
  }
};

HtmlDocument::HtmlDocument(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}
HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

std::expected<HtmlDocument, std::string> HtmlDocument::parse(std::string_view html, const ParseLimits& limits) {
  auto tree = std::make_unique<Tree>();
  tree->arena.memory_limit = limits.memory_bytes;
  // Every block is at least kBlock bytes, so the limit bounds their count.
  tree->arena.blocks.reserve(limits.memory_bytes / Arena::kBlock + 2);
  tree->arena.deadline = Clock::now() + limits.time;
  tree->options = kGumboDefaultOptions;
  tree->options.allocator = arena_alloc;
  tree->options.deallocator = arena_free;
  tree->options.userdata = &tree->arena;
  // Errors are not read: keeping none saves their memory.
  tree->options.max_errors = 0;
  const std::string_view input = bound_tags(html, tree->bounded);
  tree->output = parse_in(tree->arena, tree->options, input.data(), input.size());
  if (tree->output == nullptr) return std::unexpected(std::string(kPageTooComplex));

  // One walk without recursion: a page may nest a million deep.
  std::vector<const GumboNode*> stack{tree->output->document};
  while (!stack.empty()) {
    if (Clock::now() > tree->arena.deadline) return std::unexpected(std::string(kPageTooComplex));
    const GumboNode* node = stack.back();
    stack.pop_back();
    const GumboVector* children = nullptr;
    switch (node->type) {
      case GUMBO_NODE_DOCUMENT: children = &node->v.document.children; break;
      case GUMBO_NODE_ELEMENT:
        tree->elements.push_back(node);
        children = &node->v.element.children;
        break;
      case GUMBO_NODE_TEMPLATE:
        // A template's content is no part of the document a browser queries.
        tree->elements.push_back(node);
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE: tree->text += node->v.text.text; break;
      case GUMBO_NODE_COMMENT: break;
    }
    if (children == nullptr) continue;
    for (unsigned i = children->length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
  }
  return HtmlDocument(std::move(tree));
}

std::string HtmlDocument::title() const {
  for (const GumboNode* e : tree_->elements) {
    if (e->v.element.tag != GUMBO_TAG_TITLE) continue;
    // Its text content: every text below it, in order.
    std::string text;
    std::vector<const GumboNode*> stack{e};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
        text += node->v.text.text;
      } else if (node->type == GUMBO_NODE_ELEMENT) {
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
      }
    }
    return trimmed(text);
  }
  return {};
}

std::string HtmlDocument::meta_content(std::optional<std::string_view> name,
                                       std::optional<std::string_view> property) const {
  auto lookup = [&](const char* attr, std::string_view wanted) -> std::optional<std::string> {
    for (const GumboNode* e : tree_->named(GUMBO_TAG_META)) {
      const char* value = attribute(e, attr);
      if (value == nullptr || !core::iequals_ascii(value, wanted)) continue;
      const char* content = attribute(e, "content");
      return trimmed(content == nullptr ? "" : content);
    }
    return std::nullopt;
  };
  if (name) {
    if (auto found = lookup("name", *name)) return *found;
  }
  if (property) {
    if (auto found = lookup("property", *property)) return *found;
  }
  return {};
}

std::string HtmlDocument::canonical() const {
  for (const GumboNode* e : tree_->named(GUMBO_TAG_LINK)) {
    const char* rel = attribute(e, "rel");
    const char* href = attribute(e, "href");
    if (rel == nullptr || href == nullptr || !has_token(rel, "canonical")) continue;
    std::string h = trimmed(href);
    if (!h.empty()) return h;
  }
  return {};
}

std::string HtmlDocument::charset() const {
  for (const GumboNode* e : tree_->named(GUMBO_TAG_META)) {
    std::string found;
    if (const char* cs = attribute(e, "charset")) {
      found = charset_token(core::trim(cs));
    } else if (const char* equiv = attribute(e, "http-equiv"); equiv != nullptr &&
                                                                 core::iequals_ascii(core::trim(equiv), "content-type")) {
      if (const char* content = attribute(e, "content")) found = charset_in_content(content);
    }
    if (!found.empty()) return found;
  }
  return {};
}

std::size_t HtmlDocument::count_elements(std::string_view name) const {
  GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
  if (tag == GUMBO_TAG_UNKNOWN) return 0;
  std::size_t n = 0;
  for (const GumboNode* e : tree_->elements)
    if (e->v.element.tag == tag && e->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) ++n;
  return n;
}

std::size_t HtmlDocument::images_missing_alt() const {
  std::size_t n = 0;
  for (const GumboNode* e : tree_->named(GUMBO_TAG_IMG))
    if (e->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && attribute(e, "alt") == nullptr) ++n;
  return n;
}

std::string HtmlDocument::text() const { return tree_->text; }

bool HtmlDocument::html_has_lang() const {
  const GumboNode* root = tree_->output->root;
  return root != nullptr && root->type == GUMBO_NODE_ELEMENT && attribute(root, "lang") != nullptr;
}

std::vector<HtmlDocument::Anchor> HtmlDocument::anchors() const {
  std::vector<Anchor> out;
  for (const GumboNode* e : tree_->named(GUMBO_TAG_A)) {
    if (e->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) continue;
    const char* href = attribute(e, "href");
    if (href == nullptr) continue;
    Anchor a{href, false};
    const GumboVector& attrs = e->v.element.attributes;
    for (unsigned i = 0; i < attrs.length && !a.nofollow; ++i) {
      auto* at = static_cast<const GumboAttribute*>(attrs.data[i]);
      a.nofollow = unicode_lower(at->name).find("nofollow") != std::string::npos ||
                   unicode_lower(at->value).find("nofollow") != std::string::npos;
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace lumanto::webtools
