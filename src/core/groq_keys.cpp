/*
 * Finds, stores and describes one API key, kept in a sealed file with a row about it in the
 * database. A lookup also repairs the store as it goes: a file that can't be unsealed is set
 * aside, and a key found in the settings is moved into the file. Storing writes the file first and
 * the row after it. The status comes from the row when there is one, and otherwise from the
 * presence of a key file or an environment key, so asking for it unseals nothing.
 */
#include "core/groq_keys.h"

#include <sys/stat.h>

#include <cstdlib>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/process.h"
#include "core/secrets.h"
#include "core/settings.h"
#include "core/text.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::core::groq_keys";

std::string bullets(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\u2022";
  return out;
}

bool file_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// A value that is blank or not valid UTF-8 counts as no key, not as an error.
std::optional<std::string> env_key() {
  auto v = secret_from_environment(kGroqKeyEnv);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  auto t = trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Nothing inside: a file sealed under a key that is gone (a damaged master
// key was replaced) can never open again.
Result<std::optional<std::string>> read_key_file(const fs::path& path) {
  // Three outcomes that the lookup treats differently: an error ends it, an empty value makes it
  // set the file aside and go on to the other sources, and a text is the key.
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  auto plain = dpapi_unprotect(*bytes);
  if (!plain) return std::optional<std::string>();
  if (!is_valid_utf8(*plain)) return fail(AppError::msg("Clave Groq corrupta"));
  return std::optional<std::string>(std::move(*plain));
}

// The unopenable file is set aside and the key reported missing, so the
// user is asked for it again instead of every AI call failing.
void set_aside_unreadable(const fs::path& path) {
  log::warn(kLogTarget, "stored AI key can't be opened; it is set aside and reported missing", {});
  fs::path aside = path;
  aside += ".unreadable";
  std::error_code ec;
  fs::rename(path, aside, ec);
  // When the rename fails the file is deleted instead; left in place, it would bring every later
  // lookup back here.
  if (ec) fs::remove(path, ec);
  // The row goes as well, because groq_key_status believes a row without looking at the file and
  // would still report a configured key. A database failure is ignored, so the lookup can go on.
  if (auto db = open_database()) {
    if (auto st = db->prepare("DELETE FROM ai_connection WHERE provider = ?1")) {
      st->bind(1, kGroqProvider);
      (void)st->run();
    }
  }
}

// The settings row may still hold the key from before the key store.
// `known` is a record the caller just read: when its field is blank (nearly
// always) there is nothing to read again.
void blank_legacy_field(const AppSettings* known) {
  if (known != nullptr && trim(known->groq_api_key).empty()) return;
  // Loaded afresh, not copied from `known`: saving writes the whole record, and an older copy
  // could undo a change made since.
  auto settings = load_app_settings();
  if (!settings || trim(settings->groq_api_key).empty()) return;
  settings->groq_api_key.clear();
  (void)save_app_settings(*settings);
}

}  // namespace

Json to_json(const GroqStatus& s) {
  Json j = Json::object();
  j["configured"] = s.configured;
  j["masked_key"] = or_null(s.masked_key);
  j["last_validated_at"] = or_null(s.last_validated_at);
  j["last_ok"] = or_null(s.last_ok);
  return j;
}

namespace {

// The key file's place for readers: no folder is made, and a missing one
// simply holds no key.
Result<fs::path> groq_key_file() {
  auto local = local_data_path();
  if (!local) return fail(local.error());
  return *local / "secrets" / "groq.dpapi";
}

}  // namespace

// Same place as groq_key_file, but the folder is made private first, so a writer can create the
// file at once.
Result<fs::path> groq_key_path() {
  auto path = groq_key_file();
  if (!path) return path;
  if (auto r = ensure_private_dir(path->parent_path()); !r) return fail(r.error());
  return path;
}

namespace {

// The outer Result tells of a failure, the inner optional of a key that isn't there. `known` may
// be null, and then the settings are loaded only if they are needed.
Result<std::optional<std::string>> lookup_groq_key(const AppSettings* known) {
  auto path = groq_key_file();
  if (!path) return fail(path.error());
  if (file_exists(*path)) {
    auto key = read_key_file(*path);
    // A file that exists but can't be read ends the lookup with its error; it does not fall back
    // to an older key from the settings or the environment.
    if (!key) return key;
    if (*key) {
      blank_legacy_field(known);
      return key;
    }
    set_aside_unreadable(*path);
  }

  // Settings that can't be loaded are no error here: the lookup moves on to the environment.
  if (auto settings = known != nullptr ? Result<AppSettings>(*known) : load_app_settings()) {
    std::string legacy(trim(settings->groq_api_key));
    if (!legacy.empty()) {
      // The field is blanked only once the key file holds the key; if the
      // move can't complete, this lookup still answers the key.
      if (store_groq_key(legacy)) {
        // store_groq_key also fails when the file was written but its row was not. The field then
        // stays, and the next lookup finds the file and clears the field through
        // blank_legacy_field.
        settings->groq_api_key.clear();
        (void)save_app_settings(*settings);
      }
      return std::optional<std::string>(legacy);
    }
  }
  return env_key();
}

}  // namespace

Result<std::optional<std::string>> load_groq_key() { return lookup_groq_key(nullptr); }

Result<std::string> require_groq_key(const AppSettings* settings) {
  auto key = lookup_groq_key(settings);
  if (!key) return fail(key.error());
  if (!*key)
    return fail(AppError::validation(
        "Clave Groq no configurada. Conéctala en Configuración → Inteligencia artificial."));
  // The first star opens the Result and the second the optional; both were checked above.
  return std::move(**key);
}

Result<void> check_groq_key_text(std::string_view key) {
  // C0 controls, DEL and the C1 controls (U+0080..U+009F, two bytes in UTF-8).
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F. U+0085 (C2 85) is refused, while
    // U+00A0 (C2 A0) and "é" (C3 A9) pass. The test of i + 1 keeps a 0xC2 at the very end from
    // reading past the text.
    const bool c1 = c == 0xC2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(key[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) return fail(AppError::validation("La clave Groq contiene caracteres no válidos"));
  }
  return {};
}

Result<GroqStatus> store_groq_key(std::string_view key) {
  std::string trimmed(trim(key));
  if (trimmed.empty()) return fail(AppError::validation("La clave Groq está vacía"));
  if (auto checked = check_groq_key_text(trimmed); !checked) return fail(checked.error());
  std::string last_four = last_code_points(trimmed, 4);
  // Sealed before the path is asked for, so a failure here leaves no new folder and an existing
  // key file untouched.
  auto sealed = dpapi_protect(trimmed);
  if (!sealed) return fail(sealed.error());
  auto path = groq_key_path();
  if (!path) return fail(path.error());
  if (auto r = write_sealed_file(*path, *sealed); !r) return fail(r.error());
  // Written after the file, so a failed write doesn't leave a row describing a key that was not
  // stored. The two empty values drop the test results of the key before it.
  if (auto r = upsert_groq_connection(last_four, std::nullopt, std::nullopt); !r) return fail(r.error());
  return groq_key_status();
}

// Inserts the provider's row or overwrites its other columns. Nothing of the old row is kept, so a
// caller that only records a test result must pass last_four again.
Result<void> upsert_groq_connection(std::optional<std::string> last_four,
                                    std::optional<std::int64_t> last_validated_at, std::optional<bool> last_ok) {
  auto db = open_database();
  if (!db) return fail(db.error());
  auto st = db->prepare(
      "INSERT INTO ai_connection(provider, configured, credential_name, last_four, "
      "last_validated_at, last_ok, updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7) "
      "ON CONFLICT(provider) DO UPDATE SET configured = excluded.configured, "
      "credential_name = excluded.credential_name, last_four = excluded.last_four, "
      "last_validated_at = excluded.last_validated_at, last_ok = excluded.last_ok, "
      "updated_at = excluded.updated_at");
  if (!st) return fail(st.error());
  st->bind(1, kGroqProvider).bind(2, 1).bind(3, kGroqCredentialName).bind(4, last_four);
  st->bind(5, last_validated_at);
  // Three states: 1 for a test that passed, 0 for one that failed, and null for a key not tested
  // yet.
  if (last_ok)
    st->bind(6, *last_ok ? 1 : 0);
  else
    st->bind_null(6);
  st->bind(7, unix_now());
  return st->run();
}

Result<std::optional<GroqConnection>> read_groq_connection() {
  auto db = open_database();
  if (!db) return fail(db.error());
  auto st = db->prepare(
      "SELECT configured, credential_name, last_four, last_validated_at, last_ok FROM ai_connection "
      "WHERE provider = ?1");
  if (!st) return fail(st.error());
  st->bind(1, kGroqProvider);
  auto row = st->step();
  if (!row) return fail(row.error());
  // No row is an ordinary answer, an empty optional, and not an error.
  if (!*row) return std::optional<GroqConnection>();
  GroqConnection c;
  c.configured = st->int64(0) != 0;
  c.credential_name = st->opt_text(1);
  c.last_four = st->opt_text(2);
  c.last_validated_at = st->opt_int64(3);
  // A null column leaves last_ok empty, so "not tested" isn't mistaken for "failed".
  if (auto ok = st->opt_int64(4)) c.last_ok = *ok != 0;
  return std::optional<GroqConnection>(std::move(c));
}

Result<GroqStatus> groq_key_status() {
  auto row = read_groq_connection();
  if (!row) return fail(row.error());
  GroqStatus s;
  if (*row) {
    s.configured = (*row)->configured;
    // With last_four "wxyz" this gives "gsk_", ten bullets and "wxyz". A row without last_four
    // leaves masked_key empty.
    if ((*row)->last_four) s.masked_key = std::string(kGroqKeyPrefix) + bullets(10) + *(*row)->last_four;
    s.last_validated_at = (*row)->last_validated_at;
    s.last_ok = (*row)->last_ok;
    return s;
  }
  auto path = groq_key_file();
  // Without a row the key file counts by its existence alone, and an error in finding its path
  // counts as no file. The environment is asked only when there is no file.
  bool known = (path && file_exists(*path)) || env_key().has_value();
  s.configured = known;
  // Twelve bullets and no real characters, since the key itself was not looked at for this or may
  // come from the environment.
  if (known) s.masked_key = std::string(kGroqKeyPrefix) + bullets(12);
  return s;
}

}  // namespace lumanto::core
