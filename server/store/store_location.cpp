#include "server/store/store_location.h"

#include <QUrl>
#include <QUrlQuery>

namespace kestrel::server {

namespace {

// The libpq settings a store URL may carry; anything else is more likely a typo than a wish.
const QStringList kPostgresOptions = {
    "sslmode",         "sslrootcert",      "sslcert",
    "sslkey",          "sslcrl",           "passfile",
    "connect_timeout", "application_name", "target_session_attrs"};

// Option values travel in a libpq connection string, where these would end or quote a value.
bool PlainOptionValue(const QString& value) {
    // Rejects whitespace, quotes, backslashes, semicolons, control characters and the empty
    // string; e.g. sslmode=require passes, while a value with a space fails.
    for (const QChar c : value)
        if (c.isSpace() || c == '\'' || c == '\\' || c == ';' || c.unicode() < 0x20)
            return false;
    return !value.isEmpty();
}

std::optional<StoreLocation> ParsePostgres(const QString& text, QString* error) {
    const QUrl url(text, QUrl::StrictMode);
    const auto fail = [&](const QString& why) -> std::optional<StoreLocation> {
        *error = why;
        return std::nullopt;
    };
    if (!url.isValid())
        return fail("the store URL is not valid: " + url.errorString());
    if (!url.password().isEmpty())
        return fail("the store URL must not hold a password, which the process list would show; "
                    "put it in ~/.pgpass or the file PGPASSFILE names");
    StoreLocation location;
    location.backend = StoreLocation::Backend::Postgres;
    location.user = url.userName();
    location.host = url.host();
    // -1 when the URL names no port; Describe then leaves the port out.
    location.port = url.port(-1);
    // path() starts with '/', so mid(1) leaves the database name. A further '/' means an extra
    // path segment, which is refused like an empty name.
    location.database = url.path().mid(1);
    if (location.database.isEmpty() || location.database.contains('/'))
        return fail("the store URL needs a database: postgresql://USER@HOST[:PORT]/DB");
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == "password")
            return fail("the store URL must not hold a password, which the process list would "
                        "show; put it in ~/.pgpass or the file PGPASSFILE names");
        if (key == "host") {
            // A socket folder ("?host=/run/postgresql"), which has no place before the path.
            if (!location.host.isEmpty())
                return fail("the store URL names its host twice");
            if (!PlainOptionValue(value))
                return fail("the store URL's host \"" + value + "\" cannot be used");
            location.host = value;
            continue;
        }
        if (!kPostgresOptions.contains(key))
            return fail("the store URL's option \"" + key + "\" is not one of " +
                        kPostgresOptions.join(", ") + ", host");
        if (!PlainOptionValue(value))
            return fail("the store URL's " + key + " \"" + value +
                        "\" may not be empty or hold spaces, quotes, \\ or ;");
        // Kept in the order given, as key=value, for Describe to join with '&'.
        location.options << key + '=' + value;
    }
    return location;
}

} // namespace

QString StoreLocation::Describe() const {
    if (backend == Backend::Sqlite)
        return "sqlite:" + file;
    QString text = "postgresql://";
    if (!user.isEmpty())
        text += user + '@';
    text += host.startsWith('/') ? QString() : host;
    if (port >= 0)
        text += ':' + QString::number(port);
    text += '/' + database;
    QStringList query = options;
    if (host.startsWith('/'))
        query.prepend("host=" + host);
    if (!query.isEmpty())
        text += '?' + query.join('&');
    return text;
}

StoreLocation SqliteLocationIn(const std::filesystem::path& dataDir) {
    StoreLocation location;
    location.file = QString::fromStdString((dataDir / "kestrel.sqlite").string());
    return location;
}

std::optional<StoreLocation> ParseStoreUrl(const QString& url, QString* error) {
    if (url.startsWith("sqlite:")) {
        StoreLocation location;
        // Everything after the seven-character prefix is the file, relative or absolute, taken as
        // it stands.
        location.file = url.mid(7);
        if (location.file.isEmpty()) {
            *error = "sqlite: needs a file, as in sqlite:/srv/kestrel/kestrel.sqlite";
            return std::nullopt;
        }
        return location;
    }
    // Both PostgreSQL schemes go to ParsePostgres. For anything else, the message quotes only what
    // follows the last '@', so a user part before it stays out of the error.
    if (url.startsWith("postgresql://") || url.startsWith("postgres://"))
        return ParsePostgres(url, error);
    *error =
        "the store URL \"" + url.section('@', -1) + "\" must start with sqlite: or postgresql://";
    return std::nullopt;
}

} // namespace kestrel::server
