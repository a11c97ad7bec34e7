/*
 * Turns the JSON of one tool run into typed records and stops at the first value a reader refuses,
 * passing that reader's error on unchanged. The request parser reads its own fields and hands an
 * options map to the options parser, so options meet the same rules whichever of the two is
 * called.
 */
#include "pdf/tools/request.h"

#include <utility>

#include "core/record_reader.h"

namespace lumanto::pdf {

core::Result<PdfToolOptions> parse_pdf_tool_options(const Json& value) {
  if (auto ok = core::expect_map(value); !ok) return core::fail(ok.error());
  PdfToolOptions o;
  const std::pair<const char*, std::string*> texts[] = {
      {"pages", &o.pages}, {"password", &o.password}, {"text", &o.text}, {"lang", &o.lang}, {"target_lang", &o.target_lang}};
  for (auto [key, out] : texts)
    if (auto ok = core::read_text(value, key, *out); !ok) return core::fail(ok.error());
  if (auto ok = core::read_i64(value, "degrees", o.degrees); !ok) return core::fail(ok.error());
  if (auto ok = core::read_f64(value, "margin_pt", o.margin_pt); !ok) return core::fail(ok.error());
  return o;
}

core::Result<RunPdfToolRequest> parse_pdf_tool_request(const Json& value) {
  if (auto ok = core::expect_map(value); !ok) return core::fail(ok.error());
  RunPdfToolRequest r;
  if (auto ok = core::read_text(value, "slug", r.slug, true); !ok) return core::fail(ok.error());
  if (auto ok = core::read_texts(value, "input_paths", r.input_paths, core::Presence::Required); !ok)
    return core::fail(ok.error());
  if (auto ok = core::read_text(value, "output_path", r.output_path, true); !ok) return core::fail(ok.error());
  auto options = core::read_map(value, "options");
  if (!options) return core::fail(options.error());
  // With a null pointer the options keep their defaults: empty texts and unset numbers, for which
  // the tool table later picks 90 degrees or a margin of 24.0.
  if (*options != nullptr) {
    auto o = parse_pdf_tool_options(**options);
    if (!o) return core::fail(o.error());
    r.options = std::move(*o);
  }
  return r;
}

}  // namespace lumanto::pdf
