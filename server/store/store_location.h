// Where a server keeps its accounts: the embedded SQLite file of its data folder, or a
// PostgreSQL database that several servers share. Parsed from "sqlite:PATH" or a libpq URI,
// "postgresql://USER@HOST[:PORT]/DB[?sslmode=...]".
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

namespace kestrel::server {

struct StoreLocation {
    enum class Backend { Sqlite, Postgres };

    Backend backend = Backend::Sqlite;
    // SQLite: the database file.
    QString file;
    // PostgreSQL: where to connect, and libpq options as "key=value" ("sslmode=require"). The
    // password comes from libpq's password file (~/.pgpass or PGPASSFILE), never from here.
    QString host;
    int port = -1;
    QString user;
    QString database;
    QStringList options;

    // For messages: the URL without anything secret.
    QString Describe() const;
};

// The file a data folder keeps its accounts in when no store is named.
StoreLocation SqliteLocationIn(const std::filesystem::path& dataDir);

// Parses a store URL; on failure returns nothing and says why in `error`. A password in the URL
// is refused: the process list would show it.
std::optional<StoreLocation> ParseStoreUrl(const QString& url, QString* error);

} // namespace kestrel::server
