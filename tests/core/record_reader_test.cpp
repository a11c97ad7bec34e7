// Core's record reader: each field reader's refusals in its own words, and
// what it reads when the value fits.
#include "core/record_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace lumanto::core {
namespace {

// Folds success and refusal into one string, so a table row can hold either in a single expected
// column: "read" when the Result is good, otherwise the exact error text.
std::string outcome(const Result<void>& r) { return r ? "read" : r.error().text(); }

// Runs each row by parsing its object and passing it whole to the row's reader, which looks up its
// own field. Values that were read are dropped here; ReadValuesArriveWhole checks those.
TEST(RecordReader, FieldReadersRefuseInTheReadersWords) {
  struct Case {
    const char* reader;
    std::function<Result<void>(const Json&)> read;
    const char* object;
    std::string expected;
  };
  auto f32 = [](const Json& o) {
    float out = 0;
    return read_exact_f32(o, "x", out);
  };
  // The array's size sets the length the reader demands, so a list of 2 or 4 numbers is refused
  // with "expected an array of length 3".
  auto rgb = [](const Json& o) {
    std::array<float, 3> out{};
    return read_exact_f32s(o, "c", out);
  };
  // Builds one reader per Presence. The inner lambda captures presence by value because it is
  // stored in the table and called after this outer call has returned.
  auto texts = [](Presence presence) {
    return [presence](const Json& o) {
      std::vector<std::string> out;
      return read_texts(o, "l", out, presence);
    };
  };
  // The return type is spelled out because the two returns differ in form: fail(...) and an empty
  // success.
  auto map = [](const Json& o) -> Result<void> {
    auto m = read_map(o, "m");
    if (!m) return fail(m.error());
    return {};
  };
  // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it is refused as a value
  // and not as a type. For texts, Required refuses both an absent field and null, Optional admits
  // only the absent field, and Nullable admits null. An absent map reads, while a null one is
  // refused.
  const Case cases[] = {
      {"f32", f32, R"({"x":1.5})", "read"},
      {"f32", f32, R"({"x":-7})", "read"},
      {"f32", f32, R"({})", "missing field `x`"},
      {"f32", f32, R"({"x":"1"})", "invalid type: string \"1\", expected f64"},
      {"f32", f32, R"({"x":null})", "invalid type: null, expected f64"},
      {"f32", f32, R"({"x":1e39})", "invalid value: floating point `1e+39`, expected f32"},
      {"f32", f32, R"({"x":-1e39})", "invalid value: floating point `-1e+39`, expected f32"},
      {"f32 list", rgb, R"({"c":[0,0.5,1]})", "read"},
      {"f32 list", rgb, R"({})", "missing field `c`"},
      {"f32 list", rgb, R"({"c":null})", "invalid type: null, expected a sequence"},
      {"f32 list", rgb, R"({"c":{"r":1}})", "invalid type: map, expected a sequence"},
      {"f32 list", rgb, R"({"c":[0,0]})", "invalid length 2, expected an array of length 3"},
      {"f32 list", rgb, R"({"c":[0,0,0,1]})", "invalid length 4, expected an array of length 3"},
      {"f32 list", rgb, R"({"c":[0,true,0]})", "invalid type: boolean `true`, expected f64"},
      {"f32 list", rgb, R"({"c":[0,0,1e40]})", "invalid value: floating point `1e+40`, expected f32"},
      {"required texts", texts(Presence::Required), R"({"l":["a","b"]})", "read"},
      {"required texts", texts(Presence::Required), R"({"l":[]})", "read"},
      {"required texts", texts(Presence::Required), R"({})", "missing field `l`"},
      {"required texts", texts(Presence::Required), R"({"l":null})", "invalid type: null, expected a sequence"},
      {"required texts", texts(Presence::Required), R"({"l":"a"})", "invalid type: string \"a\", expected a sequence"},
      {"required texts", texts(Presence::Required), R"({"l":["a",1]})", "invalid type: integer `1`, expected a string"},
      {"optional texts", texts(Presence::Optional), R"({})", "read"},
      {"optional texts", texts(Presence::Optional), R"({"l":null})", "invalid type: null, expected a sequence"},
      {"nullable texts", texts(Presence::Nullable), R"({"l":null})", "read"},
      {"map", map, R"({})", "read"},
      {"map", map, R"({"m":{}})", "read"},
      {"map", map, R"({"m":null})", "invalid type: null, expected a map"},
      {"map", map, R"({"m":[1]})", "invalid type: sequence, expected a map"},
      {"map", map, R"({"m":5})", "invalid type: integer `5`, expected a map"},
      {"whole map", [](const Json& o) { return expect_map(o.at("v")); }, R"({"v":"x"})",
       "invalid type: string \"x\", expected a map"},
  };
  // The reader's name and the object are added to a failure, since the loop shares one line among
  // the rows.
  for (const Case& c : cases)
    EXPECT_EQ(outcome(c.read(Json::parse(c.object))), c.expected) << c.reader << " " << c.object;
}

// Checks the output arguments themselves. 0.25, 0.5 and 1 are exact in binary, so plain equality
// on floats is sound here.
TEST(RecordReader, ReadValuesArriveWhole) {
  const Json o = Json::parse(R"({"x":0.25,"c":[1,0.5,0],"l":["a","b"]})");
  float x = 0;
  std::array<float, 3> c{};
  std::vector<std::string> l;
  ASSERT_TRUE(read_exact_f32(o, "x", x));
  ASSERT_TRUE(read_exact_f32s(o, "c", c));
  ASSERT_TRUE(read_texts(o, "l", l, Presence::Required));
  EXPECT_EQ(x, 0.25f);
  EXPECT_EQ(c, (std::array<float, 3>{1, 0.5f, 0}));
  EXPECT_EQ(l, (std::vector<std::string>{"a", "b"}));
  // An absent optional list leaves what was there.
  std::vector<std::string> kept{"k"};
  // The presence argument is left out, so this also pins the default: an absent field is accepted.
  ASSERT_TRUE(read_texts(o, "none", kept));
  EXPECT_EQ(kept, std::vector<std::string>{"k"});
}

// named_field takes the finished result of another reader and adds the field's name to a refusal
// that lacks it; a success passes through as it is.
TEST(RecordReader, NamedFieldsNameTheFieldOfAFaultyValue) {
  const Json o = Json::parse(R"({"email":5,"ok":"a"})");
  std::string out;
  // read_text runs first, as an argument, and yields the plain type error; named_field then
  // appends "for field `email`".
  EXPECT_EQ(outcome(named_field(o, "email", read_text(o, "email", out, true))),
            "invalid type: integer `5`, expected a string for field `email`");
  // A missing field names itself already.
  EXPECT_EQ(outcome(named_field(o, "name", read_text(o, "name", out, true))), "missing field `name`");
  EXPECT_EQ(outcome(named_field(o, "ok", read_text(o, "ok", out, true))), "read");
  EXPECT_EQ(out, "a");
}

TEST(RecordReader, TextsForReadersThatWalkTheText) {
  EXPECT_EQ(missing_field_text("slug"), "missing field `slug`");
  EXPECT_EQ(duplicate_field_text("id"), "duplicate field `id`");
  // The count also picks the noun: 7 gives "elements", and 1 gives "element".
  EXPECT_EQ(record_length_text(2, "CvDocument", 7), "invalid length 2, expected struct CvDocument with 7 elements");
  EXPECT_EQ(record_length_text(0, "Wrap", 1), "invalid length 0, expected struct Wrap with 1 element");
}

}  // namespace
}  // namespace lumanto::core
