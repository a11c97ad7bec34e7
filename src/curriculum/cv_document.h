#pragma once
// One résumé as it is stored: the record, its two reading forms (a parsed
// value and a file's text), its file layout and its reply form.
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/sorted_json.h"

namespace lumanto::curriculum {

struct CvDocument {
  std::string id;
  std::string title;
  std::string template_slug;
  std::string language;
  // Members in byte order at every depth, as every written form needs them.
  core::SortedJson content;
  std::string created_at;
  std::string updated_at;
};

// A command argument, taken apart. Errors carry the reader's message alone.
core::Result<CvDocument> read_cv_document_value(Json& value);
// A stored file's text. Errors end with the place where reading stopped.
core::Result<CvDocument> read_cv_document_text(std::string_view text);

// The file: two spaces per level, content members in byte order, no final
// line feed. Fails when a text is not UTF-8 (the serialiser's message). The
// content is lent to the serialiser and given back.
core::Result<std::string> cv_document_file_text(CvDocument& doc);
// The reply: the same members in the same order; the content is moved.
Json cv_document_json(CvDocument&& doc);

// The value indented two spaces per level, members in byte order, no final
// line feed (the content of a file and of the JSON export).
core::Result<std::string> indented_json_text(const core::SortedJson& value);

// RFC 3339 in UTC with "+00:00" and 0, 3, 6 or 9 digits of fraction.
std::string cv_time_text(std::int64_t unix_nanoseconds);
std::string cv_time_now();

// The kept characters of an id (ASCII letters, digits, "_" and "-").
std::string cv_file_stem(std::string_view id);

// " — CV" after the trimmed personal.fullName, else "Currículum sin título".
std::string derived_cv_title(const core::SortedJson& content);

}  // namespace lumanto::curriculum
