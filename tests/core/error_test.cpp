/*
 * Pins the two texts of an AppError, display for the user and debug for diagnostics, and the way
 * system error codes are turned into words.
 */
#include <gtest/gtest.h>

#include "core/error.h"

using lumanto::core::AppError;

TEST(AppError, DisplayAndDebugForms) {
  struct Case {
    AppError error;
    std::string display;
    std::string debug;
  };
  // with_private_tail takes the length of the part that may be shown. "Groq error 400 Bad Request:
  // " is 28 characters, so debug replaces what follows, while display keeps the full text. "corto"
  // is shorter than 40, so nothing is replaced.
  const Case cases[] = {
      {AppError::msg("Job no encontrado"), "Job no encontrado", "Message(\"Job no encontrado\")"},
      {AppError::io("Permission denied"), "I/O: Permission denied", "Io(\"Permission denied\")"},
      {AppError::db("no such table: x"), "Database: no such table: x", "Db(\"no such table: x\")"},
      {AppError::pdf("bad \"xref\""), "PDF: bad \"xref\"", "Pdf(\"bad \\\"xref\\\"\")"},
      {AppError::validation("La ruta no es un archivo"), "Validation: La ruta no es un archivo",
       "Validation(\"La ruta no es un archivo\")"},
      {AppError::cancelled(), "Cancelled", "Cancelled"},
      {AppError::msg("Groq error 400 Bad Request: el prompt").with_private_tail(28),
       "Groq error 400 Bad Request: el prompt", "Message(\"Groq error 400 Bad Request: [answer left out]\")"},
      {AppError::msg("corto").with_private_tail(40), "corto", "Message(\"corto\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(AppError, IoFromErrorCodeCarriesTheSystemText) {
  auto e = AppError::io(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(e.display(), "I/O: Permission denied");
}

TEST(AppError, AFullDiskSaysSoInTheSameWordsWhereverTheWriteWas) {
  // Disk full and quota exceeded must read alike, and the error category must not matter.
  const std::error_code cases[] = {
      std::error_code(ENOSPC, std::generic_category()),
      std::error_code(EDQUOT, std::generic_category()),
      std::error_code(ENOSPC, std::system_category()),  // as std::filesystem reports it
  };
  for (const auto& ec : cases) {
    EXPECT_EQ(AppError::io(ec).display(), "No hay espacio suficiente en el disco.") << ec;
    // errno_text gets the bare number, so it has to reach the same wording without a category.
    EXPECT_EQ(lumanto::core::errno_text(ec.value()), "No hay espacio suficiente en el disco.") << ec;
  }
}
