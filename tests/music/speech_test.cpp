// Text to speech through the dispatcher: the system voice with the real
// espeak-ng, Piper through a stand-in that checks what it is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "core/folders.h"
#include "core/settings.h"
#include "music/music.h"
#include "support/test_peer.h"
#include "support/tool_job_run.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A missing file reads as empty, so a check for "RIFF"
// fails instead of throwing.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default voice can't be fetched: nothing listens there.
    f.home.set_env("LUMANTO_VOICE_HUB_BASE", "https://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()));
  }
  // Runs one speech job to its end and returns the closing event. Text and voice go out untouched,
  // so trimming and case are left to the job.
  Json speak(const std::string& text, const std::string& voice, const fs::path& output,
             const std::string& slug = "text-to-speech") {
    return testkit::run_tool_job(f, "run_music_tool",
                                 {{"slug", slug}, {"output_path", output.string()},
                                  {"options", {{"text", text}, {"voice", voice}}}});
  }
  // A stand-in for Piper: checks its arguments, keeps its input and acts as
  // the file "mode" says.
  void install_fake_piper() {
    fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    std::ofstream script(bin / "piper");
    std::string d = dir.path().string();
    // The script exits with 9 unless it gets exactly --model, a path, --output_file and a path.
    // "ok" writes 4 + 100 = 104 bytes. "short" writes 43, one less than a plain WAV header, and
    // still exits with 0. "hang" leaves a marker file and then sleeps.
    script << "#!/bin/sh\n"
              "[ \"$1\" = --model ] && [ \"$3\" = --output_file ] && [ $# -eq 4 ] || exit 9\n"
              "printf '%s\\n' \"$2\" > '" << d << "/model.txt'\n"
              "cat > '" << d << "/stdin.txt'\n"
              "case \"$(cat '" << d << "/mode')\" in\n"
              "  ok) { printf 'RIFF'; head -c 100 /dev/zero; } > \"$4\" ;;\n"
              "  short) head -c 43 /dev/zero > \"$4\"; printf 'a\\r\\nlast line\\r\\n\\n' >&2 ;;\n"
              "  hang) : > '" << d << "/hanging'; sleep 30 ;;\n"
              "esac\n";
    // Closed before its first run: Linux won't execute a file that is open for writing, and the
    // last lines might still be in the buffer.
    script.close();
    fs::permissions(bin / "piper", fs::perms::owner_all);
    core::AppSettings settings;
    settings.piper_path = (bin / "piper").string();
    ASSERT_TRUE(core::save_app_settings(settings));
    fs::path voices = *music::piper_voices_dir();
    std::ofstream(voices / "mine.onnx") << "model";
    std::ofstream(voices / "mine.onnx.json") << "{}";
  }
  // Replaces the earlier mode. The script reads the file when it runs, so the mode has to be set
  // before the job starts.
  void mode(const char* m) { std::ofstream(dir.path() / "mode") << m; }
  // A plain WAV header takes 44 bytes, so the file has to be larger: a header without sound
  // doesn't pass.
  static bool is_wav(const fs::path& p) { return fs::file_size(p) > 44 && read(p).starts_with("RIFF"); }
  // Lists what is left in the app's temporary folder. After a job has ended, or was cancelled, it
  // should be empty.
  std::vector<fs::path> temp_entries() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(*core::app_temp_dir())) out.push_back(e.path());
    return out;
  }

  testkit::DispatchFixture f;
  testkit::TempDir dir;
};

}  // namespace

// The job changes .mp3 to .wav, creates the missing folders and reads the voice name without its
// spaces and capitals. The text holds accents, an apostrophe and a word that looks like an option,
// none of which may break the run.
TEST_F(SpeechTest, TheSystemVoiceWritesAWavWhereverTheOutputPointed) {
  auto end = speak("  Hola, l'été -x  ", " System ", dir.path() / "new/folder/saludo.mp3");
  ASSERT_EQ(end["status"], "completed") << end.dump();
  fs::path wav = dir.path() / "new/folder/saludo.wav";
  EXPECT_EQ(end["output_paths"], Json::array({wav.string()}));
  EXPECT_TRUE(is_wav(wav));
  EXPECT_FALSE(fs::exists(dir.path() / "new/folder/saludo.mp3"));
  EXPECT_TRUE(temp_entries().empty());
  // The array forms of both records.
  auto listed = testkit::run_tool_job(
      f, "run_music_tool", Json::array({"text-to-speech", (dir.path() / "b").string(), Json::array({"", "hola", "sapi"})}));
  // "sapi" is accepted as a name for the system voice, and an output without an extension gets
  // .wav.
  ASSERT_EQ(listed["status"], "completed") << listed.dump();
  EXPECT_TRUE(is_wav(dir.path() / "b.wav"));
}

TEST_F(SpeechTest, BadTextsAndVoicesFailTheJob) {
  struct Case {
    std::string slug, text, voice, error;
  };
  // 5001 letters are one over the limit, and a text of nothing but white space counts as empty.
  // The last voice is a Piper voice, and this test has set no Piper up.
  const Case cases[] = {
      {"text-to-speech", " \n\t ", "system", "Validation: Escribe el texto a convertir en audio"},
      {"text-to-speech", std::string(5001, 'a'), "system", "Validation: El texto supera el límite de 5000 caracteres"},
      {"Text-To-Speech", "hola", "", "Validation: Herramienta de música desconocida: Text-To-Speech"},
      {"text-to-speech", "hola", "es_ES-sharvard-medium",
       "Validation: Esta voz necesita Piper TTS. Instálalo en Configuración → Componentes."},
  };
  for (const auto& c : cases) {
    auto end = speak(c.text, c.voice, dir.path() / "made/out.wav", c.slug);
    EXPECT_EQ(end["status"], "failed") << c.error;
    EXPECT_EQ(end["error"], c.error);
  }
  // The output's folder is created even though the jobs fail; the WAV is not.
  EXPECT_TRUE(fs::is_directory(dir.path() / "made"));
  EXPECT_FALSE(fs::exists(dir.path() / "made/out.wav"));
  // Null options are refused by the reader, so the error comes straight from the command and not
  // from a job's last event.
  auto refused = f.run("run_music_tool", Json({{"request", {{"slug", "text-to-speech"}, {"output_path", "/x"},
                                                            {"options", nullptr}}}}));
  EXPECT_EQ(refused.error(),
            "invalid args `request` for command `run_music_tool`: invalid type: null, expected struct MusicToolOptions");
}

TEST_F(SpeechTest, PiperGetsTheModelAndTheTextOnItsInput) {
  install_fake_piper();
  mode("ok");
  std::string text = "-x hola ";
  std::string enye = "ñ";
  auto end = speak("  " + text + enye + "  ", "mine", dir.path() / "p.wav");
  ASSERT_EQ(end["status"], "completed") << end.dump();
  // White space is cut at both ends only: "  -x hola ñ  " arrives as "-x hola ñ". Since the text
  // travels on standard input, its leading -x can't be taken for an argument.
  EXPECT_EQ(read(dir.path() / "stdin.txt"), text + enye);
  EXPECT_EQ(read(dir.path() / "model.txt"), (*music::piper_voices_dir() / "mine.onnx").string() + "\n");
  EXPECT_TRUE(read(dir.path() / "p.wav").starts_with("RIFF"));

  // 5000 letters of two bytes each are 5000 characters.
  std::string many;
  // In UTF-8 this text is 10000 bytes long. It is accepted, so the limit counts characters, and
  // exactly 5000 are still allowed.
  for (int i = 0; i < 5000; ++i) many += "ñ";
  EXPECT_EQ(speak(many, "mine", dir.path() / "n.wav")["status"], "completed");

  mode("short");
  auto short_end = speak("hola", "mine", dir.path() / "s.wav");
  // The script exited with 0, so the job must have noticed the short file itself. The message
  // quotes the last line of the error output that isn't blank, without its carriage return.
  EXPECT_EQ(short_end["error"], "Piper no generó audio (last line). Prueba otra voz o la del sistema.");
  EXPECT_FALSE(fs::exists(dir.path() / "s.wav"));
  // No voice named: Piper's failure (the default voice can't be fetched)
  // gives way to the system voice.
  auto fallback = speak("hola", "", dir.path() / "f.wav");
  ASSERT_EQ(fallback["status"], "completed") << fallback.dump();
  EXPECT_TRUE(is_wav(dir.path() / "f.wav"));
}

TEST_F(SpeechTest, ACancelEndsAHangingPiper) {
  install_fake_piper();
  mode("hang");
  auto r = f.run("run_music_tool", Json({{"request", {{"slug", "text-to-speech"},
                                                      {"output_path", (dir.path() / "h.wav").string()},
                                                      {"options", {{"text", "hola"}, {"voice", "mine"}}}}}}));
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(f.host.wait_for(core::kJobProgressEvent, 2));
  // The cancel comes while Piper runs.
  for (int i = 0; i < 1000 && !fs::exists(dir.path() / "hanging"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The script writes the marker just before it sleeps, so the cancel meets a process that is
  // really running.
  ASSERT_TRUE(fs::exists(dir.path() / "hanging"));
  ASSERT_TRUE(f.run("cancel_pdf_job", Json({{"jobId", r.value["job_id"]}})).ok);
  // The limit of 10 seconds is shorter than the script's 30-second sleep, so the job has to end
  // Piper and can't simply wait for it.
  auto events = testkit::wait_job_end(f.host, r.value["job_id"], 10);
  EXPECT_EQ(events.back()["status"], "cancelled");
  EXPECT_FALSE(fs::exists(dir.path() / "h.wav"));
  EXPECT_TRUE(temp_entries().empty());
}

namespace {
// A folder in /dev/shm, another file system than the scratch WAV's.
struct ShmDir {
  // mkdtemp writes the final name over the X's in the string's own buffer. If it fails, path stays
  // empty and the test leaves this case out.
  ShmDir() {
    std::string name = "/dev/shm/lumanto-speech-XXXXXX";
    if (::mkdtemp(name.data()) != nullptr) path = name;
  }
  // The error_code form doesn't throw for a file system error, which matters in a destructor. The
  // check keeps it from acting on a folder that was never made.
  ~ShmDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  fs::path path;
};

// Directory order isn't specified; a set lets the names be compared without depending on it.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}
}  // namespace

TEST_F(SpeechTest, AChangedNameTakesAFreeOneAndAChosenOneIsReplaced) {
  install_fake_piper();
  mode("ok");
  ShmDir shm;
  fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "victim";
  struct Case {
    const char* voice;
    fs::path folder;
  };
  std::vector<Case> cases = {{"system", dir.path() / "system"}, {"mine", dir.path() / "piper"}};
  // A rename can't cross file systems, so here the scratch WAV can't be moved into place in a
  // single step. The results have to be the same as in the other folders.
  if (!shm.path.empty()) cases.push_back({"mine", shm.path});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::create_directories(c.folder);
    std::ofstream(c.folder / "notes.wav") << "keep";
    // notes.txt becomes notes.wav, a name the user didn't pick and which is taken, so the job
    // writes notes (2).wav.
    auto swapped = speak("hola", c.voice, c.folder / "notes.txt");
    ASSERT_EQ(swapped["status"], "completed") << swapped.dump();
    EXPECT_EQ(swapped["output_paths"], Json::array({(c.folder / "notes (2).wav").string()}));
    EXPECT_TRUE(read(c.folder / "notes.wav") == "keep") << "notes.wav was replaced";
    EXPECT_TRUE(read(c.folder / "notes (2).wav").starts_with("RIFF"));

    // A chosen name is replaced by a rename: a link there is replaced, never written through.
    fs::create_symlink(victim, c.folder / "chosen.wav");
    std::ofstream(c.folder / "old.wav") << "old";
    for (const char* name : {"chosen.wav", "old.wav"}) {
      auto end = speak("hola", c.voice, c.folder / name);
      ASSERT_EQ(end["status"], "completed") << end.dump();
      EXPECT_EQ(end["output_paths"], Json::array({(c.folder / name).string()}));
      EXPECT_FALSE(fs::is_symlink(c.folder / name)) << name;
      EXPECT_TRUE(read(c.folder / name).starts_with("RIFF")) << name;
    }
    // Exactly these four names: a helper file left beside the output would show up here.
    EXPECT_EQ(names_in(c.folder), (std::set<std::string>{"notes.wav", "notes (2).wav", "chosen.wav", "old.wav"}));
  }
  EXPECT_EQ(read(victim), "victim");
  EXPECT_TRUE(temp_entries().empty());
}

TEST(WavTarget, LastExtensionOnly) {
  // Only the last extension is replaced, so .tar stays. A leading dot starts a hidden file's name
  // and not an extension, so .voz is kept whole and .wav is added.
  for (auto [in, out] : {std::pair{"/a/hola.mp3", "/a/hola.wav"}, {"/a/hola", "/a/hola.wav"},
                         {"/a/hola.tar.gz", "/a/hola.tar.wav"}, {"/a/.voz", "/a/.voz.wav"}})
    EXPECT_EQ(music::wav_target(in), out);
}
