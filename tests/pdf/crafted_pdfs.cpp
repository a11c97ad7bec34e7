/*
 * Builds PDF files that cost a reader far more than their size suggests, and writes the chosen one
 * to a path. write_crafted_pdf picks a generator by kind; the generator assembles object bodies as
 * strings, hands them to build_pdf, directly or through one_page, and returns the whole file in
 * memory. Objects refer to each other by numbers written into the text, so the order in which
 * bodies are pushed is part of a generator's logic. Two deflate helpers turn a repeated pattern
 * into a compressed stream.
 */
#include "pdf/crafted_pdfs.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/pdf_builder.h"

namespace lumanto::testpdf {

namespace {

std::string ref(std::size_t n) { return std::to_string(n) + " 0 R"; }

// dict_extra lands right after the length number, so it has to be empty or start with a space.
// /Length counts data alone: "abc" gives 3, and the newline before endstream stays outside it.
std::string stream(const std::string& dict_extra, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + dict_extra + " >>\nstream\n" + data + "\nendstream";
}

// `size` bytes of `pattern` repeated, Flate-compressed without holding them.
std::string deflate_repeated(std::string_view pattern, std::size_t size) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  // Made of whole copies, so the chunk may run past 1 MiB but the next one starts at the pattern's
  // first byte again. The 3-byte pixel of shared_large_resource gives 349526 copies, 1048578
  // bytes. The pattern must not be empty, or the loop would not end.
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += pattern;
  std::string out;
  std::string buf(1 << 16, '\0');
  std::size_t left = size;
  while (true) {
    // The last chunk is cut to what is left, so size need not be a multiple of the pattern.
    // Z_FINISH goes with that same chunk; for size 0 the first pass already finishes and gives a
    // valid empty stream.
    std::size_t n = std::min(left, chunk.size());
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(n);
    left -= n;
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full buffer may mean that zlib has more to hand out, so the same input is drained until
    // deflate leaves room in buf. Moving next_in earlier would lose input not yet consumed.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z, flush);
      out.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// The same for a size far too large to compress in a test's time: once the
// window holds only the pattern, every further MiB compresses to the same
// bytes, so they are repeated, then an empty final block and the checksum.
std::string deflate_repeated_fast(std::string_view pattern, std::size_t mib) {
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += pattern;
  // Cut to exactly 1 MiB, so the pattern's length must divide 1 MiB, or the repeats would fall out
  // of step at the seams. The 64 bytes used by flate_bomb fit 16384 times.
  chunk.resize(1u << 20);
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  std::string buf(1 << 20, '\0');
  auto flushed = [&] {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(chunk.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      // The sync flush ends the output on a byte boundary without closing the stream, which is
      // what lets compressed pieces be joined as plain strings.
      deflate(&z, Z_SYNC_FLUSH);
      out.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  // Any block made once the window holds only the pattern can repeat: its
  // back-references all copy the pattern.
  std::string first = flushed(), second = flushed();
  deflateEnd(&z);
  // The first piece carries the zlib header, so it goes in once; the second follows mib - 1 times.
  // For 8192 that makes 1 + 8191 MiB. mib must be at least 1, since the first piece is written
  // regardless.
  std::string out = first;
  for (std::size_t i = 1; i < mib; ++i) out += second;
  // The length is given because the second byte is zero and would end a plain C string.
  out += std::string("\x03\x00", 2);
  uLong one = adler32(1, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  uLong sum = one;
  // Adler-32 sums of two parts combine into the sum of their concatenation, so the expanded data
  // need not be read. The number of steps must match the loop that appended the second piece, or a
  // reader would find a wrong checksum.
  for (std::size_t i = 1; i < mib; ++i) sum = adler32_combine(sum, one, static_cast<z_off_t>(chunk.size()));
  // The zlib trailer holds the checksum with its most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((sum >> shift) & 0xFF);
  return out;
}

// The size asked for is data's own length, so the pattern comes out exactly once.
std::string flate_stream(const std::string& data) { return stream(" /Filter /FlateDecode", deflate_repeated(data, data.size())); }

const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// Catalogue 1, pages 2, font 3, then one page 4 with the given content
// object 5 and extra resources; `more` objects follow from 6.
std::string one_page(const std::string& content, const std::string& resources_extra,
                     const std::vector<std::string>& more = {}, const std::string& page_extra = "") {
  // content has to be a complete stream object as made by stream(), not bare operators. cmap_bomb
  // and width_bomb search the finished file for the font dictionary exactly as it is spelled here,
  // so a change of spacing must be made there too.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [4 0 R] >>",
      kHelvetica,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> " +
          resources_extra + " >>" + page_extra + " >>",
      content};
  // The position in objs decides the object number: more[i] becomes object 6 + i. Anything
  // inserted before this point would shift the references hard-coded in the generators.
  objs.insert(objs.end(), more.begin(), more.end());
  return build_pdf(objs);
}

std::string deep_page_tree() {
  constexpr std::size_t kLevels = 100000;
  // 1 catalogue, 2 .. kLevels+1 Pages nodes, then the page and its content.
  std::vector<std::string> objs;
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  const std::size_t page = kLevels + 2;
  for (std::size_t i = 0; i < kLevels; ++i) {
    // Index i is object i + 2, so its kid is object i + 3: the root, 2, points at 3. The last
    // node, i = 99999 and object 100001, points at the page, 100002, instead. Content and font
    // follow as 100003 and 100004.
    std::size_t kid = i + 1 < kLevels ? i + 3 : page;
    objs.push_back("<</Type/Pages/Count 1/Kids[" + ref(kid) + "]>>");
  }
  objs.push_back("<< /Type /Page /MediaBox [0 0 612 792] /Contents " + ref(page + 1) +
                 " /Resources << /Font << /F1 " + ref(page + 2) + " >> >> >>");
  objs.push_back(stream("", "BT /F1 12 Tf 72 700 Td (deep tree) Tj ET"));
  objs.push_back(kHelvetica);
  return build_pdf(objs);
}

std::string deep_nesting() {
  constexpr std::size_t kDepth = 100000;
  // The brackets balance, 200000 bytes in all, so the syntax is valid and depth is the one
  // difficulty. The same string serves as the operand of TJ in the content and as a value in the
  // page dictionary.
  std::string arrays(kDepth, '[');
  arrays += std::string(kDepth, ']');
  std::string content = "BT /F1 12 Tf 72 700 Td (before) Tj " + arrays + " TJ (after) Tj ET";
  return one_page(flate_stream(content), "", {}, " /Junk " + arrays);
}

std::string many_objects() {
  constexpr std::size_t kObjects = 180000;
  std::vector<std::string> more;
  std::string list = "[";
  for (std::size_t i = 0; i < kObjects; ++i) {
    more.push_back("0");
    // The references run from 6 0 R to 180005 0 R, in step with the objects pushed beside them.
    list += ref(6 + i);
    list += ' ';
  }
  list += "]";
  // The list sits in the page, so every reader that walks the page meets them.
  std::string pdf = one_page(stream("", "BT /F1 12 Tf 72 700 Td (many objects) Tj ET"), "", more, " /Junk " + list);
  return pdf;
}

std::string many_operators() {
  std::string one = "BT /F1 12 Tf 72 700 Td (x) Tj ET\n";  // 6 operators
  std::string data;
  // The integer division gives 333333 copies of a 33-byte line, about 11 MB of plain content. It
  // has to be compressed for the file to stay under the 10 MB promised in the header.
  for (int i = 0; i < 2000000 / 6; ++i) data += one;
  return one_page(flate_stream(data), "");
}

std::string operand_flood() {
  // Two bytes a number make 8388608 operands. No operator follows them, so a reader that stacks
  // operands meets no point at which to drop them.
  return one_page(stream(" /Filter /FlateDecode", deflate_repeated("1 ", std::size_t{16} << 20)), "");
}

std::string flate_bomb() {
  // Spaces are whitespace between tokens, so the content holds nothing to draw however far it is
  // read. Deflate shrinks by about 1032 to 1 at best, which puts 8 GiB above 8 MB on disk; a
  // larger count soon passes the 10 MB limit.
  return one_page(stream(" /Filter /FlateDecode", deflate_repeated_fast(std::string(64, ' '), 8192)), "");
}

std::string cmap_bomb() {
  std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  for (int block = 0; block < 30; ++block) {
    cmap += "100 beginbfrange\n";
    // Each line maps all 65536 codes afresh, over the same codes as the line before. 30 blocks of
    // 100 lines make 3000 ranges, or 196608000 single mappings per font if a reader expands them.
    for (int i = 0; i < 100; ++i) cmap += "<0000> <FFFF> <0041>\n";
    cmap += "endbfrange\n";
  }
  cmap += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // Fonts 6..10 share nothing: each has its own CMap stream 11..15.
  std::vector<std::string> more;
  std::string fonts, content = "BT ";
  for (int f = 0; f < 5; ++f) {
    more.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /Bomb" + std::to_string(f) +
                   " /Encoding /Identity-H /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Bomb"
                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] /ToUnicode " +
                   ref(11 + f) + " >>");
    fonts += "/B" + std::to_string(f) + " " + ref(6 + f) + " ";
    content += "/B" + std::to_string(f) + " 12 Tf 72 " + std::to_string(700 - 20 * f) + " Td <00410042> Tj ";
  }
  content += "ET";
  // Pushed after the five fonts, so that the streams become objects 11 to 15, which the fonts'
  // /ToUnicode entries already name.
  for (int f = 0; f < 5; ++f) more.push_back(flate_stream(cmap));
  std::string pdf = one_page(stream("", content), "", more);
  // The page's font dictionary names the bombs too.
  std::string needle = "/Font << /F1 3 0 R >>";
  // If the text isn't found, find returns npos and replace throws std::out_of_range, so a mismatch
  // with one_page stops the run instead of leaving the fonts out of the page.
  pdf.replace(pdf.find(needle), needle.size(), "/Font << /F1 3 0 R " + fonts + ">>");
  return pdf;
}

std::string width_bomb() {
  std::string w = "[";
  // Each triple gives the width 500 to codes 0 through 65535. Expanded one by one, 20000 triples
  // are 1310720000 assignments from about 240 KB of text.
  for (int i = 0; i < 20000; ++i) w += "0 65535 500 ";
  w += "]";
  std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /Identity-H /DescendantFonts [<< /Type "
                     "/Font /Subtype /CIDFontType2 /BaseFont /Wide /CIDSystemInfo << /Registry (Adobe) /Ordering "
                     "(Identity) /Supplement 0 >> /W 7 0 R >>] >>";
  // The order matters: the font becomes object 6, which the page names below, and the array object
  // 7, which the font's /W names.
  std::string pdf = one_page(stream("", "BT /W1 12 Tf 72 700 Td <00410042> Tj ET"), "", {font, w});
  std::string needle = "/Font << /F1 3 0 R >>";
  pdf.replace(pdf.find(needle), needle.size(), "/Font << /F1 3 0 R /W1 6 0 R >>");
  return pdf;
}

std::string self_referencing_forms() {
  // 6 draws itself and 7; 7 draws 6; 8.. fan out ten ways, twelve levels deep.
  constexpr int kLevels = 12;
  std::vector<std::string> more;
  auto form = [](const std::string& body, const std::string& xobjects) {
    return stream(" /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                  "/XObject << " + xobjects + " >> >>",
                  body);
  };
  more.push_back(form("BT /F1 9 Tf 10 10 Td (self) Tj ET /Self Do /Other Do", "/Self 6 0 R /Other 7 0 R"));
  more.push_back(form("/Back Do", "/Back 6 0 R"));
  for (int level = 0; level < kLevels; ++level) {
    std::string body = "BT /F1 9 Tf 10 10 Td (fan) Tj ET ";
    for (int k = 0; k < 10; ++k) body += "/Next Do ";
    // Level n is object 8 + n and draws object 9 + n, ten times. The last, level 11 and object 19,
    // has no successor and goes back to form 6. Followed in full, the fan would reach form 6 along
    // 10^12 paths.
    std::string next = level + 1 < kLevels ? "/Next " + ref(9 + level) : "/Next 6 0 R";
    more.push_back(form(body, next));
  }
  return one_page(stream("", "/Loop Do /Fan Do"), "/XObject << /Loop 6 0 R /Fan 8 0 R >>", more);
}

std::string large_form_drawn_often() {
  // Whole 39-byte lines up to the first length of at least 2 MiB: 53774 lines. Drawn 60 times on a
  // page, that is 3226440 pieces of text a page.
  std::string body;
  while (body.size() < (2u << 20)) body += "BT /F1 9 Tf 10 10 Td (form text) Tj ET\n";
  std::string draws;
  for (int i = 0; i < 60; ++i) draws += "/Big Do\n";
  // Five pages share the content and the form.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Count 5 /Kids [4 0 R 4 0 R 6 0 R 7 0 R 8 0 R] >>", kHelvetica};
  // One string serves as objects 4, 6, 7 and 8, with 5 between them for the content. The page list
  // names object 4 twice, so four page objects make five pages.
  std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << "
                     "/F1 3 0 R >> /XObject << /Big 9 0 R >> >> >>";
  objs.push_back(page);
  objs.push_back(stream("", draws));
  objs.push_back(page);
  objs.push_back(page);
  objs.push_back(page);
  objs.push_back(stream(" /Filter /FlateDecode /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font "
                        "<< /F1 3 0 R >> >>",
                        deflate_repeated(body, body.size())));
  return build_pdf(objs);
}

std::string form_chain() {
  // Form 6 + i draws form 7 + i ten times; the last one shows text.
  constexpr int kForms = 10;
  std::vector<std::string> more;
  // Form 6 is drawn once, form 7 ten times, form 8 a hundred times, and so on: the leaf, form 15,
  // comes up 10^9 times in a full expansion.
  for (int i = 0; i < kForms; ++i) {
    std::string body, xobjects;
    if (i + 1 < kForms) {
      for (int k = 0; k < 10; ++k) body += "/N Do ";
      xobjects = "/XObject << /N " + ref(7 + i) + " >> ";
    } else {
      body = "BT /F1 9 Tf 10 10 Td (leaf) Tj ET 0 0 5 5 re f";
    }
    more.push_back(stream(" /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> " +
                              xobjects + ">>",
                          body));
  }
  return one_page(stream("", "/Top Do"), "/XObject << /Top 6 0 R >>", more);
}

std::string shared_large_resource() {
  constexpr int kPages = 150;
  // The form is 2 MiB once decoded, nearly all of it comment lines, and draws
  // a 4500 x 4500 image: costly to decode again for every page.
  std::string body = "q 612 0 0 792 0 0 cm /Im Do Q BT /F1 9 Tf 72 700 Td (shared text) Tj ET\n";
  // The newline closes the comment; without it the padding would run on as one single comment to
  // the end of the stream.
  const std::string comment = "% " + std::string(76, 'x') + "\n";
  while (body.size() < (2u << 20)) body += comment;
  // 1 catalogue, 2 pages, 3 font, 4 the one content, 5 the form, 6 the image, pages from 7.
  std::string kids;
  for (int p = 0; p < kPages; ++p) kids += ref(7 + p) + " ";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>",
      kHelvetica,
      stream("", "/Big Do"),
      stream(" /Filter /FlateDecode /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
             ">> /XObject << /Im 6 0 R >> >>",
             deflate_repeated(body, body.size())),
      stream(" /Filter /FlateDecode /Type /XObject /Subtype /Image /Width 4500 /Height 4500 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8",
             deflate_repeated("\x80\x90\xA0", std::size_t{4500} * 4500 * 3))};
  // Pages are pushed last and become objects 7 to 156, the numbers already listed in /Kids. They
  // differ in number alone, so a reader can reuse the decoded form and image.
  for (int p = 0; p < kPages; ++p)
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 "
                   "3 0 R >> /XObject << /Big 5 0 R >> >> >>");
  return build_pdf(objs);
}

}  // namespace

std::vector<CraftedKind> all_crafted_kinds() {
  // The parameterized tests take their cases from this list, which is kept by hand: a new
  // enumerator missing here is not tested.
  return {CraftedKind::DeepPageTree, CraftedKind::DeepNesting,  CraftedKind::ManyObjects,
          CraftedKind::ManyOperators, CraftedKind::OperandFlood, CraftedKind::FlateBomb,
          CraftedKind::CmapBomb,      CraftedKind::WidthBomb,    CraftedKind::SelfReferencingForms,
          CraftedKind::LargeFormDrawnOften, CraftedKind::FormChain,
          CraftedKind::SharedLargeResource};
}

// The names serve as file names and as test name suffixes, so they must differ from each other and
// keep to letters, digits and underscores.
std::string_view crafted_name(CraftedKind kind) {
  switch (kind) {
    case CraftedKind::DeepPageTree: return "deep_page_tree";
    case CraftedKind::DeepNesting: return "deep_nesting";
    case CraftedKind::ManyObjects: return "many_objects";
    case CraftedKind::ManyOperators: return "many_operators";
    case CraftedKind::OperandFlood: return "operand_flood";
    case CraftedKind::FlateBomb: return "flate_bomb";
    case CraftedKind::CmapBomb: return "cmap_bomb";
    case CraftedKind::WidthBomb: return "width_bomb";
    case CraftedKind::SelfReferencingForms: return "self_referencing_forms";
    case CraftedKind::LargeFormDrawnOften: return "large_form_drawn_often";
    case CraftedKind::FormChain: return "form_chain";
    case CraftedKind::SharedLargeResource: return "shared_large_resource";
  }
  return "unknown";
}

void write_crafted_pdf(CraftedKind kind, const std::filesystem::path& path) {
  // Stays empty if kind is outside the enumerators. Otherwise the generator runs afresh on every
  // call, as nothing is cached.
  std::string bytes;
  switch (kind) {
    case CraftedKind::DeepPageTree: bytes = deep_page_tree(); break;
    case CraftedKind::DeepNesting: bytes = deep_nesting(); break;
    case CraftedKind::ManyObjects: bytes = many_objects(); break;
    case CraftedKind::ManyOperators: bytes = many_operators(); break;
    case CraftedKind::OperandFlood: bytes = operand_flood(); break;
    case CraftedKind::FlateBomb: bytes = flate_bomb(); break;
    case CraftedKind::CmapBomb: bytes = cmap_bomb(); break;
    case CraftedKind::WidthBomb: bytes = width_bomb(); break;
    case CraftedKind::SelfReferencingForms: bytes = self_referencing_forms(); break;
    case CraftedKind::LargeFormDrawnOften: bytes = large_form_drawn_often(); break;
    case CraftedKind::FormChain: bytes = form_chain(); break;
    case CraftedKind::SharedLargeResource: bytes = shared_large_resource(); break;
  }
  write_file(path, bytes);
}

}  // namespace lumanto::testpdf
