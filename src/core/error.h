#pragma once
// The host's one error type. Every fallible operation returns Result<T>.
#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace lumanto::core {

// The text of every write that fails for lack of space (ENOSPC, EDQUOT).
inline constexpr std::string_view kDiskFullText = "No hay espacio suficiente en el disco.";
inline bool is_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

class AppError {
 public:
  enum class Kind { Message, Io, Db, Pdf, Validation, Cancelled };

  static AppError msg(std::string_view text) { return {Kind::Message, std::string(text)}; }
  static AppError io(std::string_view text) { return {Kind::Io, std::string(text)}; }
  // A full disk says so in the same words wherever the write was.
  static AppError io(const std::error_code& ec) {
    const bool errno_value = ec.category() == std::generic_category() || ec.category() == std::system_category();
    if (errno_value && is_disk_full(ec.value())) return msg(kDiskFullText);
    return {Kind::Io, ec.message()};
  }
  static AppError db(std::string_view text) { return {Kind::Db, std::string(text)}; }
  static AppError pdf(std::string_view text) { return {Kind::Pdf, std::string(text)}; }
  static AppError validation(std::string_view text) { return {Kind::Validation, std::string(text)}; }
  static AppError cancelled() { return {Kind::Cancelled, {}}; }

  Kind kind() const { return kind_; }
  // The carried text without the kind's prefix.
  const std::string& text() const { return text_; }
  // What the interface receives: the text with its kind's prefix.
  std::string display() const;
  // Log form: Variant("text"), or the bare name for Cancelled; without a
  // private tail.
  std::string debug() const;
  // The same kind of error with another text.
  AppError with_text(std::string text) && {
    text_ = std::move(text);
    private_from_ = std::string::npos;
    return std::move(*this);
  }
  // The text from `at` on is a peer's answer, which may echo the request (a
  // user's prompt or document): shown to the user, never logged.
  AppError with_private_tail(std::size_t at) && {
    private_from_ = at;
    return std::move(*this);
  }

 private:
  AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::size_t private_from_ = std::string::npos;
};

template <class T>
using Result = std::expected<T, AppError>;

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

// The system's text for an errno value ("No such file or directory"); a
// full disk in the program's own words.
inline std::string errno_text(int err) {
  if (is_disk_full(err)) return std::string(kDiskFullText);
  return std::error_code(err, std::generic_category()).message();
}

}  // namespace lumanto::core
