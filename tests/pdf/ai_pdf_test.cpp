/*
 * Runs the summarize and translate PDF tools end to end as jobs, with a local HTTP peer answering
 * in place of the chat service. A test sets the status and answer the peer should give, runs a
 * tool, then checks the job's last state, the files on disk and the requests the peer kept. A run
 * reaches the peer only once a key is stored, so tests call store_key() first unless the missing
 * key is the point. Between them the tests cover the exact request body, the failure messages, the
 * excerpt limit and what must not be written or logged.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/ai_service.h"
#include "core/groq_keys.h"
#include "pdf/job_fixture.h"
#include "pdf/text/plain_text.h"
#include "pdf/tools/ai/ai_pdf.h"
#include "core/chat_client.h"
#include "pdf/crafted_pdfs.h"
#include "support/log_capture.h"
#include "support/pdf_builder.h"
#include "support/test_peer.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// A stand-in for the chat-completion service that records what it receives.
class AiPdfTest : public testpdf::PdfJobTest {
 protected:
  // The base SetUp comes first because this one uses the inherited dir and home. The route is
  // registered before the peer starts, and the key variable is cleared so that a key from the
  // developer's environment can't replace the stored one.
  void SetUp() override {
    PdfJobTest::SetUp();
    peer.server().Post("/openai/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread while the test body runs on its own, so prompt_sent()
      // and requests() take the same lock.
      std::lock_guard lock(mutex);
      bodies.push_back(req.body);
      auth = req.get_header_value("Authorization");
      res.status = status;
      res.set_content(answer, "application/json");
    });
    peer.start();
    home.set_env(core::kAiBaseEnv, peer.base_url());
    home.set_env(core::kGroqKeyEnv, std::nullopt);
    in = dir.path() / "doc.pdf";
    testpdf::write_file(in, testpdf::simple_pdf(2));
  }
  void store_key() { ASSERT_TRUE(core::store_groq_key("gsk_test_key_1234")); }
  // Message 0 is the system prompt and message 1 the user's. at() throws when fewer than i + 1
  // requests arrived, which fails the test instead of reading past the end.
  std::string prompt_sent(std::size_t i = 0) {
    std::lock_guard lock(mutex);
    return Json::parse(bodies.at(i))["messages"][1]["content"];
  }
  std::size_t requests() {
    std::lock_guard lock(mutex);
    return bodies.size();
  }

  testkit::TestPeer peer{testkit::TestPeer::Scheme::Http};
  std::mutex mutex;
  std::vector<std::string> bodies;
  std::string auth;
  int status = 200;
  // The leading space and the trailing newline are deliberate: tests compare the saved file with
  // them, so trimming the answer would show.
  std::string answer = R"({"choices":[{"message":{"role":"assistant","content":" Resumen: dos páginas.\n"}}]})";
  fs::path in;
};

}  // namespace

TEST_F(AiPdfTest, SummaryIsAskedAndSaved) {
  store_key();
  // The test doesn't create "res", and the name asks for .PDF: the run has to make the folder and
  // swap the extension for .txt.
  fs::path out = dir.path() / "res" / "Resumen.PDF";
  Json last = run_tool("summarize-pdf", {in.string()}, out.string());
  ASSERT_EQ(last["status"], "completed") << last.dump();
  fs::path txt = dir.path() / "res" / "Resumen.txt";
  EXPECT_EQ(last["output_paths"], Json::array({txt.string()}));
  EXPECT_EQ(testpdf::read_file(txt), " Resumen: dos páginas.\n");
  // A second copy of the text lies beside the first, though output_paths lists only the .txt.
  EXPECT_EQ(testpdf::read_file(dir.path() / "res" / "Resumen.result.txt"), " Resumen: dos páginas.\n");
  EXPECT_FALSE(fs::exists(out));

  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(auth, "Bearer gsk_test_key_1234");
  std::string text = *pdf::text::extract_pdf_text_file(in);
  // Compared as dumped text, so key order and number format count as well as the values.
  Json expected = {
      {"messages",
       {{{"content", "Eres un asistente útil de Lumanto Desktop."}, {"role", "system"}},
        {{"content", "Resume en español de forma clara y profesional el siguiente documento:\n\n" + text},
         {"role", "user"}}}},
      {"model", "llama-3.3-70b-versatile"},
      {"temperature", 0.2}};
  EXPECT_EQ(bodies[0], expected.dump());
}

TEST_F(AiPdfTest, TranslationLanguageAndItsDefault) {
  store_key();
  std::string text = *pdf::text::extract_pdf_text_file(in);
  fs::path out = dir.path() / "t.txt";
  // Spaces around the language are dropped before it enters the prompt, and a value of spaces
  // alone falls back to español.
  ASSERT_EQ(run_tool("translate-pdf", {in.string()}, out.string(), {{"target_lang", " inglés "}})["status"],
            "completed");
  ASSERT_EQ(run_tool("translate-pdf", {in.string()}, out.string(), {{"target_lang", "   "}})["status"], "completed");
  EXPECT_EQ(prompt_sent(0), "Traduce al inglés el siguiente texto. Devuelve solo la traducción:\n\n" + text);
  EXPECT_EQ(prompt_sent(1), "Traduce al español el siguiente texto. Devuelve solo la traducción:\n\n" + text);
  EXPECT_EQ(testpdf::read_file(out), " Resumen: dos páginas.\n");
}

TEST_F(AiPdfTest, NothingIsSentWithoutAKeyOrWithoutText) {
  fs::path out = dir.path() / "o.txt";
  Json last = run_tool("summarize-pdf", {in.string()}, out.string());
  EXPECT_EQ(last["error"],
            "Validation: Clave Groq no configurada. Conéctala en Configuración → Inteligencia artificial.");
  store_key();
  fs::path scanned = dir.path() / "scan.pdf";
  // The page has no /Contents, so there is no text to extract even though the PDF is well formed.
  testpdf::write_file(scanned, testpdf::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                   "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}));
  last = run_tool("translate-pdf", {scanned.string()}, out.string());
  EXPECT_EQ(last["error"], "Validation: No se pudo extraer texto del PDF (¿está escaneado? prueba OCR primero).");
  EXPECT_EQ(requests(), 0u);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(AiPdfTest, ServiceFailuresWriteNothing) {
  store_key();
  fs::path out = dir.path() / "o.txt";
  struct Case {
    int status;
    std::string answer, error;
  };
  // A status other than 200 is reported with its reason phrase and body. With 200, valid JSON
  // lacking a string at choices[0].message.content counts as empty, as the number 5 shows.
  const Case cases[] = {
      {401, "nope", "Groq error 401 Unauthorized: nope"},
      {429, "slow down", "Groq error 429 Too Many Requests: slow down"},
      {200, "{}", "Respuesta Groq vacía"},
      {200, R"({"choices":[{"message":{"content":5}}]})", "Respuesta Groq vacía"},
      {200, R"({"choices":[]})", "Respuesta Groq vacía"},
  };
  for (const auto& c : cases) {
    status = c.status;
    answer = c.answer;
    EXPECT_EQ(run_tool("summarize-pdf", {in.string()}, out.string())["error"], c.error);
  }
  // The status is still 200 from the last case, so the body gets as far as the JSON parser. Only
  // the prefix is checked, since the rest is the parser's own wording.
  answer = "not json";
  EXPECT_EQ(run_tool("summarize-pdf", {in.string()}, out.string())["error"].get<std::string>().rfind("Groq JSON: ", 0),
            0u);
  EXPECT_FALSE(fs::exists(out));

  home.set_env(core::kAiBaseEnv, "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()));
  EXPECT_EQ(run_tool("summarize-pdf", {in.string()}, out.string())["error"].get<std::string>().rfind("Groq red: ", 0),
            0u);
  // Plain http leaves the machine for no one.
  home.set_env(core::kAiBaseEnv, "http://example.com");
  EXPECT_FALSE(core::chat_completion_base_url());
  EXPECT_FALSE(fs::exists(out));

  // An empty answer is an answer.
  home.set_env(core::kAiBaseEnv, peer.base_url() + "/");
  // The base address now ends in a slash; completing the run shows it still joins into the one
  // path the peer serves.
  status = 200;
  answer = R"({"choices":[{"message":{"content":""}}]})";
  ASSERT_EQ(run_tool("summarize-pdf", {in.string()}, out.string())["status"], "completed");
  EXPECT_EQ(testpdf::read_file(out), "");
}

// Each ñ takes two bytes in UTF-8: 12,001 of them are 24,002 bytes and are cut to 24,000, which is
// 12,000 characters. Text exactly at the limit comes back whole.
TEST(AiExcerpt, TwelveThousandCharacters) {
  std::string enye;
  for (int i = 0; i < 12001; ++i) enye += "ñ";
  EXPECT_EQ(pdf::truncate_chars(enye).size(), 24000u);
  EXPECT_EQ(pdf::truncate_chars(enye.substr(0, 24000)).size(), 24000u);
  EXPECT_EQ(pdf::truncate_chars("corto"), "corto");
}

// A refusal that echoes the prompt: the job's error keeps a short start of it
// and the log none; a text limit is not taken for a scan; a result whose
// second name can't exist is refused before either file is written.
TEST_F(AiPdfTest, HostileAnswersInputsAndNamesLeaveNothingBehind) {
  testkit::LogCapture log;
  store_key();
  fs::path out = dir.path() / "o.txt";
  status = 400;
  answer = "<html><pre>Resume en español de forma clara y profesional el siguiente documento: Page 1";
  while (answer.size() < 1'500'000) answer += " eco";
  std::string error = run_tool("summarize-pdf", {in.string()}, out.string())["error"];
  EXPECT_EQ(error.rfind("Groq error 400 Bad Request: <html><pre>Resume en español", 0), 0u) << error.substr(0, 80);
  // 28 is the length in bytes of "Groq error 400 Bad Request: ", so a 1.5 MB answer adds at most
  // kErrorBodyChars + 3 bytes to the error.
  EXPECT_LE(error.size(), 28 + core::kErrorBodyChars + 3);
  EXPECT_EQ(log.text().find("Resume en español"), std::string::npos) << "the echoed prompt reached the log";
  EXPECT_FALSE(fs::exists(out));

  status = 200;
  fs::path bomb = dir.path() / "bomb.pdf";
  testpdf::write_crafted_pdf(testpdf::CraftedKind::FlateBomb, bomb);
  EXPECT_EQ(run_tool("summarize-pdf", {bomb.string()}, out.string())["error"],
            std::string("PDF: ") + pdf::text::kTooMuchWorkText);

  // 255 bytes: the .txt fits, the .result.txt beside it doesn't.
  fs::path longest = dir.path() / (std::string(251, 'r') + ".pdf");
  Json done = run_tool("summarize-pdf", {in.string()}, longest.string());
  EXPECT_EQ(done["status"], "failed");
  // 251 + 4 bytes for .txt is 255, but 251 + 11 for .result.txt is 262.
  EXPECT_EQ(done["error"], "Validation: El nombre del archivo de salida es demasiado largo: " + std::string(251, 'r') +
                               ".result.txt tiene 262 bytes y el máximo es 255.");
  EXPECT_FALSE(fs::exists(dir.path() / (std::string(251, 'r') + ".txt")));
  // The one request is the refused one at the start; the bomb and the long name both fail before
  // anything is sent.
  EXPECT_EQ(requests(), 1u) << "the service was asked for a result that could not be kept";
}
