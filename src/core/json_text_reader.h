#pragma once
// The strict reader of stored JSON text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/sorted_json.h"

namespace lumanto::core {

// A reader over JSON text that refuses what a strict reader refuses and says
// where it stopped: every error text ends " at line L column C". Containers
// are entered and left by the caller, so a record can be read field by field.
class JsonTextReader {
 public:
  explicit JsonTextReader(std::string_view text) : text_(text) {}

  // The next byte after white space, or '\0' at the end.
  char peek();
  bool at_end() const { return pos_ >= text_.size(); }
  // A Message error placed where reading stopped.
  AppError error(std::string_view message) const;
  // Only white space may follow.
  Result<void> expect_end();

  Result<void> begin_object();
  // The next key of the open object (its ':' consumed), or nothing once its
  // '}' is consumed.
  Result<std::optional<std::string>> next_key();
  Result<void> begin_array();
  // True when an element of the open array follows; false once its ']' is
  // consumed.
  Result<bool> next_element();
  // After the last element a record takes: ']' or the errors of extra ones.
  Result<void> end_array();

  Result<std::string> read_string();
  // A whole value, nested at most to kJsonNestingLimit counting the open
  // containers.
  Result<SortedJson> read_value();
  // Walks a value without building it and without recursion.
  Result<void> skip_value();
  // The reader's words for the value about to be read ("null", "map"...),
  // reading it when it is a scalar.
  Result<std::string> describe_next();

 private:
  Result<void> enter();
  Result<SortedJson> read_scalar();
  Result<SortedJson> read_number();
  Result<void> read_literal(std::string_view word);
  // Placed on the byte that peek() looked at.
  AppError error_peeked(std::string_view message) const;
  AppError error_at(std::string_view message, std::size_t consumed) const;
  void leave();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // Per open container: no element read yet.
  std::vector<bool> first_;
};

}  // namespace lumanto::core
