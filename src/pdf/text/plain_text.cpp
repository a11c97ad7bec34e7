#include "pdf/text/plain_text.h"

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/text.h"
#include "pdf/text/pdf_access.h"
#include "pdf/text/pdf_file.h"
#include "pdf/text/text_runs.h"

namespace lumanto::pdf::text {

namespace {

constexpr std::string_view kSafetyTarget = "lumanto_desktop_lib::pdf::safety";

// Lays shown strings out as lines of text.
class TextLayout {
 public:
  void add(const ShownText& s) {
    const Matrix t = s.tm * s.ctm;
    const float size = std::fabs(s.font_size * std::sqrt(t.c * t.c + t.d * t.d));
    for (const TextPiece& piece : s.pieces) {
      if (piece.text.empty()) continue;
      const float x0 = piece.start * t.a + s.rise * t.c + t.e;
      const float y0 = piece.start * t.b + s.rise * t.d + t.f;
      const float x1 = piece.end * t.a + s.rise * t.c + t.e;
      const float y1 = piece.end * t.b + s.rise * t.d + t.f;
      place(piece.text, x0, y0, x1, y1, size);
    }
  }
  std::string take() { return std::move(out_); }

 private:
  void place(const std::string& text, float x0, float y0, float x1, float y1, float size) {
    if (started_) {
      const float tolerance = 0.5f * std::max({size, last_size_, 1.0f});
      const bool same_line = std::fabs(y0 - last_y_) <= tolerance && x0 >= last_x_ - tolerance;
      if (!same_line) {
        if (!out_.empty() && out_.back() != '\n') out_ += '\n';
      } else if (x0 - last_x_ > 0.15f * std::max(size, 1.0f)) {
        if (!out_.empty() && out_.back() != ' ' && text.front() != ' ') out_ += ' ';
      }
    }
    out_ += text;
    started_ = true;
    last_x_ = x1;
    last_y_ = y1;
    last_size_ = size;
  }

  std::string out_;
  bool started_ = false;
  float last_x_ = 0, last_y_ = 0, last_size_ = 0;
};

class PageTextReader {
 public:
  explicit PageTextReader(QPDF& doc, WorkBudget* document = nullptr) : doc_(doc), document_(document) {}

  std::string read(QPDFObjectHandle page) {
    layout_ = TextLayout{};
    forms_run_ = 0;
    chain_.clear();
    work_ = document_ != nullptr ? WorkBudget::page_within(*document_) : WorkBudget{};
    const WorkBudget start = work_;
    TextInterpreter::Hooks hooks;
    hooks.collect_pieces = true;
    hooks.on_text = [this](const ShownText& s) { layout_.add(s); };
    hooks.on_xobject = [this](TextInterpreter& in, std::string_view name) { run_form(in, name); };
    TextInterpreter interpreter(std::move(hooks));
    QPDFObjectHandle resources = inherited_resources(page);
    resources_.push_back(resources);
    FontTable fonts = fonts_of_resources(doc_, resources, &cache_);
    interpreter.set_fonts(&fonts);
    run_page_content(interpreter, page, &work_);
    resources_.clear();
    // Parsed forms stay for the next pages, which often share them. Bytes kept
    // only to be parsed again at each draw do not, nor does a form this page's
    // allowance could not read.
    std::erase_if(forms_, [](const auto& entry) { return !entry.second.readable || entry.second.bytes.has_value(); });
    if (work_.exhausted) limit_hit_ = true;
    if (document_ != nullptr) document_->charge(start, work_);
    return layout_.take();
  }

  // Whether some page stopped at its own work limit: an empty text is then
  // no sign of a scanned document.
  bool limit_hit() const { return limit_hit_; }

 private:
  // A form's content, decoded and parsed once however often and on however
  // many pages it is drawn. Operations that would pass the allowance are not
  // kept: the decoded bytes are, for the page, and each later draw parses
  // them again, charged as decoded again.
  struct Form {
    bool readable = false;
    std::optional<ParsedContent> parsed;
    std::optional<std::string> bytes;
  };

  void run_form(TextInterpreter& in, std::string_view name) {
    if (chain_.size() >= kMaxFormDepth || forms_run_ >= kMaxFormsPerPage || work_.exhausted) return;
    QPDFObjectHandle xobjects = dict_get(resources_.back(), "/XObject");
    std::string key = "/";
    key += name;
    QPDFObjectHandle form = dict_get(xobjects, key.c_str());
    if (!form.isStream()) return;
    QPDFObjectHandle dict = form.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Form") return;
    const QPDFObjGen id = form.getObjGen();
    if (chain_.contains(id)) return;  // a form that draws itself
    // Streams are indirect in a file; one made in memory is not kept, as it
    // has no number of its own.
    Form direct;
    Form* entry = &direct;
    bool first_draw = true;
    if (form.isIndirect()) {
      auto [at, added] = forms_.try_emplace(id);
      entry = &at->second;
      first_draw = added;
    }
    if (first_draw) read_form(form, *entry);
    if (!entry->readable) return;
    if (!first_draw && entry->bytes && !work_.take_bytes(entry->bytes->size())) return;
    ++forms_run_;

    QPDFObjectHandle own = dict.getKey("/Resources");
    QPDFObjectHandle resources = own.isDictionary() ? own : resources_.back();
    FontTable fonts = fonts_of_resources(doc_, resources, &cache_);
    const FontTable* outer_fonts = in.fonts();
    in.save_state();
    std::vector<ContentObject> matrix;
    QPDFObjectHandle m = dict.getKey("/Matrix");
    if (m.isArray() && m.getArrayNItems() == 6) {
      for (int i = 0; i < 6; ++i) {
        auto v = number_of(m.getArrayItem(i));
        matrix.push_back(ContentObject::make_real(v.value_or(0)));
      }
      if (auto mm = matrix_from_operands(matrix)) in.concat_ctm(*mm);
    }
    chain_.insert(id);
    resources_.push_back(resources);
    in.set_fonts(&fonts);
    if (entry->parsed) run_parsed_content(in, *entry->parsed, 0, work_);
    else if (entry->bytes) run_content_bytes(in, *entry->bytes, 0, work_);
    in.set_fonts(outer_fonts);
    resources_.pop_back();
    chain_.erase(id);
    in.restore_state();
  }

  void read_form(QPDFObjectHandle form, Form& entry) {
    std::optional<std::string> bytes = budgeted_stream_bytes(form, work_);
    if (!bytes) return;
    entry.readable = true;
    bool too_large = false;
    entry.parsed = parse_content_once(*bytes, kMaxParsedFormBytes - parsed_forms_memory_, work_, &too_large);
    if (entry.parsed) parsed_forms_memory_ += entry.parsed->ops.memory();
    else if (too_large) entry.bytes = std::move(bytes);
    // Otherwise malformed: drawn as nothing, as a stream that fails to parse is.
  }

  QPDF& doc_;
  WorkBudget* document_ = nullptr;
  WorkBudget work_;
  FontCache cache_;
  TextLayout layout_;
  std::vector<QPDFObjectHandle> resources_;
  std::set<QPDFObjGen> chain_;
  std::map<QPDFObjGen, Form> forms_;
  std::size_t forms_run_ = 0;
  std::size_t parsed_forms_memory_ = 0;
  bool limit_hit_ = false;
};

}  // namespace

std::string page_plain_text(QPDF& doc, QPDFObjectHandle page, WorkBudget* document) {
  PageTextReader reader(doc, document);
  return reader.read(page);
}

namespace {
// Every page's text, form feeds between pages; a failure inside the reader
// is caught, logged and reported as a damaged structure.
core::Result<std::string> guarded_text(QPDF& doc, const std::function<bool()>& cancelled) {
  std::string detail;
  try {
    std::string text;
    WorkBudget budget = WorkBudget::document();
    PageTextReader reader(doc, &budget);
    const std::vector<QPDFObjectHandle> pages = document_pages(doc);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (cancelled && cancelled()) return core::fail(core::AppError::cancelled());
      if (i) text += '\f';
      text += reader.read(pages[i]);
      if (budget.exhausted) {
        log::warn(kSafetyTarget, "text reading stopped at the document's work limit",
                  {{"pages_read", std::to_string(i + 1)}, {"pages", std::to_string(pages.size())}});
        return core::fail(core::AppError::pdf(kTooMuchWorkText));
      }
    }
    if (reader.limit_hit() && core::trim(text).empty()) {
      log::warn(kSafetyTarget, "no text read: every page stopped at its work limit",
                {{"pages", std::to_string(pages.size())}});
      return core::fail(core::AppError::pdf(kTooMuchWorkText));
    }
    return text;
  } catch (const std::exception& e) {
    detail = e.what();
  } catch (...) {
    detail = "error interno del lector";
  }
  if (detail.empty()) detail = "error interno del lector";
  log::warn(kSafetyTarget, "PDF parser panicked; recovered",
            {{"operation", "Lectura de texto"}, {"detail", detail}});
  return core::fail(core::AppError::pdf(
      "Lectura de texto: el PDF tiene una estructura dañada que no se pudo interpretar (" + detail + ")"));
}
}  // namespace

core::Result<std::string> safe_extract_text(std::string_view pdf_bytes, const std::function<bool()>& cancelled) {
  QPDF doc;
  try {
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("document.pdf", pdf_bytes.data(), pdf_bytes.size(), "");
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf(std::string("No se pudo extraer texto: ") + e.what()));
  }
  return guarded_text(doc, cancelled);
}

core::Result<std::string> extract_pdf_text_file(const std::filesystem::path& path,
                                                const std::function<bool()>& cancelled) {
  // qpdf reads the file in place; only an unopenable file is an Io error.
  if (std::FILE* probe = std::fopen(path.c_str(), "rbe"))
    std::fclose(probe);
  else
    return core::fail(core::AppError::io(std::error_code(errno, std::generic_category())));
  QPDF doc;
  try {
    doc.setSuppressWarnings(true);
    open_pdf_file(doc, path, "document.pdf", "");
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf(std::string("No se pudo extraer texto: ") + e.what()));
  }
  return guarded_text(doc, cancelled);
}

std::string truncate_text_bytes(std::string_view text) {
  constexpr std::size_t kLimit = 4000;
  if (text.size() <= kLimit) return std::string(text);
  for (std::size_t pos = kLimit; pos >= 1; --pos)
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) return std::string(text.substr(0, pos));
  return {};
}

}  // namespace lumanto::pdf::text
