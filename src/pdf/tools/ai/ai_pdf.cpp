/*
 * Turns a PDF into a text file written by a chat model, either a summary or a translation. Both
 * public entry points hand a prompt builder to one shared pipeline, which checks the result names,
 * extracts the text, cuts it to an excerpt, asks the model and saves the answer. Cancellation is
 * tested before the request and again after it, and nothing is written until an answer has
 * arrived. An error at one stage ends the run and is passed on to the caller.
 */
#include "pdf/tools/ai/ai_pdf.h"

#include <fmt/format.h>
#include <unistd.h>

#include <climits>

#include "core/atomic_file.h"
#include "core/ai_service.h"
#include "core/chat_client.h"
#include "core/groq_keys.h"
#include "core/path_rules.h"
#include "pdf/page_selection.h"
#include "pdf/text/plain_text.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
// UTF-8 continuation bytes have the form 10xxxxxx. For "ñ" (C3 B1) this is false, then true, so
// counting the bytes where it is false counts characters.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One model, no fallback, a fixed system message; members in name order.
core::Result<std::string> ask_model(const ToolContext& ctx, std::string prompt) {
  auto key = core::require_groq_key();
  if (!key) return core::fail(key.error());
  auto base = core::chat_completion_base_url();
  if (!base) return core::fail(base.error());
  core::ChatCall call;
  call.base_url = std::move(*base);
  call.key = std::move(*key);
  call.models = {"llama-3.3-70b-versatile"};
  call.messages = {{"system", "Eres un asistente útil de Lumanto Desktop."}, {"user", std::move(prompt)}};
  call.temperature = 0.2;
  call.members_in_name_order = true;
  call.timeout = std::chrono::seconds(30);
  // A client set in the context takes the place of the default one, which lives for this call
  // alone.
  if (ctx.chat) return ctx.chat->complete(call);
  return core::ChatClient().complete(call);
}

// The names of a result beside a ".pdf" output (".txt" and ".result.txt")
// must both fit: a first file left behind by a failed second would be the
// result of a job that failed. Checked before the service is asked.
core::Result<void> check_result_names(const fs::path& output) {
  if (core::lower_extension(output) != "pdf") return {};
  fs::path second = output;
  second.replace_extension("result.txt");
  // pathconf needs a path that exists, but the output folder may not have been created yet, so the
  // loop climbs to the nearest existing ancestor. The root is its own parent, which ends the
  // climb.
  fs::path folder = output.parent_path();
  std::error_code ec;
  while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.parent_path()) folder = folder.parent_path();
  long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf answers -1 both on error and when there is no fixed limit.
  if (longest <= 0) longest = NAME_MAX;
  // Just the longer name is measured: for "report.pdf" it is "report.result.txt", 17 bytes, and
  // "report.txt" fits whenever that does.
  const std::size_t size = second.filename().native().size();
  if (size <= static_cast<std::size_t>(longest)) return {};
  return core::fail(core::AppError::validation(
      fmt::format("El nombre del archivo de salida es demasiado largo: {} tiene {} bytes y el máximo es {}.",
                  core::lossy_path_text(second.filename()), size, longest)));
}

template <class Prompt>
core::Result<fs::path> ask_about_pdf(const fs::path& input, const fs::path& output, const ToolContext& ctx,
                                     Prompt prompt) {
  // Normalized the same way as in write_ai_result_text, so the names checked here are the names
  // written later.
  if (auto fits = check_result_names(core::normalize_path(output.native())); !fits) return core::fail(fits.error());
  auto text = text::extract_pdf_text_file(input, ctx.cancelled);
  if (!text) return core::fail(text.error());
  if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
  // A scanned document can give nothing but blanks; stopping here avoids a request with no
  // content.
  if (trim_space(*text).empty())
    return core::fail(core::AppError::validation(
        "No se pudo extraer texto del PDF (¿está escaneado? prueba OCR primero)."));
  auto answer = ask_model(ctx, prompt(truncate_chars(*text)));
  if (!answer) return core::fail(answer.error());
  // Cancelled while the service answered: nothing is written.
  if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
  return write_ai_result_text(output, *answer);
}
}  // namespace

std::string truncate_chars(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Characters are counted at their first byte, so the cut falls where character 12001 begins
    // and the 12000th keeps all its bytes. A text of exactly 12000 characters leaves the loop and
    // comes back whole.
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (chars == kAiExcerptChars) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

core::Result<fs::path> write_ai_result_text(const fs::path& raw_output, std::string_view text) {
  const fs::path output = core::normalize_path(raw_output.native());
  if (auto made = core::ensure_parent_dir(output); !made) return core::fail(made.error());
  if (core::lower_extension(output) != "pdf") {
    if (auto written = core::write_file_atomic(output, text); !written) return core::fail(written.error());
    return output;
  }
  fs::path main = output, second = output;
  main.replace_extension("txt");
  second.replace_extension("result.txt");
  // Repeated because this function can also be called without the pipeline above; it has to come
  // before the first write.
  if (auto fits = check_result_names(output); !fits) return core::fail(fits.error());
  for (const fs::path& file : {main, second})
    if (auto written = core::write_file_atomic(file, text); !written) return core::fail(written.error());
  return main;
}

std::string summary_prompt(std::string_view excerpt) {
  return "Resume en español de forma clara y profesional el siguiente documento:\n\n" + std::string(excerpt);
}

std::string translation_prompt(std::string_view target_lang, std::string_view excerpt) {
  std::string_view lang = trim_space(target_lang);
  return "Traduce al " + std::string(lang.empty() ? "español" : lang) +
         " el siguiente texto. Devuelve solo la traducción:\n\n" + std::string(excerpt);
}

core::Result<fs::path> summarize_pdf(const fs::path& input, const fs::path& output, const ToolContext& ctx) {
  return ask_about_pdf(input, output, ctx, [](const std::string& excerpt) { return summary_prompt(excerpt); });
}

core::Result<fs::path> translate_pdf(const fs::path& input, const fs::path& output, std::string_view target_lang,
                                     const ToolContext& ctx) {
  // Capturing target_lang by reference is fine, as the lambda runs before ask_about_pdf returns.
  return ask_about_pdf(input, output, ctx,
                       [&](const std::string& excerpt) { return translation_prompt(target_lang, excerpt); });
}

}  // namespace lumanto::pdf
