// Every request and stored record is read by core's record reader: a text
// field given a number is refused in the reader's words wherever it is read,
// requests through the dispatcher and stored records through their readers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/manifest.h"
#include "core/settings.h"
#include "curriculum/cv_document.h"
#include "platform_api/platform_api.h"
#include "support/dispatch_fixture.h"
#include "updater/manifest.h"

namespace lumanto {
namespace {

// The text quotes the value, so cases that expect it have to send the number 5.
constexpr std::string_view kWrongType = "invalid type: integer `5`, expected a string";

// The dispatcher's prefix names the argument and the command, not the field inside. For
// run_ai_tool and request it gives "invalid args `request` for command `run_ai_tool`: " followed
// by the reader's words.
std::string refused(const std::string& command, const std::string& key) {
  return "invalid args `" + key + "` for command `" + command + "`: " + std::string(kWrongType);
}

// Readers fail either with a plain string or with an error object that has text(). The branch must
// be if constexpr, because std::string has no text() and the unused branch would not compile. A
// successful read gives "read", which matches no expected text and so fails its case.
template <class T, class E>
std::string error_of(const std::expected<T, E>& read) {
  if (read) return "read";
  if constexpr (std::is_same_v<E, std::string>)
    return read.error();
  else
    return read.error().text();
}

TEST(WrongType, EveryReaderAnswersInTheReadersWords) {
  testkit::DispatchFixture f;
  // Builds a call without making it: the command runs when the loop below asks for the error.
  // Name, key and value are captured by copy because the parameters are gone by then, while the
  // fixture is captured by reference and outlives the table.
  auto command = [&](std::string name, std::string key, Json value) {
    return [&f, name, key, value] {
      auto r = f.run(name, Json::object({{key, value}}));
      return r.ok ? std::string("ran") : r.error();
    };
  };
  // The version is the number under test, and the expected error names that field.
  const Json update = Json::parse(R"({"version":5,"channel":"stable","platform":"linux","architecture":"x86_64",
      "download_url":"https://example.test/a.run","sha256":"ab","signature":"x","published_at":1})");
  struct Case {
    const char* kind;
    std::function<std::string()> error;
    std::string expected;
  };
  // The same words come back with different surroundings. Requests get the dispatcher's prefix,
  // stored settings stand bare, and the stored résumé adds a position: in {"id":5} the 5 is the
  // seventh character, hence column 7. Readers that take already parsed JSON name the field
  // instead.
  const Case cases[] = {
      {"media download", command("start_media_download", "request", {{"tool_slug", 5}, {"url", "https://a.test/v"}}),
       refused("start_media_download", "request")},
      {"web tool", command("run_web_tool", "request", {{"slug", 5}}), refused("run_web_tool", "request")},
      {"AI tool", command("run_ai_tool", "request", {{"slug", 5}}), refused("run_ai_tool", "request")},
      {"image tool", command("run_image_tool", "request", {{"slug", 5}, {"input_path", "/a"}, {"output_path", "/b"}}),
       refused("run_image_tool", "request")},
      {"video tool", command("run_video_tool", "request", {{"slug", 5}, {"output_path", "/b"}}),
       refused("run_video_tool", "request")},
      {"music tool", command("run_music_tool", "request", {{"slug", 5}, {"output_path", "/b"}}),
       refused("run_music_tool", "request")},
      {"PDF tool", command("run_pdf_tool", "request", {{"slug", 5}}), refused("run_pdf_tool", "request")},
      {"OCR of a picture", command("ocr_image_to_text", "request", {{"path", 5}}),
       refused("ocr_image_to_text", "request")},
      {"new résumé", command("create_cv_document", "request", {{"title", 5}}), refused("create_cv_document", "request")},
      {"settings", command("save_settings", "settings", {{"language", 5}}), refused("save_settings", "settings")},
      {"stored settings", [] { return error_of(core::parse_app_settings(R"({"language":5})")); },
       std::string(kWrongType)},
      {"stored résumé", [] { return error_of(curriculum::read_cv_document_text(R"({"id":5})")); },
       std::string(kWrongType) + " at line 1 column 7"},
      {"platform answer", [] {
         // The email is the number here; the id before it is a well-formed UUID, so reading gets
         // as far as the email.
         return error_of(platform_api::read_user_public(
             Json::parse(R"({"id":"6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab","email":5,"email_verified":true})")));
       },
       std::string(kWrongType) + " for field `email`"},
      {"update manifest", [&] { return error_of(updater::read_update_manifest(update)); },
       std::string(kWrongType) + " for field `version`"},
      // The component manifest words a wrong type its own way.
      {"component manifest",
       [] {
         // The schema version is a number by design, so the 5 in generated_at is what gets
         // refused, in a sentence that does not quote the value.
         return error_of(components::parse_manifest(R"({"schema_version":1,"generated_at":5,"components":[]})"));
       },
       "manifest: field `generated_at` must be a string"},
  };
  // EXPECT rather than ASSERT lets the remaining readers run after a mismatch, and the kind tells
  // which one it was.
  for (const Case& c : cases) EXPECT_EQ(c.error(), c.expected) << c.kind;
}

}  // namespace
}  // namespace lumanto
