/*
 * Turns an error into text by its kind: display puts a prefix before the whole text, and debug
 * wraps the text in the kind's name without its private tail.
 */
#include "core/error.h"

namespace lumanto::core {

std::string AppError::display() const {
  switch (kind_) {
    case Kind::Message: return text_;
    case Kind::Io: return "I/O: " + text_;
    case Kind::Db: return "Database: " + text_;
    case Kind::Pdf: return "PDF: " + text_;
    case Kind::Validation: return "Validation: " + text_;
    case Kind::Cancelled: return "Cancelled";
  }
  return text_;
}

std::string AppError::debug() const {
  auto quoted = [this](std::string_view name) {
    std::string out(name);
    out += "(\"";
    std::string_view logged(text_);
    // With no marked tail private_from_ is npos, larger than any size, and nothing is cut. The
    // text "HTTP 400: abc" marked at 10 is logged as Message("HTTP 400: [answer left out]").
    const bool cut = private_from_ < logged.size();
    if (cut) logged = logged.substr(0, private_from_);
    for (char c : logged) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    if (cut) out += "[answer left out]";
    out += "\")";
    return out;
  };
  switch (kind_) {
    case Kind::Message: return quoted("Message");
    case Kind::Io: return quoted("Io");
    case Kind::Db: return quoted("Db");
    case Kind::Pdf: return quoted("Pdf");
    case Kind::Validation: return quoted("Validation");
    case Kind::Cancelled: return "Cancelled";
  }
  return text_;
}

}  // namespace lumanto::core
