/*
 * Wraps SQLite connections and prepared statements in objects that release them, and turns result
 * codes into AppError values. A Database prepares a Statement, which is bound, stepped and read
 * column by column, then reset for another round if needed. The Statement owns its handle but only
 * borrows the connection, which it also needs for error messages. Bind failures are held back
 * until step, so bind calls can be chained.
 */
#include "core/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace lumanto::core::sqlite {

namespace {
AppError error_of(sqlite3* db, int code) {
  // The connection's message describes its latest failure, so it is used only when the codes
  // agree; otherwise the general text for the code is taken.
  if (db != nullptr && sqlite3_errcode(db) == code) return AppError::db(sqlite3_errmsg(db));
  return AppError::db(sqlite3_errstr(code));
}
}  // namespace

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(other.bind_error_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The handle held so far is finalized before it is replaced, or it would leak.
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = other.bind_error_;
  }
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  // The first bind error is kept, and later ones don't replace it. It blocks step until reset
  // clears it.
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Result<bool> Statement::step() {
  if (bind_error_ != 0) return fail(error_of(db_, bind_error_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_of(db_, rc));
}

Result<void> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(r.error());
    // Rows are stepped over, so a statement that returns some still runs to its end.
    if (!*r) return {};
  }
}

void Statement::reset() {
  // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
  // again is then NULL.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_ = 0;
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
  // The text is fetched before its length, because the fetch may convert the value and change its
  // size in bytes. Using that length also keeps any zero bytes inside the text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::opt_text(int column) const {
  // The type is asked before the value is read: once a read has converted the column, SQLite no
  // longer defines the type it reports.
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<std::int64_t> Statement::opt_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

Result<Database> Database::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It holds the message, so the error is built
    // first, and it must be closed all the same.
    AppError e = error_of(db, rc);
    sqlite3_close_v2(db);
    return fail(e);
  }
  // Plain result codes are kept, so a caller sees SQLITE_BUSY and not one of its extended forms.
  sqlite3_extended_result_codes(db, 0);
  return Database(db);
}

Database Database::adopt(sqlite3* db, Keeper keeper) { return Database(db, keeper); }

void Database::end() {
  // An empty object, after a move or release(), has nothing to give back. This also makes a second
  // call harmless.
  if (db_ == nullptr) return;
  if (keeper_ != nullptr)
    keeper_(db_);
  else
    sqlite3_close_v2(db_);
  db_ = nullptr;
}

Database::~Database() { end(); }

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), keeper_(std::exchange(other.keeper_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    end();
    db_ = std::exchange(other.db_, nullptr);
    keeper_ = std::exchange(other.keeper_, nullptr);
  }
  return *this;
}

Result<void> Database::exec(std::string_view sql) {
  // sqlite3_exec needs text ending in a zero byte, which a string_view doesn't promise.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  AppError e = message != nullptr ? AppError::db(message) : error_of(db_, rc);
  // The message belongs to the caller and is freed once the error has been built; freeing null
  // does nothing.
  sqlite3_free(message);
  return fail(e);
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the text needs no zero byte at its end. No tail pointer is taken:
  // only the first statement in sql is compiled, and what follows it is ignored.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_of(db_, rc));
  }
  return Statement(db_, stmt);
}

void Database::set_busy_timeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

bool Database::table_exists(std::string_view name) {
  auto st = prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1");
  // A failed query gives the same answer as a missing table.
  if (!st) return false;
  st->bind(1, name);
  auto row = st->step();
  return row && *row && st->int64(0) > 0;
}

AppError Database::last_error() const { return AppError::db(sqlite3_errmsg(db_)); }

}  // namespace lumanto::core::sqlite
