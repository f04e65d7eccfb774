/*
 * Imports an embedded SQLite store into another store without writing to the original file.
 * ImportSqlite first checks that the file exists. It then snapshots the file with VACUUM INTO into
 * a temporary folder and opens that copy as a SqlStore, which may bring the copy's schema up to
 * date. The target's ImportFrom then copies from it, and the temporary folder is deleted when the
 * function returns.
 */
#include "server/store/store_import.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace kestrel::server {

namespace {

// A consistent copy of the live file (with what its write-ahead log holds), made through a
// read-only connection.
bool Snapshot(const QString& sqliteFile, const QString& copy, QString* error) {
    // The counter keeps each call's connection name distinct, so snapshots taken at the same time
    // never share a connection.
    static QAtomicInt counter;
    const QString connection =
        QStringLiteral("kestrel-import-%1").arg(counter.fetchAndAddRelaxed(1));
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(sqliteFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            *error = "cannot open " + sqliteFile + ": " + db.lastError().text();
        } else {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(copy);
            // VACUUM INTO writes a complete copy to the bound path from one read transaction. It
            // fails if that path already exists, which the fresh temporary folder rules out.
            done = query.exec();
            if (!done)
                *error = "cannot read " + sqliteFile + ": " + query.lastError().text();
            db.close();
        }
    }
    // Runs after the handle's scope has ended, so Qt does not report the connection as still in
    // use.
    QSqlDatabase::removeDatabase(connection);
    return done;
}

} // namespace

std::optional<ImportSummary> ImportSqlite(SqlStore& target, const QString& sqliteFile,
                                          QString* error) {
    // Opening a missing file would make an empty store and import nothing.
    if (!QFileInfo(sqliteFile).isFile()) {
        *error = "there is no store file " + sqliteFile;
        return std::nullopt;
    }
    // The copy lives in this folder, which QTemporaryDir deletes with its contents on return,
    // after source (declared later) is destroyed.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        *error = QStringLiteral("no temporary folder for a copy of the store");
        return std::nullopt;
    }
    const QString copy = scratch.filePath(QStringLiteral("import.sqlite"));
    if (!Snapshot(sqliteFile, copy, error))
        return std::nullopt;
    StoreLocation location;
    location.file = copy;
    SqlStore source(location, kEmbeddedServerName);
    if (!source.ok()) {
        *error = sqliteFile + ": " + source.error();
        return std::nullopt;
    }
    return target.ImportFrom(source, error);
}

} // namespace kestrel::server
