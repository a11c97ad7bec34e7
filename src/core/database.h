#pragma once
// The local database "lumanto.sqlite3" in the roaming data folder: every
// operation has a connection of its own (one an earlier operation is done
// with, or a new one), and every new connection brings the schema up to date,
// one migration at a time, each in one transaction with its version row.
#include <string_view>

#include "core/error.h"
#include "core/sqlite.h"

namespace lumanto::core {

inline constexpr std::string_view kDatabaseFileName = "lumanto.sqlite3";
inline constexpr int kLatestSchemaVersion = 6;
inline constexpr int kBusyTimeoutMs = 5000;

// Errors of the data folder pass through; SQLite's are database errors.
Result<sqlite::Database> open_database();

}  // namespace lumanto::core
