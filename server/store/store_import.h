// Moving a server onto a shared store: its embedded SQLite file copied into another store.
#pragma once

#include "server/store/sql_store.h"

#include <QString>
#include <optional>

namespace kestrel::server {

// Copies the accounts, levels, rooms and user limit of the SQLite store in `sqliteFile` into
// `target` (see SqlStore::ImportFrom). The file is read as it stands, even while its server
// runs, and is never changed: an older layout is brought up to date in a copy.
std::optional<ImportSummary> ImportSqlite(SqlStore& target, const QString& sqliteFile,
                                          QString* error);

} // namespace kestrel::server
