/*
 * Edits pages of a qpdf document in memory so that text can be drawn on top of what they already
 * hold. Resources and page boxes are looked up from the page through its /Parent chain, since PDF
 * pages can inherit them. Stamping runs in a fixed order: the font enters the page's resources,
 * the old content is enclosed in q/Q if it could leave a changed graphics state, and the new
 * operators are appended as the last stream. Exceptions from qpdf are caught and returned as
 * errors, or as an empty or false result by the lookups.
 */
#include "pdf/text/stamping.h"

#include <fmt/format.h>

#include <set>

#include "pdf/text/content.h"
#include "pdf/text/encodings.h"
#include "pdf/text/pdf_access.h"
#include "pdf/text/text_runs.h"

namespace lumanto::pdf::text {

namespace {

// Nodes visited per lookup, the page included, so that a /Parent chain that loops back still ends.
constexpr int kMaxTreeNodes = 32;

std::string key_of(std::string_view name) { return "/" + std::string(name); }

std::string not_a_dictionary(QPDFObjGen id) {
  return fmt::format("el objeto {} {} no es un diccionario", id.getObj(), id.getGen());
}

// Operators that neither change the graphics state nor leave anything
// behind: content made only of these, outside q/Q, needs no isolation.
bool leaves_no_state(const std::string& op) {
  // An operator missing from this set counts as changing state: cm, W, rg and even BT do, and so
  // does an unknown one. q and Q are listed because the caller counts them itself.
  static const std::set<std::string, std::less<>> kHarmless = {
      "q", "Q", "m", "l", "c", "v", "y", "h", "re", "S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n",
      "Do", "sh", "BI", "ID", "EI", "BMC", "BDC", "EMC", "MP", "DP", "BX", "EX"};
  return kHarmless.contains(op);
}

}  // namespace

// Gives LmHelv, LmHelvB, LmHelvI or LmHelvBI. stamp_text_on_page writes the plain name as a
// literal, so the two must change together.
std::string helvetica_resource_name(bool bold, bool italic) {
  std::string name = "LmHelv";
  if (bold) name += 'B';
  if (italic) name += 'I';
  return name;
}

// The nearest /Resources wins. An indirect one is returned by id, without a check that it is a
// dictionary; a direct one as a shallow copy, whose top-level keys can change without touching the
// node it came from. A failed lookup gives the same result as finding none.
PageResources find_page_resources(QPDF& doc, QPDFObjGen page) {
  try {
    QPDFObjectHandle node = doc.getObject(page);
    for (int visited = 0; visited < kMaxTreeNodes; ++visited) {
      if (!node.isDictionary()) break;
      QPDFObjectHandle res = node.getKey("/Resources");
      if (res.isIndirect()) return {PageResources::Kind::Indirect, res.getObjGen(), {}};
      if (res.isDictionary()) return {PageResources::Kind::Direct, {}, res.shallowCopy()};
      QPDFObjectHandle parent = node.getKey("/Parent");
      if (!parent.isIndirect()) break;
      node = parent;
    }
  } catch (const std::exception&) {
  }
  return {};
}

// False also covers unreadable resources, so a caller can't tell a missing name from a damaged
// page.
bool page_has_resource(QPDF& doc, QPDFObjGen page, std::string_view category, std::string_view name) {
  try {
    PageResources found = find_page_resources(doc, page);
    QPDFObjectHandle res;
    if (found.kind == PageResources::Kind::None) return false;
    res = found.kind == PageResources::Kind::Indirect ? doc.getObject(found.id) : found.copy;
    if (!res.isDictionary()) return false;
    QPDFObjectHandle entries = res.getKey(key_of(category));
    if (!entries.isDictionary()) return false;
    return entries.hasKey(key_of(name));
  } catch (const std::exception&) {
    return false;
  }
}

// Writes the page's own /Resources, which from then on hides an inherited one.
std::expected<void, std::string> set_page_resources(QPDF& doc, QPDFObjGen page, QPDFObjectHandle resources) {
  try {
    QPDFObjectHandle node = doc.getObject(page);
    if (!node.isDictionary()) return std::unexpected("página ilegible: " + not_a_dictionary(page));
    node.replaceKey("/Resources", resources);
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string("página ilegible: ") + e.what());
  }
}

// Adds or overwrites one name in one category, such as Font. What is stored indirectly is edited
// in place, so other pages that refer to it see the entry too; direct dictionaries are copied and
// written to this page alone.
std::expected<void, std::string> add_page_resource(QPDF& doc, QPDFObjGen page, std::string_view category,
                                                   std::string_view name, QPDFObjectHandle value) {
  try {
    PageResources found = find_page_resources(doc, page);
    QPDFObjectHandle res;
    if (found.kind == PageResources::Kind::Indirect) res = doc.getObject(found.id);
    else if (found.kind == PageResources::Kind::Direct) res = found.copy;
    const std::string category_key = key_of(category);

    QPDFObjectHandle entry = res.isDictionary() ? res.getKey(category_key) : QPDFObjectHandle::newNull();
    if (entry.isIndirect()) {
      if (!entry.isDictionary())
        return std::unexpected("recursos de página ilegibles: " + not_a_dictionary(entry.getObjGen()));
      entry.replaceKey(key_of(name), value);
      return {};
    }
    // Copied because the shallow copy of the resources still shares its nested dictionaries with
    // the original, which may belong to an ancestor of other pages.
    QPDFObjectHandle entries = entry.isDictionary() ? entry.shallowCopy() : QPDFObjectHandle::newDictionary();
    entries.replaceKey(key_of(name), value);
    switch (found.kind) {
      case PageResources::Kind::Indirect:
        if (!res.isDictionary()) return std::unexpected("recursos de página ilegibles: " + not_a_dictionary(found.id));
        res.replaceKey(category_key, entries);
        return {};
      case PageResources::Kind::Direct:
        found.copy.replaceKey(category_key, entries);
        return set_page_resources(doc, page, found.copy);
      case PageResources::Kind::None:
        break;
    }
    QPDFObjectHandle fresh = QPDFObjectHandle::newDictionary();
    fresh.replaceKey(category_key, entries);
    return set_page_resources(doc, page, fresh);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("recursos de página ilegibles: ") + e.what());
  }
}

// The nearest box wins, its four numbers in file order and not normalised. An array of another
// length is passed over and the parent tried, but four items with a non-number among them end the
// search without a box.
std::optional<std::array<float, 4>> inherited_page_box(QPDF& doc, QPDFObjGen page, std::string_view key) {
  try {
    QPDFObjectHandle node = doc.getObject(page);
    const std::string box_key = key_of(key);
    for (int visited = 0; visited < kMaxTreeNodes; ++visited) {
      if (!node.isDictionary()) return std::nullopt;
      QPDFObjectHandle box = node.getKey(box_key);
      if (box.isArray() && box.getArrayNItems() == 4) {
        std::array<float, 4> out{};
        for (int i = 0; i < 4; ++i) {
          auto v = number_of(box.getArrayItem(i));
          if (!v) return std::nullopt;
          out[i] = *v;
        }
        return out;
      }
      QPDFObjectHandle parent = node.getKey("/Parent");
      if (!parent.isIndirect()) return std::nullopt;
      node = parent;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// A name already in the page's Font resources is returned without a look at the font behind it, so
// a second stamp adds no object. The four base fonts belong to the standard PDF fonts, so no font
// file or widths are added.
std::expected<std::string, std::string> ensure_helvetica_font(QPDF& doc, QPDFObjGen page, bool bold, bool italic) {
  const std::string name = helvetica_resource_name(bold, italic);
  if (page_has_resource(doc, page, "Font", name)) return name;
  const char* base = bold && italic ? "/Helvetica-BoldOblique"
                     : bold         ? "/Helvetica-Bold"
                     : italic       ? "/Helvetica-Oblique"
                                    : "/Helvetica";
  try {
    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName(base));
    // Must agree with encode_win_ansi, whose bytes stamp_text_on_page shows with this font.
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    QPDFObjectHandle ref = doc.makeIndirectObject(font);
    auto added = add_page_resource(doc, page, "Font", name, ref);
    if (!added) return std::unexpected(added.error());
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return name;
}

std::expected<void, std::string> ensure_regular_helvetica(QPDF& doc, QPDFObjGen page) {
  auto name = ensure_helvetica_font(doc, page, false, false);
  if (!name) return std::unexpected(name.error());
  return {};
}

// Content streams run in array order, so the new one goes last and draws on top. A single stream
// is wrapped in an array with the new one after it, an existing array is extended, and a page
// without content gets the stream itself.
core::Result<void> append_annotation_content(QPDF& doc, QPDFObjGen page_id, std::string_view content) {
  try {
    QPDFObjectHandle stream = doc.newStream(std::string(content));
    QPDFObjectHandle page = doc.getObject(page_id);
    if (!page.isDictionary()) return core::fail(core::AppError::pdf("Página inválida"));
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray() && !contents.isIndirect()) {
      contents.appendItem(stream);
    } else if (contents.isIndirect() && !contents.isArray()) {
      page.replaceKey("/Contents", QPDFObjectHandle::newArray({contents, stream}));
    } else if (contents.isArray()) {
      // An indirect array of streams: extended where it is.
      contents.appendItem(stream);
    } else {
      page.replaceKey("/Contents", stream);
    }
    return {};
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf(e.what()));
  }
}

// Counts over all streams in sequence, since q and Q may pair across them: depth is the q left
// open, lowest the furthest the count fell below zero. Balanced content with its state changes
// inside q/Q is left alone, so a page once isolated isn't wrapped again at the next stamp.
core::Result<void> isolate_page_content(QPDF& doc, QPDFObjGen page_id) {
  try {
    QPDFObjectHandle page = doc.getObject(page_id);
    if (!page.isDictionary()) return core::fail(core::AppError::pdf("Página inválida"));
    long depth = 0, lowest = 0;
    bool needed = false;
    for (QPDFObjectHandle stream : page_content_streams(page)) {
      std::optional<std::string> bytes = stream_bytes(stream);
      if (!bytes) continue;
      // Streamed, so that only one operation is held at a time; what a
      // stream found counts only once all of it parsed.
      long stream_depth = depth, stream_lowest = lowest;
      bool stream_needed = needed;
      auto parsed = parse_content_each(*bytes, [&](ContentOperation& op) {
        // A state change at depth 0 or below has no enclosing q to undo it, so it calls for
        // isolation.
        if (op.op == "q") ++stream_depth;
        else if (op.op == "Q") stream_lowest = std::min(stream_lowest, --stream_depth);
        else if (stream_depth <= 0 && !leaves_no_state(op.op)) stream_needed = true;
        return true;
      });
      if (!parsed) {
        if (depth <= 0) needed = true;  // unreadable content may leave anything behind
        continue;
      }
      depth = stream_depth;
      lowest = stream_lowest;
      needed = stream_needed;
    }
    if (!needed && depth == 0 && lowest == 0) return {};
    // Enough q to cover each surplus Q, plus one that lasts to the end. For the content Q q q,
    // lowest is -1 and depth is 1: opening is 2, three levels are then open after the content, and
    // closing is 3.
    const long opening = 1 - lowest;
    const long closing = opening + depth;
    std::string prefix, suffix;
    for (long i = 0; i < opening; ++i) prefix += i ? "\nq" : "q";
    for (long i = 0; i < closing; ++i) suffix += i ? "\nQ" : "Q";
    QPDFObjectHandle front = doc.newStream(prefix);
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
      contents.insertItem(0, front);
    } else if (contents.isIndirect() || contents.isStream()) {
      page.replaceKey("/Contents", QPDFObjectHandle::newArray({front, contents}));
    } else {
      page.replaceKey("/Contents", QPDFObjectHandle::newArray({front}));
    }
    return append_annotation_content(doc, page_id, suffix);
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf(e.what()));
  }
}

// Isolation has to come before the append: the stamp would otherwise inherit a leftover matrix,
// colour or clip, and the closing Q would land after it.
core::Result<void> stamp_text_on_page(QPDF& doc, QPDFObjGen page, std::string_view text, float x, float y,
                                      float size) {
  if (auto font = ensure_regular_helvetica(doc, page); !font) return core::fail(core::AppError::pdf(font.error()));
  if (auto isolated = isolate_page_content(doc, page); !isolated) return isolated;
  const std::string bytes = encode_win_ansi(text);
  // Its own state from scratch: fill mode, black, the font, the position.
  std::vector<ContentOperation> ops;
  auto op = [&](std::string name, std::vector<ContentObject> operands = {}) {
    ops.push_back({std::move(name), std::move(operands)});
  };
  op("q");
  op("BT");
  op("Tr", {ContentObject::make_integer(0)});
  op("Tf", {ContentObject::make_name("LmHelv"), ContentObject::make_real(size)});
  op("g", {ContentObject::make_integer(0)});
  // Td moves from the origin that BT sets, so x and y act as absolute positions.
  op("Td", {ContentObject::make_real(x), ContentObject::make_real(y)});
  op("Tj", {ContentObject::make_string(bytes, true)});
  op("ET");
  // Leaves the stamp balanced, so the next isolate_page_content finds nothing in it to enclose.
  op("Q");
  return append_annotation_content(doc, page, write_content(ops));
}

}  // namespace lumanto::pdf::text
