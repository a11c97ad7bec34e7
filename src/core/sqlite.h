#pragma once
// A small RAII layer over the SQLite C API. Every failure is the database error
// with SQLite's own message.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumanto::core::sqlite {

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in "?1". A failed bind is reported by
  // the next step().
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind_null(int index);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // True while a row is available.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Result<void> run();
  void reset();

  bool is_null(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::string> opt_text(int column) const;
  std::optional<std::int64_t> opt_int64(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_error_ = 0;
};

class Database {
 public:
  // Read-write, created when missing; a connection for one thread at a time.
  static Result<Database> open(const std::filesystem::path& file);
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  void set_busy_timeout(int milliseconds);
  // Rows changed by the last statement.
  std::int64_t changes() const;
  bool table_exists(std::string_view name);
  sqlite3* handle() { return db_; }

  // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; any failure rolls back.
  template <class F>
  Result<void> transaction(F&& body) {
    if (auto r = exec("BEGIN IMMEDIATE"); !r) return r;
    Result<void> r = body();
    if (r) r = exec("COMMIT");
    if (!r) (void)exec("ROLLBACK");
    return r;
  }

  AppError last_error() const;

  // Takes over an open connection; when this object ends the connection goes
  // to `keeper` (which may keep it for a later caller) instead of closing.
  using Keeper = void (*)(sqlite3*);
  static Database adopt(sqlite3* db, Keeper keeper);
  // Hands the connection over and leaves this object empty.
  sqlite3* release() { return std::exchange(db_, nullptr); }

 private:
  explicit Database(sqlite3* db, Keeper keeper = nullptr) : db_(db), keeper_(keeper) {}
  void end();
  sqlite3* db_ = nullptr;
  Keeper keeper_ = nullptr;
};

}  // namespace lumanto::core::sqlite
