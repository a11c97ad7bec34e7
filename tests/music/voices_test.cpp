// The voice catalogue and Piper voice installs from a loopback HTTPS hub.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "core/folders.h"
#include "music/music.h"
#include "support/dispatch_fixture.h"
#include "support/test_peer.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

std::string bytes(std::size_t n, char c = 'v') { return std::string(n, c); }

// Valid JSON with a sample rate. The 1100 letters of filler bring it above 1024 bytes, so the file
// isn't a tiny one.
std::string voice_config() {
  std::string json = R"({"audio":{"sample_rate":22050},"note":")" + bytes(1100, 'x') + "\"}";
  return json;
}

class VoicesTest : public ::testing::Test {
 protected:
  // The hub is a local HTTPS server whose certificate has to be trusted first; TearDown takes that
  // trust back. The routes are in place before the server starts and the voice address is pointed
  // at it.
  void SetUp() override {
    testkit::trust_test_peers();
    // Answers are looked up by the file name alone, so a test needn't spell out the folders. The
    // exact addresses are checked in the last test. A file without an answer gives 404.
    hub.server().Get(R"(/rhasspy/piper-voices/resolve/v1\.0\.0/(.+))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                       std::string file = fs::path(req.matches[1].str()).filename();
                       EXPECT_EQ(req.get_header_value("User-Agent"), "LumantoDesktop/1.0");
                       // The handler runs on the server's side while the test may be changing the
                       // answers. The lock is still held when the answer is called, so an answer
                       // must not call serve() or answer(): the mutex can't be locked twice by one
                       // thread.
                       std::lock_guard guard(lock);
                       auto it = answers.find(file);
                       if (it == answers.end()) {
                         res.status = 404;
                         return;
                       }
                       it->second(res);
                     });
    // A chain of redirects that counts down: /hop/2 leads to /hop/1 and then to /hop/0, which
    // sends 2048 bytes.
    hub.server().Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1].str());
      if (n == 0) {
        res.set_content(bytes(2048), "application/octet-stream");
        return;
      }
      res.set_redirect(hub.base_url() + "/hop/" + std::to_string(n - 1));
    });
    hub.start();
    f.home.set_env("LUMANTO_VOICE_HUB_BASE", hub.base_url());
  }
  void TearDown() override { testkit::stop_trusting_test_peers(); }

  // A second call for the same file replaces the first, which lets a test change the hub's
  // behaviour halfway through.
  void answer(const std::string& file, std::function<void(httplib::Response&)> fn) {
    std::lock_guard guard(lock);
    answers[file] = std::move(fn);
  }
  void serve(const std::string& file, std::string body) {
    answer(file, [body](httplib::Response& res) { res.set_content(body, "application/octet-stream"); });
  }
  fs::path voices() { return *music::piper_voices_dir(); }
  // Asks for a voice that must be refused and returns the message. A success is reported with the
  // voice's id.
  std::string ensure_error(const std::string& id) {
    auto r = f.run("ensure_tts_voice", Json({{"voiceId", id}}));
    EXPECT_FALSE(r.ok) << id;
    return r.error();
  }

  testkit::DispatchFixture f;
  testkit::TestPeer hub;
  std::mutex lock;
  std::map<std::string, std::function<void(httplib::Response&)>> answers;
};

}  // namespace

// The list has the system voice first, then the five rows of the table, then the custom voices
// found in the folder.
TEST_F(VoicesTest, TheCatalogueListsTheSystemVoiceTheTableAndCustomVoices) {
  auto r = f.run("list_tts_voices");
  ASSERT_TRUE(r.ok) << r.error();
  ASSERT_EQ(r.value.size(), 6u);
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(r.value[0].dump(),
            R"j({"id":"system","label":"Voz del sistema (espeak-ng)","language":"system","quality":"system",)j"
            R"j("installed":true,"model_path":null,"engine":"sapi"})j");
  EXPECT_EQ(r.value[1]["id"], "es_ES-davefx-medium");
  EXPECT_EQ(r.value[3]["label"], "Español · Carlfm (rápida)");
  EXPECT_EQ(r.value[5]["id"], "en_US-lessac-medium");
  for (std::size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(r.value[i]["installed"], false);
    EXPECT_TRUE(r.value[i]["model_path"].is_null());
  }

  fs::path dir = voices();
  auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
  touch("es_ES-davefx-medium.onnx");  // model alone: not installed, not custom
  // Only "mine" becomes a custom voice, which makes 6 + 1 = 7 rows. The upper-case extension, the
  // name of the system voice, the model without a configuration and the partial file add none.
  for (const char* name : {"mine.onnx", "mine.onnx.json", "UP.ONNX", "UP.ONNX.json", "system.onnx",
                           "system.onnx.json", "lonely.onnx", "half.onnx.part"})
    touch(name);
  auto listed = f.run("list_tts_voices").value;
  ASSERT_EQ(listed.size(), 7u) << listed.dump();
  EXPECT_EQ(listed[1]["installed"], false);
  EXPECT_EQ(listed[6].dump(), Json({{"id", "mine"},
                                    {"label", "Personalizada · mine"},
                                    {"language", "custom"},
                                    {"quality", "custom"},
                                    {"installed", true},
                                    {"model_path", (dir / "mine.onnx").string()},
                                    {"engine", "piper"}})
                                  .dump());
  // The id is trimmed. The hub has no answer for this voice, so the success shows that an
  // installed custom voice is returned without a download.
  auto mine = f.run("ensure_tts_voice", Json({{"voiceId", " mine "}}));
  ASSERT_TRUE(mine.ok) << mine.error();
  EXPECT_EQ(mine.value, listed[6]);
}

TEST_F(VoicesTest, AnInstallFetchesBothFilesThenListsTheVoice) {
  // 1024 bytes are enough for a model; the next test shows that 1023 are not.
  serve("es_ES-davefx-medium.onnx", bytes(1024));
  serve("es_ES-davefx-medium.onnx.json", voice_config());
  auto r = f.run("ensure_tts_voice", Json({{"voiceId", "  es_ES-davefx-medium "}}));
  ASSERT_TRUE(r.ok) << r.error();
  fs::path model = voices() / "es_ES-davefx-medium.onnx";
  EXPECT_EQ(r.value["installed"], true);
  EXPECT_EQ(r.value["model_path"], model.string());
  EXPECT_EQ(fs::file_size(model), 1024u);
  EXPECT_TRUE(fs::exists(voices() / "es_ES-davefx-medium.onnx.json"));
  for (const auto& e : fs::directory_iterator(voices()))
    EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();
  // Installed now: nothing is fetched again.
  answer("es_ES-davefx-medium.onnx", [](httplib::Response& res) { res.status = 500; });
  EXPECT_TRUE(f.run("ensure_tts_voice", Json({{"voiceId", "es_ES-davefx-medium"}})).ok);
  EXPECT_EQ(f.run("list_tts_voices").value[1]["installed"], true);
}

// Each voice fails in its own way: a model one byte too short, a configuration that is long enough
// but is HTML, a redirect to plain HTTP, and a chain of ten redirects, the first one plus nine
// hops.
TEST_F(VoicesTest, FailedInstallsSayWhyAndInstallNothing) {
  serve("es_ES-sharvard-medium.onnx", bytes(1023));
  serve("en_US-amy-medium.onnx", bytes(1024));
  serve("en_US-amy-medium.onnx.json", "<html>" + bytes(2000) + "</html>");
  answer("en_US-lessac-medium.onnx", [this](httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(hub.port()) + "/hop/0");
  });
  answer("es_ES-carlfm-x_low.onnx", [this](httplib::Response& res) { res.set_redirect(hub.base_url() + "/hop/9"); });
  EXPECT_EQ(ensure_error("es_ES-sharvard-medium"), "El archivo de voz descargado parece incompleto.");
  EXPECT_EQ(ensure_error("en_US-amy-medium"), "La configuración de la voz descargada no es válida.");
  EXPECT_EQ(ensure_error("en_US-lessac-medium"), "Validation: Solo HTTPS para voces Piper.");
  EXPECT_TRUE(ensure_error("es_ES-carlfm-x_low").starts_with("No se pudo descargar la voz: "));
  // The model downloaded without trouble for en_US-amy-medium, yet it must not be there: a voice
  // is installed with both files or not at all.
  for (const auto& voice : music::piper_voice_catalog())
    EXPECT_FALSE(fs::exists(voices() / (std::string(voice.id) + ".onnx"))) << voice.id;
  // A refused configuration or a cut model leaves no partial file either.
  for (const auto& e : fs::directory_iterator(voices()))
    EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();
  // No answer was set for this voice, so the hub's 404 comes back with its code and reason.
  EXPECT_EQ(ensure_error("es_ES-davefx-medium"), "Descarga de voz falló (HTTP 404 Not Found).");

  EXPECT_EQ(ensure_error("sapi"), "Validation: Voz desconocida: sapi. Elige una de la lista.");
  // This path leads back into the voices folder, but an id is taken as a name and has to be a
  // known one.
  EXPECT_EQ(ensure_error("../piper-voices/x"), "Validation: Voz desconocida: ../piper-voices/x. Elige una de la lista.");
  fs::path outside = f.home.root() / "model.onnx";
  std::ofstream(outside) << "x";
  EXPECT_EQ(ensure_error(outside.string()), "Voz instalada pero no listada.");
  // The system voice needs no download, and its id is read without regard to spaces or case.
  auto system = f.run("ensure_tts_voice", Json({{"voiceId", "  SYSTEM "}}));
  EXPECT_EQ(system.value["engine"], "sapi");

  // The HTTPS rule holds for the first address as well as for redirects.
  f.home.set_env("LUMANTO_VOICE_HUB_BASE", "http://127.0.0.1:" + std::to_string(hub.port()));
  EXPECT_EQ(ensure_error("en_US-amy-medium"), "Validation: Solo HTTPS para voces Piper.");
}

TEST(VoiceFiles, AddressesAndSystemIds) {
  music::VoiceInstalls installs;
  // Blank ids count as the system voice here, and that voice has no model to fetch.
  for (const char* id : {"", "   ", " system "}) {
    auto r = music::ensure_piper_voice(installs, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Validation: La voz del sistema no usa un modelo Piper.");
  }
  // Row 4 of the table is entry 5 of the voice list, where the system voice comes first. The id
  // supplies the folders: en_US-lessac-medium becomes en/en_US/lessac/medium.
  const auto& row = music::piper_voice_catalog()[4];
  EXPECT_EQ(row.model_path,
            "/rhasspy/piper-voices/resolve/v1.0.0/en/en_US/lessac/medium/en_US-lessac-medium.onnx?download=true");
  EXPECT_EQ(row.config_path,
            "/rhasspy/piper-voices/resolve/v1.0.0/en/en_US/lessac/medium/en_US-lessac-medium.onnx.json?download=true");
  for (const char* bad : {"http://x/y", "HTTPS://x/y", "https:/"}) {
    auto r = music::download_voice_file(bad, "/nonexistent-folder/never/x.part");
    EXPECT_EQ(r.error().display(), "Validation: Solo HTTPS para voces Piper.") << bad;
  }
  // The address is checked before the disk is touched, so a refused download doesn't create the
  // target's folder.
  EXPECT_FALSE(fs::exists("/nonexistent-folder"));
}
