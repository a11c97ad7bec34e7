#include "pdf/text/pdf_access.h"

#include <qpdf/Pipeline.hh>

#include <cmath>
#include <set>
#include <stdexcept>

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
      // Stops the decoder itself: a small bomb would otherwise inflate its
      // gigabytes only to have them dropped here.
      throw std::length_error("decoded stream over its cap");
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

std::optional<std::string> stream_bytes(QPDFObjectHandle stream, std::size_t cap, bool* over_cap) {
  if (over_cap != nullptr) *over_cap = false;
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
    if (sink.exceeded()) {
      if (over_cap != nullptr) *over_cap = true;
      return std::nullopt;
    }
    if (ok) return data;
    auto raw = stream.getRawStreamData();
    if (raw->getSize() > cap) {
      if (over_cap != nullptr) *over_cap = true;
      return std::nullopt;
    }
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

std::vector<QPDFObjectHandle> document_pages(QPDF& doc, bool* irregular) {
  std::vector<QPDFObjectHandle> pages;
  bool passed_over = false;
  try {
    QPDFObjectHandle root = doc.getRoot();
    if (!root.isDictionary()) throw std::runtime_error("no catalogue");
    // Depth-first over Kids with an explicit stack, so a tree nested any
    // depth can't exhaust the thread's stack; a node seen before (a loop, or a
    // node listed twice) is not walked again. A page listed twice is two
    // pages, as other readers have it: the second gets a copy of its own.
    std::set<QPDFObjGen> seen;
    struct Frame {
      QPDFObjectHandle kids;
      int next = 0;
      int count = 0;
    };
    std::vector<Frame> stack;
    auto visit = [&](QPDFObjectHandle node) {
      if (!node.isDictionary()) {
        passed_over = true;
        return;
      }
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) {
        const bool page_again = !node.getKey("/Kids").isArray() && !stack.empty() &&
                                (!node.getKey("/Type").isName() || node.getKey("/Type").isNameAndEquals("/Page"));
        passed_over = true;
        if (!page_again) return;
        Frame& f = stack.back();
        node = doc.makeIndirectObject(node.shallowCopy());
        f.kids.setArrayItem(f.next - 1, node);
        seen.insert(node.getObjGen());
      }
      QPDFObjectHandle kids = node.getKey("/Kids");
      QPDFObjectHandle type = node.getKey("/Type");
      bool is_page = type.isNameAndEquals("/Page") || !kids.isArray();
      if (is_page) {
        // A catalogue, font or other typed dictionary listed as a kid is no page.
        if (type.isName() && !type.isNameAndEquals("/Page")) {
          passed_over = true;
          return;
        }
        pages.push_back(node);
        return;
      }
      stack.push_back({kids, 0, kids.getArrayNItems()});
    };
    // The root itself may be the one page; a dictionary there that neither
    // lists kids nor looks like a page (an action, say) names no page.
    QPDFObjectHandle top = root.getKey("/Pages");
    if (top.isDictionary() && !top.getKey("/Kids").isArray() && !top.getKey("/Type").isNameAndEquals("/Page") &&
        !top.hasKey("/Contents") && !top.hasKey("/MediaBox") && !top.hasKey("/Resources"))
      passed_over = true;
    else
      visit(top);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next >= f.count) {
        stack.pop_back();
        continue;
      }
      QPDFObjectHandle kid = f.kids.getArrayItem(f.next++);
      visit(kid);
    }
  } catch (const std::exception&) {
    // A node that can't be read ends the walk with the pages found so far.
    passed_over = true;
  }
  if (irregular != nullptr) *irregular = passed_over;
  return pages;
}

}  // namespace lumanto::pdf::text
