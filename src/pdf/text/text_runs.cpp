/*
 * Turns a page's content into positioned text runs. extract_text_runs looks up the page and its
 * fonts, run_page_content decodes each content stream and hands its operations to a
 * TextInterpreter, and the hook set there passes non-blank shown text to run_of. One WorkBudget
 * goes by reference through that path, and once it is exhausted no further stream is decoded or
 * run. Content to be drawn repeatedly takes another way: parse_content_once stores its operations
 * and run_parsed_content replays them.
 */
#include "pdf/text/text_runs.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "pdf/text/pdf_access.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::text {

// The key is the object number, so one cache must serve one document only. Direct fonts have no
// number of their own: they would all share the key 0 0 and get the first one's decoder.
std::shared_ptr<const FontDecoder> FontCache::get(QPDF& doc, QPDFObjectHandle font) {
  if (!font.isIndirect()) return std::make_shared<const FontDecoder>(build_font_decoder(doc, font));
  const QPDFObjGen id = font.getObjGen();
  auto it = by_id_.find(id);
  if (it != by_id_.end()) return it->second;
  auto decoder = std::make_shared<const FontDecoder>(build_font_decoder(doc, font));
  by_id_.emplace(id, decoder);
  return decoder;
}

FontTable fonts_of_resources(QPDF& doc, QPDFObjectHandle resources, FontCache* cache) {
  FontTable table;
  try {
    QPDFObjectHandle fonts = dict_get(resources, "/Font");
    if (!fonts.isDictionary()) return table;
    for (const std::string& key : fonts.getKeys()) {
      QPDFObjectHandle font = fonts.getKey(key);
      // Dictionary keys carry the leading slash of a PDF name; the table is keyed without it.
      std::string name = key.substr(1);
      if (cache) table.emplace(std::move(name), cache->get(doc, font));
      else table.emplace(std::move(name), std::make_shared<const FontDecoder>(build_font_decoder(doc, font)));
    }
  } catch (const std::exception&) {
    // An error halfway gives an empty table rather than part of one.
    table.clear();
  }
  return table;
}

std::vector<QPDFObjectHandle> page_content_streams(QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> out;
  try {
    if (!page.isDictionary()) return out;
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
      const int n = contents.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = contents.getArrayItem(i);
        if (item.isIndirect() || item.isStream()) out.push_back(item);
      }
    } else if (contents.isStream()) {
      out.push_back(contents);
    }
  } catch (const std::exception&) {
  }
  return out;
}

// With 300,000 operations left in the document, a page gets 300,000 instead of its usual
// 1,000,000.
WorkBudget WorkBudget::page_within(const WorkBudget& document) {
  WorkBudget page;
  page.operations = std::min(kMaxPageOperations, document.operations);
  page.decoded_bytes = std::min(kMaxPageDecodedBytes, document.decoded_bytes);
  page.exhausted = document.exhausted;
  page.parsed_bytes = 0;
  return page;
}

// What the page used is start minus end, so page_start must be a copy taken before the run:
// 1,000,000 at the start and 400,000 at the end take 600,000 from the document. The inner min
// keeps the unsigned counters from wrapping below zero.
void WorkBudget::charge(const WorkBudget& page_start, const WorkBudget& page_end) {
  operations -= std::min(operations, page_start.operations - page_end.operations);
  decoded_bytes -= std::min(decoded_bytes, page_start.decoded_bytes - page_end.decoded_bytes);
  parsed_bytes += page_end.parsed_bytes - page_start.parsed_bytes;
  // A page that ran out of its own share does not end the document; one that
  // ran out of what the document had left does.
  if (operations == 0 || decoded_bytes == 0) exhausted = true;
}

std::optional<std::string> budgeted_stream_bytes(QPDFObjectHandle stream, WorkBudget& budget) {
  if (budget.exhausted) return std::nullopt;
  bool over_cap = false;
  std::optional<std::string> bytes =
      stream_bytes(stream, std::min(kMaxDecodedStreamBytes, budget.decoded_bytes), &over_cap);
  if (over_cap) {
    budget.exhausted = true;
    return std::nullopt;
  }
  // A stream that can't be read gives none but leaves the budget open, so run_page_content goes on
  // to the next one.
  if (!bytes || !budget.take_bytes(bytes->size())) return std::nullopt;
  return bytes;
}

void run_content_bytes(TextInterpreter& interpreter, std::string_view bytes, std::size_t stream_index,
                       WorkBudget& budget) {
  if (budget.exhausted) return;
  bool inline_images = false;
  budget.parsed_bytes += bytes.size();
  // Nothing reaches the interpreter in this pass, so a stream that breaks off halfway leaves no
  // runs behind. The inline image flag must also be known before begin_stream, since it decides
  // whether runs of the whole stream are rewritable.
  auto checked = parse_content_each(bytes, [&](ContentOperation& op) {
    if (op.op == "BI" || op.op == "ID" || op.op == "EI") inline_images = true;
    return true;
  });
  if (!checked) return;
  interpreter.begin_stream(inline_images);
  std::size_t index = 0;
  budget.parsed_bytes += bytes.size();
  (void)parse_content_each(bytes, [&](ContentOperation& op) {
    if (!budget.take_operation()) return false;
    interpreter.step(op, stream_index, index++);
    return !budget.exhausted;
  });
}

std::optional<ParsedContent> parse_content_once(std::string_view bytes, std::size_t memory_cap, WorkBudget& budget,
                                                bool* too_large) {
  if (too_large != nullptr) *too_large = false;
  ParsedContent parsed;
  // Stored operations take about as much as their text; growing to that
  // size step by step would copy them over and over.
  parsed.ops.reserve(std::min(memory_cap, bytes.size() + bytes.size() / 2));
  bool over = false;
  budget.parsed_bytes += bytes.size();
  auto done = parse_content_each(bytes, [&](ContentOperation& op) {
    if (op.op == "BI" || op.op == "ID" || op.op == "EI") parsed.inline_images = true;
    parsed.ops.append(op);
    // Checked after the append, so the store can pass the cap by one operation before parsing
    // stops.
    if (parsed.ops.memory() > memory_cap) {
      over = true;
      return false;
    }
    return true;
  });
  // Tested before the parser's own result, so that a stop at the cap is reported as too large and
  // not taken for malformed content.
  if (over) {
    if (too_large != nullptr) *too_large = true;
    return std::nullopt;
  }
  if (!done) return std::nullopt;
  return parsed;
}

// Each replay pays again: 100 operations drawn 50 times cost 5,000. Nothing is parsed here, so
// parsed_bytes stays as it is.
void run_parsed_content(TextInterpreter& interpreter, const ParsedContent& content, std::size_t stream_index,
                        WorkBudget& budget) {
  if (budget.exhausted) return;
  interpreter.begin_stream(content.inline_images);
  std::size_t index = 0;
  content.ops.each([&](const ContentOperation& op) {
    if (!budget.take_operation()) return false;
    interpreter.step(op, stream_index, index++);
    return !budget.exhausted;
  });
}

void run_page_content(TextInterpreter& interpreter, QPDFObjectHandle page, WorkBudget* budget) {
  WorkBudget own;
  WorkBudget& work = budget != nullptr ? *budget : own;
  const std::vector<QPDFObjectHandle> streams = page_content_streams(page);
  for (std::size_t i = 0; i < streams.size() && !work.exhausted; ++i) {
    std::optional<std::string> bytes = budgeted_stream_bytes(streams[i], work);
    if (!bytes) continue;
    run_content_bytes(interpreter, *bytes, i, work);
  }
}

std::optional<std::string> content_stream_bytes(QPDF& doc, QPDFObjGen id) {
  try {
    return stream_bytes(doc.getObject(id));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The text matrix and the page matrix combine into t, which maps the baseline's start (0, rise) to
// p0 and its end (advance, rise) to p1. The size is the font size times the length of t's vertical
// axis. With font size 10, advance 30, no rise and a plain scale of 2, the size is 20, the width
// 60, the height 24, and y lies 4.4 below the baseline.
TextRun run_of(const ShownText& s) {
  const Matrix t = s.tm * s.ctm;
  const float w = s.advance;
  const float p0x = s.rise * t.c + t.e, p0y = s.rise * t.d + t.f;
  const float p1x = w * t.a + s.rise * t.c + t.e, p1y = w * t.b + s.rise * t.d + t.f;
  const float h = s.font_size * std::sqrt(t.c * t.c + t.d * t.d);
  const float size = std::fabs(h);

  TextRun run;
  run.text = s.text;
  run.font_name = core::to_utf8_lossy(s.font_name);
  run.stream_index = s.stream_index;
  run.op_index = s.op_index;
  run.x = p0x;
  run.y = p0y - 0.22f * size;
  const float distance = std::hypot(p1x - p0x, p1y - p0y);
  const float min_width = 0.4f * size;
  // Width is measured along the baseline, so rotated text keeps its length. std::max would return
  // a NaN first argument, hence the checks that pick the other value.
  run.width = std::isnan(distance) ? min_width : std::isnan(min_width) ? distance : std::max(distance, min_width);
  const float min_height = 1.2f * size;
  run.height = std::isnan(min_height) ? 4.0f : std::max(min_height, 4.0f);
  run.font_size = (h == 0 || std::isnan(h)) ? 12.0f : size;
  run.color_rgb = s.fill;
  // Modes 3 (invisible) and 7 (clip only) paint nothing.
  run.visible = s.render_mode != 3 && s.render_mode != 7;
  // Rewriting needs every code decoded, a stream without inline images and a font that can map
  // text back to codes.
  run.rewritable = s.fully_decoded && !s.stream_has_inline_images && !s.font->text_to_code.empty();
  return run;
}

PageTextRuns extract_text_runs(QPDF& doc, QPDFObjGen page_id, FontCache* cache, WorkBudget* document) {
  PageTextRuns result;
  QPDFObjectHandle page;
  FontTable fonts;
  try {
    page = doc.getObject(page_id);
    fonts = fonts_of_resources(doc, inherited_resources(page), cache);
  } catch (const std::exception&) {
    fonts.clear();
  }
  TextInterpreter::Hooks hooks;
  hooks.on_text = [&](const ShownText& shown) {
    if (trim_white_space(shown.text).empty()) return;
    result.runs.push_back(run_of(shown));
  };
  TextInterpreter interpreter(std::move(hooks));
  interpreter.set_fonts(&fonts);
  WorkBudget work = document != nullptr ? WorkBudget::page_within(*document) : WorkBudget{};
  // The copy must be taken before the run, as charge works from the difference.
  const WorkBudget start = work;
  run_page_content(interpreter, page, &work);
  if (document != nullptr) document->charge(start, work);
  result.visible_char_count = interpreter.visible_char_count();
  return result;
}

}  // namespace lumanto::pdf::text
