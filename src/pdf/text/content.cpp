/*
 * Reads content bytes into operations and writes operations back as bytes. The parser puts each
 * finished value into the innermost open array or dictionary, or else on a list of waiting
 * operands, which the next operator takes. Finished operations are collected in a vector or handed
 * one by one to a sink. StoredOperations packs operations into a byte string whose readers must
 * take the fields in exactly the order the writers put them. The text writer mirrors the parser's
 * rules for names, strings and inline images, so its output can be parsed again.
 */
#include "pdf/text/content.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace lumanto::pdf::text {

ContentObject ContentObject::make_integer(std::int64_t v) {
  ContentObject o;
  o.type = Type::Integer;
  o.integer = v;
  return o;
}
ContentObject ContentObject::make_real(double v) {
  ContentObject o;
  o.type = Type::Real;
  o.real = v;
  return o;
}
ContentObject ContentObject::make_name(std::string_view name) {
  ContentObject o;
  o.type = Type::Name;
  o.bytes = std::string(name);
  return o;
}
// `bytes` are already decoded; `hex` only records the notation, so that write_object can choose
// the same one again.
ContentObject ContentObject::make_string(std::string_view bytes, bool hex) {
  ContentObject o;
  o.type = Type::String;
  o.bytes = std::string(bytes);
  o.hex = hex;
  return o;
}

std::optional<float> pdf_object_as_number(const ContentObject& o) {
  // A float holds 24 significant bits, so larger integers may round: 16777217 becomes 16777216.
  if (o.type == ContentObject::Type::Integer) return static_cast<float>(o.integer);
  if (o.type == ContentObject::Type::Real) return to_float(o.real);
  return std::nullopt;
}

namespace {

bool is_space(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
bool is_regular(unsigned char c) { return !is_space(c) && !is_delimiter(c); }
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number token: [+-]? (digits [. digits*] | . digits+).
std::optional<ContentObject> parse_number(std::string_view t) {
  // This scan checks the shape of the whole token before any conversion. A token that fails, such
  // as "--5" or "1e3", is no number, and word() goes on to treat it as a keyword or operator.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0, frac = 0;
  bool dot = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      (dot ? frac : digits)++;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  // Refuses a sign or a dot without digits; the edits to `text` below rely on at least one digit
  // being there.
  if (digits + frac == 0) return std::nullopt;
  std::string_view body = t;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (!dot) {
    // The digits are read without their sign and must fit the positive range, so
    // -9223372036854775808 becomes a real although an int64 could hold it.
    std::uint64_t v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec == std::errc() && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return ContentObject::make_integer(negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v));
    // Too large for an integer: read it as a real, as other readers do.
  }
  // Gives from_chars a text that starts and ends with a digit: ".5" becomes "0.5" and "5." becomes
  // "5". The sign comes back at the end, so "-.5" gives -0.5.
  std::string text(body);
  if (text.front() == '.') text.insert(text.begin(), '0');
  if (text.back() == '.') text.pop_back();
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) d = std::numeric_limits<double>::infinity();
  else if (r.ec != std::errc()) return std::nullopt;
  return ContentObject::make_real(negative ? -d : d);
}

// Single-use parser over a view: the bytes, and the sink if there is one, must outlive the call to
// run(). Without a sink the operations gather in ops_; with one, ops_ stays empty.
class Parser {
 public:
  explicit Parser(std::string_view s, const OperationSink* sink = nullptr) : s_(s), sink_(sink) {}

  // Each pass reads one token. The helpers return an error text or nothing, and the first error
  // ends the run, so no state needs repair after a failure.
  std::expected<std::vector<ContentOperation>, std::string> run() {
    while (!stopped_) {
      skip_space_and_comments();
      if (pos_ >= s_.size()) break;
      auto c = static_cast<unsigned char>(s_[pos_]);
      std::optional<std::string> error;
      if (c == '(') {
        auto str = literal_string();
        if (!str) return std::unexpected("unterminated literal string");
        error = push(ContentObject::make_string(*str, false));
      } else if (c == '<') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
          pos_ += 2;
          error = open(ContentObject::Type::Dictionary);
        } else {
          auto str = hex_string_token();
          if (!str) return std::unexpected("unterminated hexadecimal string");
          error = push(ContentObject::make_string(*str, true));
        }
      } else if (c == '>') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
          pos_ += 2;
          error = close(ContentObject::Type::Dictionary);
        } else {
          return std::unexpected("unexpected >");
        }
      } else if (c == '[') {
        ++pos_;
        error = open(ContentObject::Type::Array);
      } else if (c == ']') {
        ++pos_;
        error = close(ContentObject::Type::Array);
      } else if (c == '/') {
        ++pos_;
        error = push(ContentObject::make_name(name_token()));
      } else if (c == '{' || c == '}' || c == ')') {
        ++pos_;  // stray PostScript delimiters carry nothing
      } else {
        std::size_t start = pos_;
        while (pos_ < s_.size() && is_regular(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        error = word(s_.substr(start, pos_ - start));
      }
      if (error) return std::unexpected(*error);
    }
    // Must come before the checks below: a sink that stops at BI leaves in_image_dict_ set, and
    // that is no error.
    if (stopped_) return std::move(ops_);
    if (!stack_.empty()) return std::unexpected("unterminated array or dictionary");
    if (in_image_dict_) return std::unexpected("inline image without ID");
    // Operands left without an operator at the end are dropped silently.
    return std::move(ops_);
  }

 private:
  void skip_space_and_comments() {
    while (pos_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (is_space(c)) {
        ++pos_;
      } else if (c == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // Expects pos_ on the opening parenthesis and leaves it after the matching one. Inner balanced
  // parentheses belong to the text, so (a(b)c) gives a(b)c.
  std::optional<std::string> literal_string() {
    std::string out;
    int depth = 1;
    ++pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size()) break;
        char e = s_[pos_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          // A backslash before a line end joins the two lines and adds nothing; CR LF counts as
          // one line end.
          case '\r':
            if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
            break;
          case '\n': break;
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              // Takes up to three octal digits in all: \101 gives 65, and \777 is 511, of which
              // the low byte 255 is kept.
              for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k)
                v = v * 8 + (s_[pos_++] - '0');
              out += static_cast<char>(v & 0xFF);
            } else {
              // Before any other character the backslash is dropped, which also covers escaped
              // parentheses and backslashes.
              out += e;
            }
        }
      } else if (c == '(') {
        ++depth;
        out += c;
      } else if (c == ')') {
        if (--depth == 0) return out;
        out += c;
      } else {
        out += c;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> hex_string_token() {
    std::string out;
    int high = -1;
    ++pos_;
    while (pos_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '>') {
        // A digit without a partner is the high half of a byte: <4> gives the byte 40 in
        // hexadecimal.
        if (high >= 0) out += static_cast<char>(high << 4);
        return out;
      }
      int v = hex_value(c);
      if (v < 0) continue;  // white space and stray bytes inside are passed over
      if (high < 0) {
        high = v;
      } else {
        out += static_cast<char>((high << 4) | v);
        high = -1;
      }
    }
    return std::nullopt;
  }

  // Called with pos_ just after the slash; a slash with no regular character behind it gives an
  // empty name. A#42 reads as AB, while a # without two hexadecimal digits after it stays as it
  // is.
  std::string name_token() {
    std::string out;
    while (pos_ < s_.size() && is_regular(static_cast<unsigned char>(s_[pos_]))) {
      char c = s_[pos_++];
      if (c == '#' && pos_ + 1 < s_.size() && hex_value(s_[pos_]) >= 0 && hex_value(s_[pos_ + 1]) >= 0) {
        out += static_cast<char>((hex_value(s_[pos_]) << 4) | hex_value(s_[pos_ + 1]));
        pos_ += 2;
      } else {
        out += c;
      }
    }
    return out;
  }

  // The limit also bounds the recursion of store_object, load_object and write_object over parsed
  // objects.
  std::optional<std::string> open(ContentObject::Type type) {
    if (stack_.size() >= kMaxContentNesting) return "nesting too deep";
    ContentObject o;
    o.type = type;
    stack_.push_back(std::move(o));
    return std::nullopt;
  }

  // A closer must match the innermost open container, so "[ << ]" fails. The dictionary checks
  // ensure that items holds whole pairs with a name first in each.
  std::optional<std::string> close(ContentObject::Type type) {
    if (stack_.empty() || stack_.back().type != type) return "unbalanced closing delimiter";
    ContentObject o = std::move(stack_.back());
    stack_.pop_back();
    if (type == ContentObject::Type::Dictionary) {
      if (o.items.size() % 2 != 0) return "dictionary without a value for its last key";
      for (std::size_t i = 0; i < o.items.size(); i += 2)
        if (o.items[i].type != ContentObject::Type::Name) return "dictionary key is not a name";
    }
    // The container is already off the stack here, so push adds it to its parent, or to the
    // operands if it was outermost.
    return push(std::move(o));
  }

  // Both caps apply only with a sink; parse_content keeps everything. At 1024 waiting operands the
  // oldest 512 go at once, so the cost of shifting the rest is not paid on each further push.
  std::optional<std::string> push(ContentObject o) {
    if (!stack_.empty()) {
      auto& items = stack_.back().items;
      // Array items past the cap are dropped; dictionaries keep their pairs.
      if (sink_ != nullptr && stack_.back().type == ContentObject::Type::Array &&
          items.size() >= kMaxStreamedArrayItems)
        return std::nullopt;
      items.push_back(std::move(o));
    } else {
      // An operator reads its last operands: the oldest are the ones to drop.
      if (sink_ != nullptr && operands_.size() >= kMaxStreamedOperands)
        operands_.erase(operands_.begin(), operands_.begin() + kMaxStreamedOperands / 2);
      operands_.push_back(std::move(o));
    }
    return std::nullopt;
  }

  // Values are tried first because they may stand inside arrays and dictionaries; whatever is left
  // is an operator, which may not.
  std::optional<std::string> word(std::string_view w) {
    if (auto n = parse_number(w)) return push(std::move(*n));
    if (w == "true" || w == "false") {
      ContentObject o;
      o.type = ContentObject::Type::Boolean;
      o.boolean = w == "true";
      return push(std::move(o));
    }
    if (w == "null") return push(ContentObject{});
    if (!stack_.empty()) return "operator inside an array or dictionary";
    if (w == "BI") {
      // Emitting BI empties the operand list, so the keys and values read after it become the
      // operands of ID.
      emit(w);
      in_image_dict_ = true;
      return std::nullopt;
    }
    if (w == "ID") {
      if (!in_image_dict_) return "ID without BI";
      in_image_dict_ = false;
      emit(w);
      // Image data is raw bytes that must not reach the tokenizer, so it is consumed here before
      // run() reads on.
      return inline_image_data();
    }
    emit(w);
    return std::nullopt;
  }

  // The data after ID: one white-space byte, then everything up to a white
  // space followed by EI and a white space, a delimiter or the end.
  std::optional<std::string> inline_image_data() {
    if (pos_ < s_.size() && is_space(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    std::size_t start = pos_;
    for (std::size_t i = start; i + 1 < s_.size(); ++i) {
      if (s_[i] != 'E' || s_[i + 1] != 'I') continue;
      // Data may be empty, so EI can also stand right at the start. Both tests keep the letters EI
      // within a longer run of regular bytes from ending the image.
      bool before = i == start || is_space(static_cast<unsigned char>(s_[i - 1]));
      bool after = i + 2 >= s_.size() || !is_regular(static_cast<unsigned char>(s_[i + 2]));
      if (!before || !after) continue;
      std::size_t end = i;
      // One white-space byte before EI is taken as separator, not data: "ab", a line feed and EI
      // give "ab". write_content puts a line feed back there.
      if (end > start && is_space(static_cast<unsigned char>(s_[end - 1]))) --end;
      operands_.push_back(ContentObject::make_string(s_.substr(start, end - start), false));
      pos_ = i + 2;
      emit("EI");
      return std::nullopt;
    }
    return "inline image without EI";
  }

  // Takes all waiting operands and leaves the list empty, in both modes. Word and
  // inline_image_data rely on this to keep operands from running into the next operation.
  void emit(std::string_view op) {
    if (sink_ != nullptr) {
      current_.op.assign(op);
      // The swap hands over the operands without copying them; operands_ receives the empty vector
      // left by the previous call.
      current_.operands.swap(operands_);
      if (!(*sink_)(current_)) stopped_ = true;
      current_.operands.clear();
      // The emptied operand store is reused for the next operation.
      operands_.swap(current_.operands);
      return;
    }
    ops_.push_back(ContentOperation{std::string(op), std::move(operands_)});
    // A moved-from vector has no promised content, so it is emptied explicitly.
    operands_.clear();
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  // Arrays and dictionaries still open, the innermost last.
  std::vector<ContentObject> stack_;
  // Finished values outside any container, waiting for their operator.
  std::vector<ContentObject> operands_;
  std::vector<ContentOperation> ops_;
  // True from BI until its ID.
  bool in_image_dict_ = false;
  const OperationSink* sink_ = nullptr;
  // Reused for each call of the sink, which therefore must copy or move out what it wants to keep.
  ContentOperation current_;
  bool stopped_ = false;
};

const char kHex[] = "0123456789ABCDEF";

}  // namespace

std::expected<std::vector<ContentOperation>, std::string> parse_content(std::string_view bytes) {
  return Parser(bytes).run();
}

std::expected<void, std::string> parse_content_each(std::string_view bytes, const OperationSink& sink) {
  // The vector in a successful result is empty here, since emit gave the operations to the sink.
  auto done = Parser(bytes, &sink).run();
  if (!done) return std::unexpected(done.error());
  return {};
}

namespace {

template <class T>
void put(std::string& out, T v) {
  // Writes the bytes in the machine's own order, which is enough for a copy that only take() reads
  // back in memory.
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
T take(std::string_view code, std::size_t& at) {
  T v;
  // memcpy because the value may start at any offset, not one aligned for T. None of the take
  // functions checks for the end: `at` must stand where the matching put function began to write.
  std::memcpy(&v, code.data() + at, sizeof v);
  at += sizeof v;
  return v;
}

// Sizes and integers take one byte below 128: seven bits a byte, the high
// bit set on all but the last; integers zigzag first, so small negatives stay small.
void put_size(std::string& out, std::uint64_t n) {
  // 300 goes out as AC 02: its low seven bits 2C with the high bit set, then 300 >> 7 = 2.
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

std::uint64_t take_size(std::string_view code, std::size_t& at) {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    auto b = static_cast<unsigned char>(code[at++]);
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return n;
  }
}

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so -64 to 63 fit one byte. The shift is done unsigned so that
// it can't overflow.
void put_integer(std::string& out, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  put_size(out, (u << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0));
}

std::int64_t take_integer(std::string_view code, std::size_t& at) {
  const std::uint64_t z = take_size(code, at);
  // The lowest bit tells the sign: ~(z & 1) + 1 is 0 for even z and all ones for odd. For z = 3
  // that is 1 with all bits flipped, or -2.
  return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
}

void put_bytes(std::string& out, std::string_view bytes) {
  put_size(out, bytes.size());
  out.append(bytes);
}

// The type byte comes first and tells load_object which fields follow; only the fields that type
// uses are written. The integer 5 takes two bytes: its type and 10.
void store_object(std::string& out, const ContentObject& o) {
  put<std::uint8_t>(out, static_cast<std::uint8_t>(o.type));
  using T = ContentObject::Type;
  switch (o.type) {
    case T::Null: break;
    case T::Boolean: put<std::uint8_t>(out, o.boolean ? 1 : 0); break;
    case T::Integer: put_integer(out, o.integer); break;
    case T::Real: put(out, o.real); break;
    case T::Name: put_bytes(out, o.bytes); break;
    case T::String:
      put<std::uint8_t>(out, o.hex ? 1 : 0);
      put_bytes(out, o.bytes);
      break;
    case T::Array:
    case T::Dictionary:
      put_size(out, o.items.size());
      for (const ContentObject& item : o.items) store_object(out, item);  // nesting is bounded by the parser
      break;
  }
}

// Overwrites every field of `o`, reusing its string and item storage.
void load_object(std::string_view code, std::size_t& at, ContentObject& o) {
  using T = ContentObject::Type;
  o.type = static_cast<T>(take<std::uint8_t>(code, at));
  // `o` may still hold a value from an earlier operation, so fields that its new type doesn't load
  // must be reset.
  o.boolean = false;
  o.hex = false;
  o.integer = 0;
  o.real = 0;
  o.bytes.clear();
  auto load_bytes = [&] {
    auto n = static_cast<std::size_t>(take_size(code, at));
    o.bytes.assign(code.data() + at, n);
    at += n;
  };
  switch (o.type) {
    case T::Null: break;
    case T::Boolean: o.boolean = take<std::uint8_t>(code, at) != 0; break;
    case T::Integer: o.integer = take_integer(code, at); break;
    case T::Real: o.real = take<double>(code, at); break;
    case T::Name: load_bytes(); break;
    case T::String:
      o.hex = take<std::uint8_t>(code, at) != 0;
      load_bytes();
      break;
    case T::Array:
    case T::Dictionary: {
      auto n = static_cast<std::size_t>(take_size(code, at));
      // Resizing keeps the items already there, and the recursive calls then reuse their storage.
      o.items.resize(n);
      for (ContentObject& item : o.items) load_object(code, at, item);
      return;
    }
  }
  // Containers have returned above; this removes the items an earlier container left in `o`.
  o.items.clear();
}

}  // namespace

// Writes the operator, the number of operands and then each operand. There is no end mark: each()
// relies on count_ to know where to finish.
void StoredOperations::append(const ContentOperation& op) {
  put_bytes(code_, op.op);
  put_size(code_, op.operands.size());
  for (const ContentObject& operand : op.operands) store_object(code_, operand);
  ++count_;
}

void StoredOperations::each(const std::function<bool(const ContentOperation&)>& sink) const {
  ContentOperation op;
  std::size_t at = 0;
  // A view into code_, so the sink must not append to this same object: growth could move the
  // bytes away under the loop.
  const std::string_view code = code_;
  for (std::size_t i = 0; i < count_; ++i) {
    auto n = static_cast<std::size_t>(take_size(code, at));
    op.op.assign(code.data() + at, n);
    at += n;
    op.operands.resize(static_cast<std::size_t>(take_size(code, at)));
    for (ContentObject& operand : op.operands) load_object(code, at, operand);
    if (!sink(op)) return;
  }
}

std::string format_real(float v) {
  if (!std::isfinite(v)) return "0";
  if (v == 0) return "0";
  // Room enough for fixed notation: the largest floats have 39 digits before the point, and the
  // smallest need about 50 characters.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  std::string s(buf, r.ptr);
  if (s == "-0") return "0";
  return s;
}

std::string hex_string(std::string_view bytes) {
  std::string out = "<";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  out += '>';
  return out;
}

namespace {

// Escapes whatever name_token would end at or decode, so "A B" becomes /A#20B. The # itself must
// be escaped too, or a name holding the characters #41 would read back as A.
void write_name(std::string& out, std::string_view name) {
  out += '/';
  for (unsigned char c : name) {
    if (c < 0x21 || c > 0x7E || c == '#' || is_delimiter(c)) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

void write_literal(std::string& out, std::string_view bytes) {
  out += '(';
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    // PDF syntax reads a bare carriage return in a literal string as a line feed, so it needs the
    // escape; other bytes go out raw.
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  out += ')';
}

}  // namespace

void write_object(std::string& out, const ContentObject& o) {
  using T = ContentObject::Type;
  switch (o.type) {
    case T::Null: out += "null"; break;
    case T::Boolean: out += o.boolean ? "true" : "false"; break;
    case T::Integer: out += std::to_string(o.integer); break;
    // Reals go out with float precision, even though the object holds a double.
    case T::Real: out += format_real(to_float(o.real)); break;
    case T::Name: write_name(out, o.bytes); break;
    case T::String:
      if (o.hex) out += hex_string(o.bytes);
      else write_literal(out, o.bytes);
      break;
    case T::Array:
      out += '[';
      for (std::size_t i = 0; i < o.items.size(); ++i) {
        if (i) out += ' ';
        write_object(out, o.items[i]);
      }
      out += ']';
      break;
    // Keys and values follow each other in items, so one plain loop gives << /A 1 >>.
    case T::Dictionary:
      out += "<<";
      for (std::size_t i = 0; i < o.items.size(); ++i) {
        out += ' ';
        write_object(out, o.items[i]);
      }
      out += " >>";
      break;
  }
}

std::string write_content(const std::vector<ContentOperation>& ops) {
  std::string out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (i) out += '\n';
    const auto& op = ops[i];
    // Only data right after its ID goes out raw; any other EI is written like a normal operation,
    // with its operands in object syntax.
    const bool image_data = op.op == "EI" && i > 0 && ops[i - 1].op == "ID" && op.operands.size() == 1 &&
                            op.operands[0].type == ContentObject::Type::String;
    if (image_data) {
      // Inline image data goes back raw, right after the line feed that ends ID.
      out += op.operands[0].bytes;
      // This line feed and the one after ID are the two separators inline_image_data strips, so
      // the data between them reads back unchanged unless it holds a standalone EI itself.
      out += "\nEI";
      continue;
    }
    for (const auto& operand : op.operands) {
      write_object(out, operand);
      out += ' ';
    }
    out += op.op;
  }
  return out;
}

}  // namespace lumanto::pdf::text
