#include "curriculum/cv_document.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <ctime>

#include "core/text.h"

namespace lumanto::curriculum {

namespace {

using core::AppError;
using core::fail;
using core::Result;

constexpr std::size_t kContent = 4;
constexpr std::array<core::RecordField, 7> kFields = {{
    {"id"}, {"title"}, {"templateSlug"}, {"language"}, {"content", false}, {"createdAt"}, {"updatedAt"},
}};

// Works for a document and a const one alike.
template <class Doc>
auto& text_field(Doc& doc, std::size_t i) {
  switch (i) {
    case 0: return doc.id;
    case 1: return doc.title;
    case 2: return doc.template_slug;
    case 3: return doc.language;
    case 5: return doc.created_at;
    default: return doc.updated_at;
  }
}

}  // namespace

Result<CvDocument> read_cv_document_value(const Json& value) {
  auto fields = core::read_record_fields(value, "CvDocument", kFields);
  if (!fields) return fail(fields.error());
  CvDocument doc;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i == kContent) continue;
    text_field(doc, i) = (*fields)[i]->get<std::string>();
  }
  // The document's own container is the first level; deeper content could
  // be saved but never read back.
  auto content = core::sorted_json(*(*fields)[kContent], 2);
  if (!content) return fail(content.error());
  doc.content = std::move(*content);
  return doc;
}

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
      return fail(reader.error(fmt::format("invalid type: {}, expected a string", *found)));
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
      if (!*key) break;
      std::size_t i = 0;
      while (i < kFields.size() && kFields[i].name != **key) ++i;
      if (i == kFields.size()) {
        if (auto r = reader.skip_value(); !r) return fail(r.error());
        continue;
      }
      if (seen[i]) return fail(reader.error(fmt::format("duplicate field `{}`", kFields[i].name)));
      seen[i] = true;
      if (auto r = read_field(i); !r) return fail(r.error());
    }
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (!seen[i]) return fail(reader.error(fmt::format("missing field `{}`", kFields[i].name)));
  } else if (c == '[') {
    if (auto r = reader.begin_array(); !r) return fail(r.error());
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto more = reader.next_element();
      if (!more) return fail(more.error());
      if (!*more)
        return fail(reader.error(fmt::format("invalid length {}, expected struct CvDocument with 7 elements", i)));
      if (auto r = read_field(i); !r) return fail(r.error());
    }
    if (auto r = reader.end_array(); !r) return fail(r.error());
  } else {
    auto found = reader.describe_next();
    if (!found) return fail(found.error());
    return fail(reader.error(fmt::format("invalid type: {}, expected struct CvDocument", *found)));
  }
  if (auto r = reader.expect_end(); !r) return fail(r.error());
  return doc;
}

Result<std::string> indented_json_text(const core::SortedJson& value) {
  try {
    return value.dump(2);
  } catch (const core::SortedJson::exception& e) {
    return fail(AppError::msg(e.what()));
  }
}

Result<std::string> cv_document_file_text(CvDocument& doc) {
  // One dump of the whole record: the top level in its fixed order, the
  // content as it is held (in byte order).
  Json record = Json::object();
  auto& map = record.get_ref<Json::object_t&>();
  map.reserve(kFields.size());
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i == kContent)
      map.emplace_back(std::string(kFields[i].name), std::move(doc.content));
    else
      map.emplace_back(std::string(kFields[i].name), text_field(doc, i));
  }
  Result<std::string> out;
  try {
    out = record.dump(2);
  } catch (const Json::exception& e) {
    out = fail(AppError::msg(e.what()));
  }
  doc.content = std::move((map.begin() + kContent)->second);
  return out;
}

Json cv_document_json(CvDocument&& doc) {
  Json out = Json::object();
  auto& map = out.get_ref<Json::object_t&>();
  map.reserve(7);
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

std::string cv_file_stem(std::string_view id) {
  std::string out;
  for (char c : id)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      out += c;
  return out;
}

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
