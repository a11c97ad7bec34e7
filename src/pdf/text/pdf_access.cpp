#include "pdf/text/pdf_access.h"

#include <qpdf/Pipeline.hh>

#include <cmath>

#include "pdf/text/numbers.h"

namespace lumanto::pdf::text {

namespace {

class CappedSink : public Pipeline {
 public:
  CappedSink(std::string& out, std::size_t cap) : Pipeline("lumanto capped sink", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    if (exceeded_) return;
    if (out_.size() + len > cap_) {
      exceeded_ = true;
      out_.clear();
      out_.shrink_to_fit();
      return;
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool exceeded() const { return exceeded_; }

 private:
  std::string& out_;
  std::size_t cap_;
  bool exceeded_ = false;
};

}  // namespace

std::optional<std::string> stream_bytes(QPDFObjectHandle stream, std::size_t cap) {
  try {
    if (!stream.isStream()) return std::nullopt;
    std::string data;
    CappedSink sink(data, cap);
    bool ok = false;
    try {
      ok = stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_specialized, true, true);
    } catch (const std::exception&) {
      ok = false;
    }
    if (sink.exceeded()) return std::nullopt;
    if (ok) return data;
    auto raw = stream.getRawStreamData();
    if (raw->getSize() > cap) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<float> number_of(QPDFObjectHandle o) {
  if (o.isInteger()) return static_cast<float>(o.getIntValue());
  if (o.isReal()) return to_float(o.getNumericValue());
  return std::nullopt;
}

std::uint32_t saturating_code(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

std::uint32_t saturating_code(QPDFObjectHandle o) {
  if (o.isInteger()) {
    long long v = o.getIntValue();
    if (v <= 0) return 0;
    if (v >= 4294967295LL) return 4294967295u;
    return static_cast<std::uint32_t>(v);
  }
  if (o.isReal()) return saturating_code(o.getNumericValue());
  return 0;
}

QPDFObjectHandle dict_get(QPDFObjectHandle dict, const char* key) {
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  return dict.getKey(key);
}

QPDFObjectHandle inherited_resources(QPDFObjectHandle node) {
  for (int visited = 0; visited < 32; ++visited) {
    if (!node.isDictionary()) break;
    QPDFObjectHandle res = node.getKey("/Resources");
    if (res.isDictionary()) return res;
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (!parent.isIndirect()) break;
    node = parent;
  }
  return QPDFObjectHandle::newNull();
}

}  // namespace lumanto::pdf::text
