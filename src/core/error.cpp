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
    for (char c : text_) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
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
