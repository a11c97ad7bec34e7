#include "pdf/tools/ai/ai_pdf.h"

#include "pdf/page_selection.h"
#include "pdf/text/plain_text.h"
#include "pdf/tools/ai/chat.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
template <class Prompt>
core::Result<fs::path> ask_about_pdf(const fs::path& input, const fs::path& output, Prompt prompt) {
  auto text = text::extract_pdf_text_file(input);
  if (!text) return core::fail(text.error());
  if (trim_space(*text).empty())
    return core::fail(core::AppError::validation(
        "No se pudo extraer texto del PDF (¿está escaneado? prueba OCR primero)."));
  auto answer = llm_chat_completion(prompt(truncate_chars(*text)));
  if (!answer) return core::fail(answer.error());
  return write_ai_result_text(output, *answer);
}
}  // namespace

std::string summary_prompt(std::string_view excerpt) {
  return "Resume en español de forma clara y profesional el siguiente documento:\n\n" + std::string(excerpt);
}

std::string translation_prompt(std::string_view target_lang, std::string_view excerpt) {
  std::string_view lang = trim_space(target_lang);
  return "Traduce al " + std::string(lang.empty() ? "español" : lang) +
         " el siguiente texto. Devuelve solo la traducción:\n\n" + std::string(excerpt);
}

core::Result<fs::path> summarize_pdf(const fs::path& input, const fs::path& output) {
  return ask_about_pdf(input, output, [](const std::string& excerpt) { return summary_prompt(excerpt); });
}

core::Result<fs::path> translate_pdf(const fs::path& input, const fs::path& output, std::string_view target_lang) {
  return ask_about_pdf(input, output,
                       [&](const std::string& excerpt) { return translation_prompt(target_lang, excerpt); });
}

}  // namespace lumanto::pdf
