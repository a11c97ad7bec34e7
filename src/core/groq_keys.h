#pragma once
// The AI service key: a sealed key file, a small record about it in the
// ai_connection table, and a status that never shows more than the last four
// characters.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

// The service's own key prefix, shown in front of the masked key.
inline constexpr std::string_view kGroqKeyPrefix = "gsk_";
inline constexpr std::string_view kGroqProvider = "groq";
inline constexpr std::string_view kGroqCredentialName = "lumanto-groq";
inline constexpr const char* kGroqKeyEnv = "GROQ_API_KEY";

struct GroqStatus {
  bool configured = false;
  std::optional<std::string> masked_key;
  std::optional<std::int64_t> last_validated_at;
  std::optional<bool> last_ok;
};

// {configured, masked_key, last_validated_at, last_ok}, all four always present.
Json to_json(const GroqStatus& status);

struct GroqConnection {
  bool configured = false;
  std::optional<std::string> credential_name;
  std::optional<std::string> last_four;
  std::optional<std::int64_t> last_validated_at;
  std::optional<bool> last_ok;
};

// local data folder + "secrets/groq.dpapi"; creates the private "secrets"
// folder (for writers: reading the key creates nothing).
Result<std::filesystem::path> groq_key_path();

// Key file, else the legacy settings field (moved into the key file), else the
// environment. Nothing when no key is known.
Result<std::optional<std::string>> load_groq_key();
struct AppSettings;
// "Clave Groq no configurada. …" (Validation) when no key is known. A caller
// that has just loaded the settings passes them, and they are not read again.
Result<std::string> require_groq_key(const AppSettings* settings = nullptr);
// Validation "La clave Groq contiene caracteres no válidos" when the key holds
// a control character (a line break pasted inside it, say): it goes into a
// request header, where such a character would end the header.
Result<void> check_groq_key_text(std::string_view key);
// Trims, seals and writes the key file, then the record with the test fields
// cleared; answers the new status.
Result<GroqStatus> store_groq_key(std::string_view key);
Result<void> upsert_groq_connection(std::optional<std::string> last_four,
                                    std::optional<std::int64_t> last_validated_at, std::optional<bool> last_ok);
Result<std::optional<GroqConnection>> read_groq_connection();
Result<GroqStatus> groq_key_status();

}  // namespace lumanto::core
