#include "pdf/tools/request.h"

#include <fmt/format.h>

#include "core/json_types.h"

namespace lumanto::pdf {

namespace {
using core::ArgType;
using core::type_mismatch;

std::optional<std::string> missing(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::optional<std::string> check_text(const Json& obj, std::string_view key, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) return required ? missing(key) : std::nullopt;
  return type_mismatch(*it, ArgType::String);
}

std::optional<std::string> check_pdf_tool_options(const Json& v) {
  if (auto why = type_mismatch(v, ArgType::Object)) return why;
  for (const char* key : {"pages", "password", "text", "lang", "target_lang"})
    if (auto why = check_text(v, key, false)) return why;
  if (auto it = v.find("degrees"); it != v.end() && !it->is_null()) {
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return fmt::format("invalid value: integer `{}`, expected i64", it->get<std::uint64_t>());
    if (!it->is_number_integer()) {
      if (it->is_number_float())
        return fmt::format("invalid type: floating point `{}`, expected i64", it->get<double>());
      std::string why = type_mismatch(*it, ArgType::Integer).value_or("invalid type, expected u32");
      if (why.ends_with("u32")) why.replace(why.size() - 3, 3, "i64");
      return why;
    }
  }
  if (auto it = v.find("margin_pt"); it != v.end() && !it->is_null())
    if (auto why = type_mismatch(*it, ArgType::Number)) return why;
  return std::nullopt;
}

std::optional<std::string> check_pdf_tool_request(const Json& v) {
  if (auto why = type_mismatch(v, ArgType::Object)) return why;
  if (auto why = check_text(v, "slug", true)) return why;
  auto inputs = v.find("input_paths");
  if (inputs == v.end()) return missing("input_paths");
  if (auto why = type_mismatch(*inputs, ArgType::StringArray)) return why;
  if (auto why = check_text(v, "output_path", true)) return why;
  if (auto it = v.find("options"); it != v.end())
    if (auto why = check_pdf_tool_options(*it)) return why;
  return std::nullopt;
}

PdfToolOptions read_pdf_tool_options(const Json& v) {
  PdfToolOptions o;
  if (!v.is_object()) return o;
  auto text = [&](const char* key) {
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  o.pages = text("pages");
  o.password = text("password");
  o.text = text("text");
  o.lang = text("lang");
  o.target_lang = text("target_lang");
  if (auto it = v.find("degrees"); it != v.end() && it->is_number_integer()) o.degrees = it->get<std::int64_t>();
  if (auto it = v.find("margin_pt"); it != v.end() && it->is_number()) o.margin_pt = it->get<double>();
  return o;
}

RunPdfToolRequest read_pdf_tool_request(const Json& v) {
  RunPdfToolRequest r;
  r.slug = v.value("slug", std::string());
  for (const auto& p : v.at("input_paths")) r.input_paths.push_back(p.get<std::string>());
  r.output_path = v.value("output_path", std::string());
  if (auto it = v.find("options"); it != v.end()) r.options = read_pdf_tool_options(*it);
  return r;
}

}  // namespace

core::Result<RunPdfToolRequest> parse_pdf_tool_request(const Json& value) {
  if (auto why = check_pdf_tool_request(value)) return core::fail(core::AppError::msg(*why));
  return read_pdf_tool_request(value);
}

core::Result<PdfToolOptions> parse_pdf_tool_options(const Json& value) {
  if (auto why = check_pdf_tool_options(value)) return core::fail(core::AppError::msg(*why));
  return read_pdf_tool_options(value);
}

}  // namespace lumanto::pdf
