// Reading a stored résumé's text: the reader's messages and where it stops.
#include <gtest/gtest.h>

#include <fstream>

#include "curriculum/cv_document.h"
#include "support/dispatch_fixture.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// The members keep a fixed order and short values so that positions can be counted by hand:
// `{"id":"a",` is 10 bytes and `"title":` 8 more, which puts the value "b" at offset 18. The cases
// that replace "b" rely on that.
const std::string kDoc =
    R"({"id":"a","title":"b","templateSlug":"c","language":"d","content":{"k":[1]},"createdAt":"e","updatedAt":"f"})";

// Changes the first occurrence. A `from` that the text lacks makes find return npos, and replace
// then throws std::out_of_range, so a stale fragment fails the test instead of leaving the text as
// it was.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// " at line L column C" for the place after `consumed` bytes.
std::string at(const std::string& text, std::size_t consumed) {
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < consumed; ++i)
    if (text[i] == '\n') line = line + 1, start = i + 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - start);
}

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(CvReader, MessagesAndPositions) {
  struct Case {
    std::string text;
    std::string message;
    // Bytes read when the reader stopped; npos for the whole text.
    std::size_t consumed;
  };
  const auto npos = std::string::npos;
  const std::string multi = "{\n  \"id\": 5\n}";
  // Seven elements and no closing bracket, so that each case can add its own ending: an eighth
  // element or a comma before the bracket.
  const std::string seven = R"(["a","b","c","d",null,"f","g")";
  // Where the reader stops depends on the error. A wrong array is reported before its bracket is
  // read (18), a wrong `true` after its four bytes (22), and a repeated key after the colon that
  // follows it: 10 + 4 + 1 = 15.
  const Case cases[] = {
      {"", "EOF while parsing a value", 0},
      {" \n\t\r\n  ", "EOF while parsing a value", npos},
      {"\xEF\xBB\xBF" + kDoc, "expected value", 1},
      {"x", "expected value", 1},
      {R"({"id": null})", "invalid type: null, expected a string", 11},
      {multi, "invalid type: integer `5`, expected a string", 11},
      {replaced(kDoc, R"("b")", "[1,2]"), "invalid type: sequence, expected a string", 18},
      {replaced(kDoc, R"("b")", "true"), "invalid type: boolean `true`, expected a string", 22},
      {R"({"id":"a","id":"b"})", "duplicate field `id`", 15},
      {replaced(kDoc, R"("content":{"k":[1]},)", ""), "missing field `content`", npos},
      {R"({"id":"a"})", "missing field `title`", npos},
      {R"({"title":1,"nope":)", "invalid type: integer `1`, expected a string", 10},
      {kDoc + " x", "trailing characters", kDoc.size() + 2},
      {kDoc + "{}", "trailing characters", kDoc.size() + 1},
      {R"(["a","b","c","d",null,"f"])", "invalid length 6, expected struct CvDocument with 7 elements", npos},
      {seven + R"(,"h"])", "trailing characters", seven.size() + 2},
      {seven + ",]", "trailing comma", npos},
      {R"(["a","b",])", "trailing comma", npos},
      {"5", "invalid type: integer `5`, expected struct CvDocument", 1},
      {R"("x")", "invalid type: string \"x\", expected struct CvDocument", 3},
      {"null", "invalid type: null, expected struct CvDocument", 4},
      {R"({"id":"a",})", "trailing comma", npos},
      {R"({"id":"a")", "EOF while parsing an object", npos},
      {R"({"id":"a)", "EOF while parsing a string", npos},
      {R"({"id" "a"})", "expected `:`", 7},
      {R"({"id":"a" "b"})", "expected `,` or `}`", 11},
      {R"({id:1})", "key must be a string", 2},
      {R"({"x":[1 2]})", "expected `,` or `]`", 9},
      {R"({"x":tru})", "expected ident", 9},
      {R"({"id":"a\q"})", "invalid escape", 10},
      {"{\"id\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string", 9},
      {R"({"x":01})", "expected `,` or `}`", 7},
      {R"({"x":-})", "invalid number", 7},
      {R"({"x":1e999})", "number out of range", 10},
      // The document is the first level: content may reach the 127th.
      {replaced(kDoc, R"({"k":[1]})", nested(127)), "recursion limit exceeded", kDoc.find("{\"k\"") + 127},
  };
  for (const auto& c : cases) {
    auto doc = curriculum::read_cv_document_text(c.text);
    // The error is read below, so a text that was accepted has to end the test here. Only 80 bytes
    // of it go into the message.
    ASSERT_FALSE(doc) << c.text.substr(0, 80);
    std::size_t consumed = c.consumed == npos ? c.text.size() : c.consumed;
    EXPECT_EQ(doc.error().text(), c.message + at(c.text, consumed)) << c.text.substr(0, 80);
  }
}

TEST(CvReader, AcceptedForms) {
  // 200000 levels under an unknown key must pass, although content is refused at 127: the depth
  // limit doesn't apply to a value that is skipped, and skipping it may not exhaust the stack.
  const std::string deep_skipped(200000, '[');
  const std::string skipped = deep_skipped + std::string(200000, ']');
  struct Case {
    std::string text;
    std::string content;
  };
  // Content comes back with its keys sorted, whatever their order in the text.
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it turns into
  // a floating-point number.
  const Case cases[] = {
      {kDoc, R"({"k":[1]})"},
      {" \r\n" + kDoc + "\n\t ", R"({"k":[1]})"},
      {R"(["a","b","c","d",{"z":1,"a":2},"e","f"])", R"({"a":2,"z":1})"},
      // Of a key given twice inside the content, the later value stays.
      {replaced(kDoc, R"({"k":[1]})", R"({"b":1,"a":{"y":0,"x":[]},"b":3})"), R"({"a":{"x":[],"y":0},"b":3})"},
      {replaced(kDoc, R"({"k":[1]})", R"({"a":1,"a":2,"b":{"c":[{"d":0,"d":5}]}})"), R"({"a":2,"b":{"c":[{"d":5}]}})"},
      {replaced(kDoc, R"({"k":[1]})", R"({"a":1,"c":2,"b":3,"a":4,"d":{}})"), R"({"a":4,"b":3,"c":2,"d":{}})"},
      {replaced(kDoc, R"({"k":[1]})", nested(126)), nested(126)},
      {replaced(kDoc, R"("id":"a",)", R"("id":"a","extra":)" + skipped + ","), R"({"k":[1]})"},
      {replaced(kDoc, R"({"k":[1]})", R"({"s":"\u00e9\ud83d\ude00\n","n":-0,"f":0.5,"big":18446744073709551616})"),
       R"({"big":1.8446744073709552e+19,"f":0.5,"n":0,"s":"é😀\n"})"},
  };
  for (const auto& c : cases) {
    auto doc = curriculum::read_cv_document_text(c.text);
    ASSERT_TRUE(doc) << c.text.substr(0, 80) << ": " << doc.error().text();
    EXPECT_EQ(doc->id, "a");
    EXPECT_EQ(doc->updated_at, "f");
    EXPECT_EQ(doc->content.dump(), c.content);
  }
}

TEST(CvReader, TimeFormat) {
  struct Case {
    std::int64_t nanos;
    const char* text;
  };
  // The fraction takes 0, 3, 6 or 9 digits, the shortest group that loses nothing: 120'000'000 ns
  // gives .120, 123'000 ns gives .000123, and 123'456'700 ns needs all nine.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1'700'000'000'000'000'000, "2023-11-14T22:13:20+00:00"},
      {1'700'000'000'120'000'000, "2023-11-14T22:13:20.120+00:00"},
      {1'700'000'000'000'123'000, "2023-11-14T22:13:20.000123+00:00"},
      {1'700'000'000'123'456'700, "2023-11-14T22:13:20.123456700+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(curriculum::cv_time_text(c.nanos), c.text);
}

TEST(CvReader, GetAnswersCorruptAndMissingFiles) {
  testkit::DispatchFixture f;
  fs::path dir = f.home.config() / "Lumanto" / "cv";
  fs::create_directories(dir);
  // Each stream is a temporary that closes at the end of its statement, so the bytes are in the
  // file before a command reads it.
  std::ofstream(dir / "empty.json") << "";
  std::ofstream(dir / "bom.json") << "\xEF\xBB\xBF" << kDoc;
  // A lone 0xE9 byte is not valid UTF-8. Such a file is answered as not found, unlike the empty
  // one and the one with a byte order mark, which are reported as corrupt with the reader's
  // position.
  std::ofstream(dir / "latin.json") << "{\"id\": \"\xe9\"}";
  std::ofstream(dir / "extra.json") << replaced(kDoc, R"("id":"a")", R"("id":"a","x":{"y":[true]})");
  EXPECT_EQ(f.run("get_cv_document", {{"id", "empty"}}).error(), "CV corrupto: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(f.run("get_cv_document", {{"id", "bom"}}).error(), "CV corrupto: expected value at line 1 column 1");
  EXPECT_EQ(f.run("get_cv_document", {{"id", "latin"}}).error(), "Validation: CV no encontrado: latin");
  auto r = f.run("get_cv_document", {{"id", "extra"}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.size(), 7u);
  EXPECT_FALSE(r.value.contains("x"));
  // The file keeps its extra key until the next save.
  std::ifstream in(dir / "extra.json");
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("\"x\""), std::string::npos);
}

}  // namespace
