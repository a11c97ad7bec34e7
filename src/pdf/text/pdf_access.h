#pragma once
// Reading helpers over the PDF object library shared by the text engine.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumanto::pdf::text {

// Decoded streams larger than this are refused, so that a small compressed
// stream can't exhaust memory.
inline constexpr std::size_t kMaxDecodedStreamBytes = std::size_t{256} << 20;

// A stream's data with its filters undone, or its stored bytes when they
// can't be undone; none when the object is not a stream or its decoded data
// would exceed the cap.
// Decoding stops as soon as the cap is passed; `over_cap` then says so.
std::optional<std::string> stream_bytes(QPDFObjectHandle stream,
                                        std::size_t cap = kMaxDecodedStreamBytes, bool* over_cap = nullptr);

// An integer or real object (references followed) as a float.
std::optional<float> number_of(QPDFObjectHandle object);
// A number used as a code: saturated into 0..4294967295; not a number gives 0.
std::uint32_t saturating_code(QPDFObjectHandle object);
std::uint32_t saturating_code(double v);

// The value under `key` of a dictionary, references followed; null when the
// object is not a dictionary or has no such key.
QPDFObjectHandle dict_get(QPDFObjectHandle dict, const char* key);

// The page's Resources dictionary, own or inherited (at most 32 nodes up);
// null when there is none.
QPDFObjectHandle inherited_resources(QPDFObjectHandle page);

// The page dictionaries in page-tree order, walked without recursion (unlike
// the library's own page list, which recurses once per tree level). Never
// fails: loops, broken links and unreadable nodes end their branch. A kid
// whose /Type names something other than a page is no page. `irregular`, when
// given, tells whether any node was passed over that way or seen twice.
std::vector<QPDFObjectHandle> document_pages(QPDF& doc, bool* irregular = nullptr);

}  // namespace lumanto::pdf::text
