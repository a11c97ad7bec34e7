/*
 * Converts résumé documents between CvDocument, JSON values and file text, and supplies their
 * timestamps, file stems and default titles. Both readers and the file writer walk kFields, whose
 * order is the order of the written file and of the array form. The content goes its own way at
 * index kContent, while the other six members are texts reached through text_field. Failures come
 * back as Result errors, and the writer reports bad UTF-8 with the JSON library's own message.
 */
#include "curriculum/cv_document.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>

#include "core/json_text_reader.h"
#include "core/json_types.h"
#include "core/record_reader.h"
#include "core/text.h"

namespace lumanto::curriculum {

namespace {

using core::AppError;
using core::fail;
using core::Result;

// The position of "content" in kFields. The case numbers in text_field follow the same positions,
// so reordering the table means changing all three.
constexpr std::size_t kContent = 4;
constexpr std::array<core::RecordField, 7> kFields = {{
    {"id"}, {"title"}, {"templateSlug"}, {"language"}, {"content", false}, {"createdAt"}, {"updatedAt"},
}};

// Works for a document and a const one alike.
template <class Doc>
auto& text_field(Doc& doc, std::size_t i) {
  // Index 4 has no case and would land on updated_at, so callers must handle kContent first.
  switch (i) {
    case 0: return doc.id;
    case 1: return doc.title;
    case 2: return doc.template_slug;
    case 3: return doc.language;
    case 5: return doc.created_at;
    default: return doc.updated_at;
  }
}

// Writes what dump(2) of the library writes, straight into `out`, without
// building a record around the content. False on a text that is not UTF-8:
// the caller then asks the library for its message.
class IndentedWriter {
 public:
  explicit IndentedWriter(std::string& out) : out_(out) {}

  // Writes one quoted, escaped text. On false the buffer already holds part of it, so the caller
  // must drop the whole output.
  bool string(std::string_view text) {
    out_ += '"';
    const std::size_t n = text.size();
    // start marks the first byte not yet copied; unescaped stretches are appended in one go when
    // an escape or the end is reached.
    std::size_t start = 0, i = 0;
    while (i < n) {
      // Eight plain ASCII bytes at a time: none below 0x20, no quote, no
      // backslash, no high bit.
      if (i + 8 <= n) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        std::uint64_t quote = w ^ (kOnes * '"'), slash = w ^ (kOnes * '\\');
        // Sets the high bit of a byte that needs a closer look. A quote becomes 0 after the xor,
        // and 0 - 1 borrows into the high bit; a byte below 0x20 does the same when 0x20 is taken
        // off. A borrow can also flag the byte after a real hit, but never hides one, and the
        // byte-wise path below then sorts it out.
        std::uint64_t special = (w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash)) & kHigh;
        if (special == 0) {
          i += 8;
          continue;
        }
      }
      auto b = static_cast<unsigned char>(text[i]);
      if (b >= 0x80) {
        // The lead byte gives the length: 0xC3 means 2, 0xE2 means 3. A stray continuation byte
        // gets 1 and fails the check on its own.
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (i + len > n || !core::is_valid_utf8(text.substr(i, len))) return false;
        i += len;
        continue;
      }
      if (b >= 0x20 && b != '"' && b != '\\') {
        ++i;
        continue;
      }
      out_.append(text.substr(start, i - start));
      // Moves past the escaped byte, so the next stretch copied does not include it.
      start = ++i;
      switch (b) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escaped[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
          out_.append(escaped, sizeof escaped);
        }
      }
    }
    out_.append(text.substr(start));
    out_ += '"';
    return true;
  }

  void newline(std::size_t level) {
    out_ += '\n';
    out_.append(level * 2, ' ');
  }

  // Writes a value by recursion. level is the depth of the line the value starts on: its members
  // go one deeper and its closing bracket returns to it.
  bool value(const core::SortedJson& v, std::size_t level) {
    switch (v.type()) {
      case Json::value_t::object: {
        const auto& map = v.get_ref<const core::SortedJson::object_t&>();
        // Empty containers stay on one line, as the library writes them.
        if (map.empty()) {
          out_ += "{}";
          return true;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : map) {
          if (!first) out_ += ',';
          first = false;
          newline(level + 1);
          if (!string(key)) return false;
          out_ += ": ";
          if (!value(member, level + 1)) return false;
        }
        newline(level);
        out_ += '}';
        return true;
      }
      case Json::value_t::array: {
        const auto& items = v.get_ref<const core::SortedJson::array_t&>();
        if (items.empty()) {
          out_ += "[]";
          return true;
        }
        out_ += '[';
        bool first = true;
        for (const auto& item : items) {
          if (!first) out_ += ',';
          first = false;
          newline(level + 1);
          if (!value(item, level + 1)) return false;
        }
        newline(level);
        out_ += ']';
        return true;
      }
      case Json::value_t::string: return string(v.get_ref<const std::string&>());
      case Json::value_t::number_float: out_ += v.dump(); return true;  // the library's own digits
      case Json::value_t::number_integer: out_ += fmt::format_int(v.get<std::int64_t>()).str(); return true;
      case Json::value_t::number_unsigned: out_ += fmt::format_int(v.get<std::uint64_t>()).str(); return true;
      case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; return true;
      default: out_ += v.dump(); return true;
    }
  }

 private:
  std::string& out_;
};

// What a dump of `value` would have thrown.
AppError dump_error(const Json& value) {
  try {
    (void)value.dump(2);
  } catch (const Json::exception& e) {
    return AppError::msg(e.what());
  }
  return AppError::msg("invalid UTF-8");
}

}  // namespace

// Takes the document apart by moving, so the value is hollow afterwards, even when the content is
// refused at the end.
Result<CvDocument> read_cv_document_value(Json& value) {
  auto fields = core::read_record_fields(value, "CvDocument", kFields);
  if (!fields) return fail(fields.error());
  // The fields point into `value`, which is ours to take apart.
  auto field = [&](std::size_t i) -> Json& { return const_cast<Json&>(*(*fields)[i]); };
  CvDocument doc;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i == kContent) continue;
    // get_ref throws on a member that is no string, so the record check above has to come first.
    text_field(doc, i) = std::move(field(i).get_ref<std::string&>());
  }
  // The document's own container is the first level; deeper content could
  // be saved but never read back.
  auto content = core::sorted_json(std::move(field(kContent)), 2);
  if (!content) return fail(content.error());
  doc.content = std::move(*content);
  return doc;
}

// Parses straight from text without building a JSON value for the whole record. It takes an object
// with its keys in any order or an array with the fields in kFields order.
Result<CvDocument> read_cv_document_text(std::string_view text) {
  core::JsonTextReader reader(text);
  CvDocument doc;
  auto read_field = [&](std::size_t i) -> Result<void> {
    if (i == kContent) {
      auto value = reader.read_value();
      if (!value) return fail(value.error());
      doc.content = std::move(*value);
      return {};
    }
    if (reader.peek() != '"' || reader.at_end()) {
      auto found = reader.describe_next();
      if (!found) return fail(found.error());
      return fail(reader.error(core::described_type_text(*found, "a string")));
    }
    auto s = reader.read_string();
    if (!s) return fail(s.error());
    text_field(doc, i) = std::move(*s);
    return {};
  };

  char c = reader.peek();
  if (reader.at_end()) return fail(reader.error("EOF while parsing a value"));
  if (c == '{') {
    if (auto r = reader.begin_object(); !r) return fail(r.error());
    std::array<bool, kFields.size()> seen{};
    for (;;) {
      auto key = reader.next_key();
      if (!key) return fail(key.error());
      // An empty key marks the end of the object.
      if (!*key) break;
      std::size_t i = 0;
      while (i < kFields.size() && kFields[i].name != **key) ++i;
      // Unknown keys are read past, not refused.
      if (i == kFields.size()) {
        if (auto r = reader.skip_value(); !r) return fail(r.error());
        continue;
      }
      // Tested before the value is read, so a repeated key fails at once and cannot overwrite the
      // first value.
      if (seen[i]) return fail(reader.error(core::duplicate_field_text(kFields[i].name)));
      seen[i] = true;
      if (auto r = read_field(i); !r) return fail(r.error());
    }
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (!seen[i]) return fail(reader.error(core::missing_field_text(kFields[i].name)));
  } else if (c == '[') {
    if (auto r = reader.begin_array(); !r) return fail(r.error());
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto more = reader.next_element();
      if (!more) return fail(more.error());
      // A short array reports how many elements it had: i is 2 when the third is missing.
      if (!*more)
        return fail(reader.error(core::record_length_text(i, "CvDocument", kFields.size())));
      if (auto r = read_field(i); !r) return fail(r.error());
    }
    if (auto r = reader.end_array(); !r) return fail(r.error());
  } else {
    auto found = reader.describe_next();
    if (!found) return fail(found.error());
    return fail(reader.error(core::described_type_text(*found, "struct CvDocument")));
  }
  if (auto r = reader.expect_end(); !r) return fail(r.error());
  return doc;
}

Result<std::string> indented_json_text(const core::SortedJson& value) {
  std::string out;
  if (!IndentedWriter(out).value(value, 0)) return fail(dump_error(value));
  return out;
}

Result<std::string> cv_document_file_text(CvDocument& doc) {
  // The top level in its fixed order, the content as it is held (in byte
  // order), written in one pass into a buffer about the file's size.
  std::string out;
  std::size_t texts = 0;
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (i != kContent) texts += text_field(doc, i).size();
  // Counts the six texts and allows 4096 bytes for the content and the keys; larger content makes
  // the string grow.
  out.reserve(texts + 4096);
  IndentedWriter writer(out);
  out += '{';
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i > 0) out += ',';
    writer.newline(1);
    // The result can be ignored, since the field names are plain ASCII.
    writer.string(kFields[i].name);
    out += ": ";
    // The content starts on a line of level 1, so its own members are indented by four spaces.
    bool ok = i == kContent ? writer.value(doc.content, 1) : writer.string(text_field(doc, i));
    // Only the field that failed is dumped again, so the message concerns that value alone.
    if (!ok) return fail(dump_error(i == kContent ? doc.content : Json(text_field(doc, i))));
  }
  writer.newline(0);
  out += '}';
  return out;
}

Json cv_document_json(CvDocument&& doc) {
  Json out = Json::object();
  auto& map = out.get_ref<Json::object_t&>();
  map.reserve(7);
  // Appended without a search for an equal key, so the names must stay distinct; they keep the
  // order of kFields.
  map.emplace_back("id", std::move(doc.id));
  map.emplace_back("title", std::move(doc.title));
  map.emplace_back("templateSlug", std::move(doc.template_slug));
  map.emplace_back("language", std::move(doc.language));
  map.emplace_back("content", std::move(doc.content));
  map.emplace_back("createdAt", std::move(doc.created_at));
  map.emplace_back("updatedAt", std::move(doc.updated_at));
  return out;
}

std::string cv_time_text(std::int64_t unix_nanoseconds) {
  std::int64_t secs = unix_nanoseconds / 1'000'000'000;
  std::int64_t nanos = unix_nanoseconds % 1'000'000'000;
  // Division truncates towards zero, so times before 1970 need a borrow: -1 gives 0 seconds and -1
  // nanoseconds, which become -1 and 999999999, written as 1969-12-31T23:59:59.999999999+00:00.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string fraction;
  if (nanos == 0)
    fraction = "";
  else if (nanos % 1'000'000 == 0)
    fraction = fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0)
    fraction = fmt::format(".{:06}", nanos / 1'000);
  else
    fraction = fmt::format(".{:09}", nanos);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

std::string cv_time_now() {
  auto now = std::chrono::system_clock::now();
  return cv_time_text(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
}

// Drops every character but ASCII letters, digits, '_' and '-': "a/b.c" gives "abc". The result is
// empty when nothing is left.
std::string cv_file_stem(std::string_view id) {
  std::string out;
  for (char c : id)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      out += c;
  return out;
}

// Builds the title from personal.fullName, trimmed; a missing, blank or non-text name at any step
// leads to the fixed title.
std::string derived_cv_title(const core::SortedJson& content) {
  if (content.is_object()) {
    auto personal = content.find("personal");
    if (personal != content.end() && personal->is_object()) {
      auto name = personal->find("fullName");
      if (name != personal->end() && name->is_string()) {
        std::string_view trimmed = core::trim(name->get_ref<const std::string&>());
        if (!trimmed.empty()) return std::string(trimmed) + " — CV";
      }
    }
  }
  return "Currículum sin título";
}

}  // namespace lumanto::curriculum
