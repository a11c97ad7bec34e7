#pragma once
// The editor's own refusal texts.
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"

namespace lumanto::pdf::editor {

inline constexpr const char* kNoSessionText = "Sesión del editor no encontrada o cerrada";
inline constexpr const char* kPageOutOfRangeText = "Índice de página fuera de rango";
inline constexpr const char* kEmptyTextText = "El texto no puede estar vacío";
inline constexpr const char* kOcrBusyText = "El OCR de este documento está en curso; espera a que termine.";
inline constexpr const char* kUnreadablePageText = "No se puede leer esta página del PDF para editarla.";
inline constexpr const char* kNoPreviewText =
    "Falta Ghostscript para la vista previa. Ve a Ajustes → Componentes e instala o indica el programa gs.";

// A refusal of the editor, said with its own Spanish prefix (core's
// Validation kind says "Validation: ").
inline core::AppError refusal(std::string_view text) {
  return core::AppError::msg(std::string("Validación: ").append(text));
}
// A failed file call in the system's words, a full disk included: the
// writes that can fill it say so with the folder (write_failure).
inline core::AppError io_error(const std::error_code& ec) { return core::AppError::io(ec.message()); }

}  // namespace lumanto::pdf::editor
