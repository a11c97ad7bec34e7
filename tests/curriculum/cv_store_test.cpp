// The résumé store through the dispatcher: file names, completions, the
// stored bytes, listing and deleting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <fstream>
#include <regex>
#include <thread>

#include "core/atomic_file.h"
#include "core/text.h"
#include "support/dispatch_fixture.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

struct CvFixture : ::testing::Test {
  testkit::DispatchFixture f;
  fs::path dir() const { return f.home.config() / "Lumanto" / "cv"; }

  void put(const std::string& name, const std::string& text) {
    fs::create_directories(dir());
    std::ofstream(dir() / name, std::ios::binary) << text;
  }
  std::string file(const std::string& name) {
    auto text = core::read_whole_file(dir() / name);
    return text ? *text : "<missing>";
  }
  static std::string doc_text(const std::string& id, const std::string& updated = "2024-01-01T00:00:00+00:00") {
    return Json{{"id", id},           {"title", "t"},       {"templateSlug", "clasico"}, {"language", "es"},
                {"content", nullptr}, {"createdAt", "c"},   {"updatedAt", updated}}
        .dump();
  }
  static Json doc(const std::string& id, Json content = Json::object(), const std::string& title = "T") {
    return Json{{"id", id},          {"title", title},        {"templateSlug", "moderno"}, {"language", "es"},
                {"content", content}, {"createdAt", "2024-05-01T10:00:00+00:00"}, {"updatedAt", "x"}};
  }
  testkit::CallResult save(Json document) { return f.run("save_cv_document", {{"request", {{"document", document}}}}); }
};

const std::regex kTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

TEST_F(CvFixture, IdRuleNamesTheFile) {
  for (std::string id : {"Ab_9-z", "x", "0d7e5a52-3f61-4c4b-9d0a-5c3b1f2e4a6d"}) {
    put(id + ".json", doc_text(id));
    auto r = f.run("get_cv_document", {{"id", id}});
    ASSERT_TRUE(r.ok) << id << ": " << r.error();
    EXPECT_EQ(r.value["id"], id);
    fs::remove(dir() / (id + ".json"));
    // Missing now: the answer names the id as it was passed.
    r = f.run("get_cv_document", {{"id", id}});
    EXPECT_EQ(r.error(), "Validation: CV no encontrado: " + id);
  }
  // A save keeps the id as given and writes its own name.
  auto r = save(doc("Ab_9-z"));
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["id"], "Ab_9-z");
  EXPECT_TRUE(fs::exists(dir() / "Ab_9-z.json"));
}

// An id whose file name is not the id itself would read, replace or remove
// another résumé's file: save, read and delete refuse it alike, and the
// résumé it would have reached stays as it was.
TEST_F(CvFixture, AnIdThatNamesAnotherFileIsRefusedBySaveReadAndDelete) {
  put("V.json", doc_text("V"));
  const std::string victim = file("V.json");
  for (std::string id : {"../../V", "..\\..\\V", "V.", " V", "V\t", "  V  ", "a/V", "V.json", "./V", "V V", "C:\\V"}) {
    EXPECT_EQ(f.run("get_cv_document", {{"id", id}}).error(), "Validation: ID de CV inválido") << id;
    EXPECT_EQ(save(doc(id)).error(), "Validation: ID de CV inválido") << id;
    EXPECT_EQ(f.run("delete_cv_document", {{"id", id}}).error(), "Validation: ID de CV inválido") << id;
    EXPECT_EQ(file("V.json"), victim) << id;
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir())) ++files;
  EXPECT_EQ(files, 1u);
  // The id that is its own file name reads, saves and deletes as before.
  EXPECT_TRUE(f.run("get_cv_document", {{"id", "V"}}).ok);
  ASSERT_TRUE(save(doc("V")).ok);
  EXPECT_NE(file("V.json"), victim);
  ASSERT_TRUE(f.run("delete_cv_document", {{"id", "V"}}).ok);
  EXPECT_FALSE(fs::exists(dir() / "V.json"));
}

// What sits in the folder under a résumé's name but is no regular file (a
// FIFO, a link) or is far larger than a résumé is never read: the call for it
// answers at once, and so do the others.
TEST_F(CvFixture, AFifoALinkOrAHugeFileUnderAResumeNameIsRefusedAndTheStoreStillAnswers) {
  put("plain.json", doc_text("plain"));
  put("elsewhere.txt", doc_text("linked"));
  ASSERT_EQ(::mkfifo((dir() / "pipe.json").c_str(), 0600), 0);
  fs::create_symlink(dir() / "elsewhere.txt", dir() / "linked.json");
  std::ofstream(dir() / "huge.json", std::ios::binary) << doc_text("huge") << std::string(std::size_t{9} << 20, ' ');
  for (std::string id : {"pipe", "linked", "huge"}) {
    // Run apart, so that a read that blocks fails the case instead of the run.
    auto call = std::async(std::launch::async, [&, id] { return f.run("get_cv_document", {{"id", id}}); });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready) << id << " never answered";
    EXPECT_EQ(call.get().error(), "Validation: CV no encontrado: " + id) << id;
  }
  auto listed = f.run("list_cv_documents");
  ASSERT_TRUE(listed.ok) << listed.error();
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["id"], "plain");
  EXPECT_TRUE(f.run("get_app_version").ok);
  // Nothing was opened through the link, nor taken from the FIFO's place.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir() / "pipe.json")));
  EXPECT_EQ(file("elsewhere.txt"), doc_text("linked"));
}

TEST_F(CvFixture, IdsThatKeepNothingAreRefusedWithoutMakingTheFolder) {
  for (std::string id : {"", "../", "   ", "é.ü", "/\\:. "}) {
    EXPECT_EQ(f.run("get_cv_document", {{"id", id}}).error(), "Validation: ID de CV inválido") << id;
    EXPECT_EQ(f.run("delete_cv_document", {{"id", id}}).error(), "Validation: ID de CV inválido") << id;
    // Blank ids get a new one on save; the others are refused the same way.
    if (!core::trim(id).empty()) {
      EXPECT_EQ(save(doc(id)).error(), "Validation: ID de CV inválido") << id;
    }
  }
  EXPECT_FALSE(fs::exists(dir()));
}

// A save writes only the file its id names: an id that loses characters on
// its way to a file name would reach another résumé's file.
TEST_F(CvFixture, SaveRefusesAnIdThatNamesAnotherFile) {
  put("V.json", doc_text("V"));
  const std::string victim = file("V.json");
  for (std::string id : {"../../V", "V.json", "V/", "./V", "V V"}) {
    EXPECT_EQ(save(doc(id)).error(), "Validation: ID de CV inválido") << id;
    EXPECT_EQ(file("V.json"), victim) << id;
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir())) ++files;
  EXPECT_EQ(files, 1u);
  // The id that is its own file name saves as before.
  ASSERT_TRUE(save(doc("V")).ok);
  EXPECT_NE(file("V.json"), victim);
}

// A planted file holding another résumé's id is not listed: opened, saved or
// deleted from the hub, it would act on that other résumé's file.
TEST_F(CvFixture, ListSkipsADocumentWhoseIdNamesAnotherFile) {
  put("V.json", doc_text("V", "2020-01-01T00:00:00+00:00"));
  put("intruso.json", doc_text("V", "2030-01-01T00:00:00+00:00"));
  // Its id keeps blanks its file name lacks: it names the file of "padded".
  put("padded.json", doc_text("  padded  "));
  auto r = f.run("list_cv_documents");
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> listed;
  for (const auto& d : r.value) listed.push_back(d["id"].get<std::string>() + "@" + d["updatedAt"].get<std::string>());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"V@2020-01-01T00:00:00+00:00"}));
}

// A file far larger than a résumé is passed over unread, so the hub loads
// the others; one with a photo's worth of content is listed.
TEST_F(CvFixture, ListPassesOverAFileFarLargerThanAResume) {
  auto sized = [](const std::string& id, std::size_t bytes) {
    return Json{{"id", id},
                {"title", "t"},
                {"templateSlug", "clasico"},
                {"language", "es"},
                {"content", {{"personal", {{"photoUrl", "data:image/jpeg;base64," + std::string(bytes, 'A')}}}}},
                {"createdAt", "c"},
                {"updatedAt", "2024-01-01T00:00:00+00:00"}}
        .dump();
  };
  put("huge.json", sized("huge", std::size_t{9} << 20));
  put("photo.json", sized("photo", std::size_t{1} << 20));
  put("plain.json", doc_text("plain"));
  auto r = f.run("list_cv_documents");
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> ids;
  for (const auto& d : r.value) ids.push_back(d["id"]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"photo", "plain"}));
  // Left as it was.
  EXPECT_GT(fs::file_size(dir() / "huge.json"), std::uintmax_t{9} << 20);
}

TEST_F(CvFixture, SavedFileBytes) {
  Json content = Json::parse(R"({"b": "é \"q\" \\ /\n\u0001", "a": {"d": [], "c": {}, "n": [1, -2, 3.0, 1.5e300]}})");
  auto r = save(doc("doc-1", content, "Mi CV"));
  ASSERT_TRUE(r.ok) << r.error();
  const std::string updated = r.value["updatedAt"];
  EXPECT_TRUE(std::regex_match(updated, kTime)) << updated;
  const std::string expected =
      "{\n"
      "  \"id\": \"doc-1\",\n"
      "  \"title\": \"Mi CV\",\n"
      "  \"templateSlug\": \"moderno\",\n"
      "  \"language\": \"es\",\n"
      "  \"content\": {\n"
      "    \"a\": {\n"
      "      \"c\": {},\n"
      "      \"d\": [],\n"
      "      \"n\": [\n"
      "        1,\n"
      "        -2,\n"
      "        3.0,\n"
      "        1.5e+300\n"
      "      ]\n"
      "    },\n"
      "    \"b\": \"é \\\"q\\\" \\\\ /\\n\\u0001\"\n"
      "  },\n"
      "  \"createdAt\": \"2024-05-01T10:00:00+00:00\",\n"
      "  \"updatedAt\": \"" + updated + "\"\n"
      "}";
  EXPECT_EQ(file("doc-1.json"), expected);
  // The reply has the same members in the same order, content sorted.
  EXPECT_EQ(r.value.dump(), Json::parse(expected).dump());
  auto back = f.run("get_cv_document", {{"id", "doc-1"}});
  ASSERT_TRUE(back.ok) << back.error();
  EXPECT_EQ(back.value, r.value);
}

// The file is what the JSON library's own two-space dump of the sorted record
// gives, whatever the texts and numbers hold; a text that is not UTF-8 is
// refused with the library's message and leaves the stored file alone.
TEST_F(CvFixture, SavedFileMatchesTheLibraryDump) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += "\x7f\"\\/";
  const Json contents[] = {
      Json::object(),
      Json::array(),
      Json(nullptr),
      Json::parse(R"({"z": [{"y": 1, "b": [{"k": true, "c": false}]}, [], {}], "a": null, "m": {"q": -7, "p": 18446744073709551615}})"),
      {{"controls", controls}, {"long", "abcdefgh\"ijklmnop\\qrstuvw\nxyz0123456789é"}, {"split", "1234567ñ2345678€😀"}},
      {{"f", Json::array({0.1, -0.0, 1e-7, 123456789.0, 1.7976931348623157e308, 5e-324})}},
      {{"ascii", std::string(1000, 'x') + "\t" + std::string(7, 'y')}},
  };
  for (const Json& content : contents) {
    auto r = save(doc("bytes", content, "Título \"1\""));
    ASSERT_TRUE(r.ok) << content.dump() << ": " << r.error();
    Json record = Json::object();
    for (const char* key : {"id", "title", "templateSlug", "language", "content", "createdAt", "updatedAt"})
      record[key] = r.value[key];
    EXPECT_EQ(file("bytes.json"), record.dump(2)) << content.dump();
  }
  const std::string before = file("bytes.json");
  auto library_error = [](const Json& value) {
    try {
      (void)value.dump();
    } catch (const Json::exception& e) {
      return std::string(e.what());
    }
    return std::string("<none>");
  };
  for (std::string bad : {std::string("ok\xff"), std::string("\xc3"), std::string("\xed\xa0\x80"), std::string("12345678\xe2\x82")}) {
    const Json list = Json::array({"fine", bad});
    auto r = save(doc("bytes", {{"list", list}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "No se pudo serializar CV: " + library_error(list));
    // Such an id names the file of "bytes": refused before anything is written.
    r = save(doc("bytes" + bad));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "Validation: ID de CV inválido");
  }
  EXPECT_EQ(file("bytes.json"), before);
}

TEST_F(CvFixture, CreateCompletesTheDocument) {
  struct Case {
    Json request;
    std::string language;
    std::string title;
  };
  const Json named = {{"personal", {{"fullName", "  Ana Ruiz \t"}}}};
  const Case cases[] = {
      {{{"title", ""}, {"template_slug", "t"}, {"content", named}}, "es", "Ana Ruiz — CV"},
      {{{"title", " "}, {"template_slug", "t"}, {"language", ""}, {"content", nullptr}}, "es", "Currículum sin título"},
      {{{"title", ""}, {"template_slug", "t"}, {"language", " "}, {"content", "x"}}, " ", "Currículum sin título"},
      {{{"title", ""}, {"template_slug", "t"}, {"language", "en"}, {"content", {{"personal", {{"fullName", 5}}}}}},
       "en",
       "Currículum sin título"},
      {{{"title", ""}, {"template_slug", "t"}, {"content", {{"personal", {{"fullName", "   "}}}}}},
       "es",
       "Currículum sin título"},
      {{{"title", ""}, {"template_slug", "t"}, {"content", {{"personal", "Ana"}}}}, "es", "Currículum sin título"},
      {Json::array({" Mío ", "t", "fr", Json::array()}), "fr", " Mío "},
  };
  for (const auto& c : cases) {
    auto r = f.run("create_cv_document", {{"request", c.request}});
    ASSERT_TRUE(r.ok) << c.request.dump() << ": " << r.error();
    EXPECT_EQ(r.value["language"], c.language) << c.request.dump();
    EXPECT_EQ(r.value["title"], c.title) << c.request.dump();
    const std::string id = r.value["id"], created = r.value["createdAt"], updated = r.value["updatedAt"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(created, kTime)) << created;
    EXPECT_LE(created, updated);
    EXPECT_TRUE(fs::exists(dir() / (id + ".json")));
  }
}

TEST_F(CvFixture, SaveCompletesBlankFields) {
  auto r = save(doc(" \u3000", {{"personal", {{"fullName", "Luis"}}}}, ""));
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(r.value["title"], "Luis — CV");
  EXPECT_EQ(r.value["createdAt"], "2024-05-01T10:00:00+00:00");

  Json blank_created = doc("keep");
  blank_created["createdAt"] = "   ";
  r = save(blank_created);
  EXPECT_EQ(r.value["createdAt"], r.value["updatedAt"]);
  // Content of any kind is stored as it came, and extra keys are passed over.
  for (Json content : {Json(nullptr), Json("texto"), Json(7)}) {
    Json d = doc("plain", content);
    d["extra"] = {{"x", 1}};
    r = f.run("save_cv_document", {{"request", {{"document", d}, {"other", 1}}}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["content"], content);
    EXPECT_FALSE(r.value.contains("extra"));
  }
}

TEST_F(CvFixture, ArgumentErrors) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  Json no_id = doc("a");
  no_id.erase("id");
  Json null_title = doc("a");
  null_title["title"] = nullptr;
  Json deep = Json::array();
  for (int i = 0; i < 125; ++i) deep = Json::array({deep});
  const Case cases[] = {
      {"get_cv_document", Json::object(),
       "invalid args `id` for command `get_cv_document`: command get_cv_document missing required key id"},
      {"get_cv_document", {{"id", 5}}, "invalid args `id` for command `get_cv_document`: invalid type: integer `5`, expected a string"},
      {"save_cv_document", {{"request", {{"document", no_id}}}},
       "invalid args `request` for command `save_cv_document`: missing field `id`"},
      {"save_cv_document", {{"request", {{"document", null_title}}}},
       "invalid args `request` for command `save_cv_document`: invalid type: null, expected a string"},
      {"save_cv_document", {{"request", Json::object()}},
       "invalid args `request` for command `save_cv_document`: missing field `document`"},
      {"save_cv_document", {{"request", Json::array()}},
       "invalid args `request` for command `save_cv_document`: invalid length 0, expected struct SaveCvDocumentRequest with 1 element"},
      {"save_cv_document", {{"request", Json::array({1, 2})}},
       "invalid args `request` for command `save_cv_document`: invalid length 2, expected fewer elements in array"},
      {"save_cv_document", {{"request", "x"}},
       "invalid args `request` for command `save_cv_document`: invalid type: string \"x\", expected struct SaveCvDocumentRequest"},
      {"save_cv_document", {{"request", {{"document", Json::array({"a", "b", "c", "d", nullptr, "e"})}}}},
       "invalid args `request` for command `save_cv_document`: invalid length 6, expected struct CvDocument with 7 elements"},
      {"save_cv_document", {{"request", {{"document", Json::array({"a", "b", "c", "d", nullptr, "e", "f", "g"})}}}},
       "invalid args `request` for command `save_cv_document`: invalid length 8, expected fewer elements in array"},
      {"save_cv_document", {{"request", {{"document", 3}}}},
       "invalid args `request` for command `save_cv_document`: invalid type: integer `3`, expected struct CvDocument"},
      // Byte order of the keys: content is met before title.
      {"save_cv_document",
       {{"request", {{"document", {{"title", 1}, {"content", nullptr}, {"createdAt", false}}}}}},
       "invalid args `request` for command `save_cv_document`: invalid type: boolean `false`, expected a string"},
      // Content deeper than a stored file may hold is refused before it is written.
      {"save_cv_document", {{"request", {{"document", doc("deep", Json::array({deep}))}}}},
       "invalid args `request` for command `save_cv_document`: recursion limit exceeded"},
      {"create_cv_document", {{"request", {{"title", "t"}, {"template_slug", "s"}, {"language", nullptr}, {"content", 1}}}},
       "invalid args `request` for command `create_cv_document`: invalid type: null, expected a string"},
      {"create_cv_document", {{"request", {{"title", "t"}, {"template_slug", "s"}}}},
       "invalid args `request` for command `create_cv_document`: missing field `content`"},
      {"create_cv_document", {{"request", nullptr}},
       "invalid args `request` for command `create_cv_document`: invalid type: null, expected struct CreateCvDocumentRequest"},
      {"delete_cv_document", Json::object(),
       "invalid args `id` for command `delete_cv_document`: command delete_cv_document missing required key id"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.run(c.command, c.args).error(), c.error) << c.args.dump().substr(0, 200);
  EXPECT_FALSE(fs::exists(dir() / "a.json"));
  EXPECT_FALSE(fs::exists(dir() / "deep.json"));
  // One level less is stored and read back.
  auto ok = save(doc("deep", deep));
  ASSERT_TRUE(ok.ok) << ok.error();
  EXPECT_TRUE(f.run("get_cv_document", {{"id", "deep"}}).ok);
}

TEST_F(CvFixture, ListSkipsWhatIsNoDocumentAndSortsStably) {
  auto r = f.run("list_cv_documents");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value, Json::array());
  EXPECT_TRUE(fs::is_directory(dir()));

  put("notes.txt", doc_text("notes"));
  put("x.JSON", doc_text("upper"));
  put(".json", doc_text("dot"));
  put("y.json", "{\"id\": \"y\"}");
  put("bad.json", std::string("{\"id\": \"\xff\"}"));
  put("z.json", doc_text("not-z", "2030-01-01T00:00:00+00:00"));
  fs::create_directories(dir() / "sub.json");
  put("old.json", doc_text("old", "2020-01-01T00:00:00.5+00:00"));
  // More than a small-sort's worth of equal times.
  for (int i = 0; i < 40; ++i) put("same" + std::to_string(i) + ".json", doc_text("same" + std::to_string(i)));

  std::vector<std::string> listing;
  for (const auto& e : fs::directory_iterator(dir())) listing.push_back(e.path().filename().string());
  // z.json holds another id: not its own résumé, so not listed.
  std::vector<std::string> expected;
  for (const auto& name : listing)
    if (name.starts_with("same")) expected.push_back(name.substr(0, name.size() - 5));
  expected.push_back("old");

  r = f.run("list_cv_documents");
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> ids;
  for (const auto& d : r.value) ids.push_back(d["id"]);
  EXPECT_EQ(ids, expected);
}

TEST_F(CvFixture, ListOfAFolderThatCannotBeReadIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directories(dir());
  fs::permissions(dir(), fs::perms::owner_write | fs::perms::owner_exec);
  auto r = f.run("list_cv_documents");
  fs::permissions(dir(), fs::perms::owner_all);
  EXPECT_TRUE(r.error().starts_with("No se pudo leer carpeta CV: ")) << r.error();
}

TEST_F(CvFixture, FolderThatCannotBeMade) {
  fs::create_directories(dir().parent_path());
  std::ofstream(dir()) << "a file where the folder goes";
  EXPECT_TRUE(f.run("list_cv_documents").error().starts_with("No se pudo crear carpeta CV: "));
  EXPECT_TRUE(save(doc("a")).error().starts_with("No se pudo crear carpeta CV: "));
}

TEST_F(CvFixture, DeleteRemovesAndMissingIsNoError) {
  auto r = f.run("delete_cv_document", {{"id", "nada"}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_TRUE(fs::is_directory(dir()));
  ASSERT_TRUE(save(doc("borrar")).ok);
  // "bor.rar" names the file of "borrar" by the file-name rule: refused.
  EXPECT_EQ(f.run("delete_cv_document", {{"id", "bor.rar"}}).error(), "Validation: ID de CV inválido");
  EXPECT_TRUE(fs::exists(dir() / "borrar.json"));
  ASSERT_TRUE(f.run("delete_cv_document", {{"id", "borrar"}}).ok);
  EXPECT_FALSE(fs::exists(dir() / "borrar.json"));
}

TEST_F(CvFixture, ConcurrentSavesNeverLeaveAFileThatReadsAsCorrupt) {
  ASSERT_TRUE(save(doc("shared")).ok);
  std::atomic<bool> stop = false;
  std::atomic<int> bad = 0;
  std::thread reader([&] {
    while (!stop) {
      auto r = f.run("list_cv_documents");
      if (!r.ok || r.value.size() != 1) ++bad;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        Json content = {{"writer", t}, {"pad", std::string(static_cast<std::size_t>(2000 * (t + 1)), 'x')}};
        if (!save(doc("shared", content)).ok) ++bad;
      }
    });
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir())) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
