/*
 * Checks the content stream layer in both directions: parse_content turns bytes into operations
 * with their operands, and write_content and format_real turn them back into text. Tables fix the
 * accepted syntax and the exact error messages, and further tests cover nesting depth and number
 * overflow. The last part appends parsed operations to StoredOperations and reads them back
 * through a callback, comparing them field by field with the parser's output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pdf/text/content.h"

namespace lumanto::pdf::text {
namespace {

// Operators of the parsed content, with the number of operands of each.
std::string shape(std::string_view content) {
  auto ops = parse_content(content);
  // A parse failure becomes a string as well, so one table can hold good and bad input.
  if (!ops) return "error: " + ops.error();
  std::string out;
  for (const auto& op : *ops) {
    if (!out.empty()) out += ' ';
    out += op.op + ":" + std::to_string(op.operands.size());
  }
  return out;
}

TEST(ContentParser, Shapes) {
  struct Case {
    const char* content;
    const char* expected;
  };
  // A malformed number such as 1.2.3 or --5 becomes an operator without operands, so Td is left
  // with .5, -.5 and +3. Stray braces and a stray ) are skipped, while a stray ] or > is an error.
  // An inline image parses as BI without operands, ID with its dictionary (four pairs make 8) and
  // EI with the data.
  const Case cases[] = {
      {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "BT:0 Tf:2 Td:2 Tj:1 ET:0"},
      {"[(A) -500 (B)] TJ", "TJ:1"},
      {"q BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI Q BT /F1 12 Tf (x) Tj ET",
       "q:0 BI:0 ID:8 EI:1 Q:0 BT:0 Tf:2 Tj:1 ET:0"},
      {"/P <</MCID 0>> BDC EMC", "BDC:2 EMC:0"},
      {"% comment\n1 0 0 1 0 0 cm", "cm:6"},
      {"(a (nested) \\) string) Tj", "Tj:1"},
      {"<48 65 6C6C 6F> Tj", "Tj:1"},
      {"1.2.3 --5 5- .5 -.5 +3 Td", "1.2.3:0 --5:0 5-:0 Td:3"},
      {"99999999999999999999999 0 Td", "Td:2"},
      {"true false null Xx", "Xx:3"},
      {"{ } ) Tj", "Tj:0"},
      {"(unterminated", "error: unterminated literal string"},
      {"<4142", "error: unterminated hexadecimal string"},
      {"[ (a) ", "error: unterminated array or dictionary"},
      {"] Tj", "error: unbalanced closing delimiter"},
      {"<< /A >> BDC", "error: dictionary without a value for its last key"},
      {"<< 1 2 >> BDC", "error: dictionary key is not a name"},
      {"[ (a) Tj ]", "error: operator inside an array or dictionary"},
      {"BI /W 1 ID abc", "error: inline image without EI"},
      {"> Tj", "error: unexpected >"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(c.content), c.expected) << c.content;
}

TEST(ContentParser, Values) {
  // After C++ unescaping the string holds \n, \101 and a backslash before a line break. These give
  // a line feed, the octal code for A, and nothing, hence "a\nAb".
  auto ops = parse_content("/F#31 -12.5 Tf (a\\n\\101\\\nb) 99999999999999999999 .5 Zz <41 4> Tj");
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 3u);
  EXPECT_EQ((*ops)[0].operands[0].bytes, "F1");
  EXPECT_FLOAT_EQ(*pdf_object_as_number((*ops)[0].operands[1]), -12.5f);
  EXPECT_EQ((*ops)[1].operands[0].bytes, "a\nAb");
  // Twenty nines don't fit a 64-bit integer, so the parser falls back to a real.
  EXPECT_EQ((*ops)[1].operands[1].type, ContentObject::Type::Real);
  EXPECT_FLOAT_EQ(*pdf_object_as_number((*ops)[1].operands[2]), 0.5f);
  // An odd number of hex digits is padded with zero: 41 4 reads as 41 40.
  EXPECT_EQ((*ops)[2].operands[0].bytes, "\x41\x40");
  EXPECT_TRUE((*ops)[2].operands[0].hex);
}

TEST(ContentParser, NestingBeyondTheLimitIsRefused) {
  std::string deep(10000, '[');
  EXPECT_FALSE(parse_content(deep + " TJ"));
  // Nesting exactly as deep as kMaxContentNesting still parses, so the limit is inclusive.
  std::string ok(kMaxContentNesting, '[');
  ok += std::string(kMaxContentNesting, ']') + " TJ";
  EXPECT_TRUE(parse_content(ok));
  std::string dicts;
  for (int i = 0; i < 5000; ++i) dicts += "<< /A ";
  EXPECT_FALSE(parse_content(dicts));
}

TEST(ContentParser, HugeNumbersDoNotOverflow) {
  // PDF numbers have no exponent, so 1e999 isn't an operand of Td, which is left with the two
  // 400-digit numbers. Both exceed the float range and must become infinite without an error.
  auto ops = parse_content("1e999 1" + std::string(400, '9') + " -" + std::string(400, '9') + ".5 Td");
  ASSERT_TRUE(ops);
  const auto& o = (*ops).back().operands;
  ASSERT_EQ(o.size(), 2u);
  EXPECT_TRUE(std::isinf(*pdf_object_as_number(o[0])));
  EXPECT_TRUE(std::isinf(*pdf_object_as_number(o[1])));
}

TEST(ContentWriter, FormatsOperationsAndReals) {
  // Reals must be written without an exponent, as PDF syntax has none, so 1e6f and 1e-7f come out
  // in plain digits. NaN has no PDF form either and is written as 0.
  EXPECT_EQ(format_real(72), "72");
  EXPECT_EQ(format_real(12.5f), "12.5");
  EXPECT_EQ(format_real(0.1f), "0.1");
  EXPECT_EQ(format_real(-3.25f), "-3.25");
  EXPECT_EQ(format_real(1e6f), "1000000");
  EXPECT_EQ(format_real(1e-7f), "0.0000001");
  EXPECT_EQ(format_real(std::numeric_limits<float>::quiet_NaN()), "0");
  EXPECT_EQ(hex_string("Hola"), "<486F6C61>");
  const std::vector<ContentOperation> ops = {
      {"BT", {}},
      {"Tf", {ContentObject::make_name("LmHelv"), ContentObject::make_real(12)}},
      {"Td", {ContentObject::make_real(72), ContentObject::make_real(48)}},
      {"Tj", {ContentObject::make_string("Hola", true)}},
      {"ET", {}}};
  // Operands come before their operator, separated by spaces. Line feeds stand between operations
  // and none follows the last.
  EXPECT_EQ(write_content(ops), "BT\n/LmHelv 12 Tf\n72 48 Td\n<486F6C61> Tj\nET");
}

TEST(ContentWriter, RoundTripsThroughTheParser) {
  const std::string content =
      "q\n/N#20a 1 -2.5 [(a\\(b\\)) <00FF>] << /K true /L null >> Xx\nBI\n/W 2 /H 1 ID\n\x01\x02\nEI\nQ";
  auto ops = parse_content(content);
  ASSERT_TRUE(ops);
  const std::string written = write_content(*ops);
  auto again = parse_content(written);
  ASSERT_TRUE(again);
  // The second output is compared with the first and not with the source, since writing may change
  // spacing and escapes. What must hold is that written text parses and writes back unchanged.
  EXPECT_EQ(write_content(*again), written);
  ASSERT_EQ(again->size(), 6u);
  // Index 4 is EI, after q, Xx, BI and ID. Its operand is the raw image data, without the line
  // feeds around it in the source.
  EXPECT_EQ((*again)[4].operands[0].bytes, "\x01\x02");
  EXPECT_EQ((*again)[1].operands[0].bytes, "N a");

  // An EI that ends no inline image is an ordinary operator.
  auto stray = parse_content("(data) EI Q");
  ASSERT_TRUE(stray);
  EXPECT_EQ(write_content(*stray), "(data) EI\nQ");
}

// Compares the fields of both objects whatever their type, so a value left over in a field that
// the type doesn't use is found too. The recursion extends the path in the message, for example
// "/1/0" for a nested item.
void expect_same(const ContentObject& a, const ContentObject& b, const std::string& where) {
  EXPECT_EQ(a.type, b.type) << where;
  EXPECT_EQ(a.boolean, b.boolean) << where;
  EXPECT_EQ(a.hex, b.hex) << where;
  EXPECT_EQ(a.integer, b.integer) << where;
  EXPECT_EQ(a.real, b.real) << where;
  EXPECT_EQ(a.bytes, b.bytes) << where;
  // This must be an ASSERT: it leaves the function when the sizes differ, so the loop can't index
  // past the end of b.items.
  ASSERT_EQ(a.items.size(), b.items.size()) << where;
  for (std::size_t i = 0; i < a.items.size(); ++i) expect_same(a.items[i], b.items[i], where + "/" + std::to_string(i));
}

// Stored operations come back field for field, though each is handed over in
// the same reused object: nothing of a longer or nested operand before stays.
TEST(StoredOperations, HandBackEveryOperationAsParsed) {
  // The order matters here. Xa comes first with nested items and a long string, then Xb and Xc
  // with one small operand, so leftovers in the reused object would show. The numbers include both
  // ends of the 64-bit integer range, and the last operator name is 300 bytes long.
  const std::string content =
      "[1 [2.5 (a longer string than fits inline) /Name#20x]] << /K true /L null /M <00FF> >> Xa\n"
      "5 Xb\n(s) Xc\n-9223372036854775808 9223372036854775807 -1 0 -0.125 99999999999999999999 Xd\nXe\n"
      "BI /W 1 ID \x01\x02 EI\n" + std::string(300, 'o') + "\n";
  auto parsed = parse_content(content);
  ASSERT_TRUE(parsed);
  StoredOperations stored;
  for (const auto& op : *parsed) stored.append(op);
  ASSERT_EQ(stored.size(), parsed->size());
  EXPECT_LT(stored.memory(), 4 * content.size());
  std::size_t i = 0;
  stored.each([&](const ContentOperation& op) {
    EXPECT_EQ(op.op, (*parsed)[i].op);
    EXPECT_EQ(op.operands.size(), (*parsed)[i].operands.size()) << op.op;
    // The count check above doesn't stop the test on failure, so the smaller count keeps both
    // indexes in range.
    for (std::size_t k = 0; k < std::min(op.operands.size(), (*parsed)[i].operands.size()); ++k)
      expect_same(op.operands[k], (*parsed)[i].operands[k], op.op + " operand " + std::to_string(k));
    ++i;
    return true;
  });
  // The callback's counter shows that no operation was left out at the end, which the comparisons
  // inside it couldn't reveal.
  EXPECT_EQ(i, parsed->size());
  i = 0;
  stored.each([&](const ContentOperation&) { return ++i < 3; });  // false stops
  // The callback returns true at 1 and 2 and false at 3, so the call that stops the walk is
  // counted as well.
  EXPECT_EQ(i, 3u);
}

}  // namespace
}  // namespace lumanto::pdf::text
