/*
 * Checks and stores trust-on-first-use certificate fingerprints in a text file with one "key
 * fingerprint" line per server. The key is the percent-encoded lower-case host followed by the
 * port offset. Check rereads the whole file on every call and compares against the canonical form
 * of the presented fingerprint. Remember rewrites the whole file, keeping each other server's line
 * and appending the new one.
 */
#include "engine/core/known_servers.h"

#include "net/tls_certificate.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>

namespace kestrel {

namespace {

// Encoded, so that no host name can break the line's three fields.
QString ServerKey(const QString& host, int portOffset) {
    // Lower-casing makes Example.org and example.org one entry. Percent-encoding turns a space in
    // a host into %20, so the line still splits into exactly three fields.
    return QString::fromLatin1(QUrl::toPercentEncoding(host.toLower())) + QLatin1Char(' ') +
           QString::number(portOffset);
}

// The file's lines as key and fingerprint; a line of another form is kept out.
QList<std::pair<QString, QString>> ReadEntries(const QString& path) {
    QList<std::pair<QString, QString>> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    while (!file.atEnd()) {
        const QStringList parts =
            QString::fromUtf8(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // "example.org 0 SHA256:ab" gives key "example.org 0"; trimming removes the newline
        // readLine keeps.
        if (parts.size() == 3)
            entries.append({parts[0] + QLatin1Char(' ') + parts[1], parts[2].trimmed()});
    }
    return entries;
}

} // namespace

KnownServers::KnownServers(QString path) : path_(std::move(path)) {}

KnownServers::Verdict KnownServers::Check(const QString& host, int portOffset,
                                          const QString& fingerprint) const {
    const QString key = ServerKey(host, portOffset);
    for (const auto& [server, remembered] : ReadEntries(path_))
        if (server == key)
            return {remembered == ParseFingerprint(fingerprint) ? ServerTrust::Known
                                                                : ServerTrust::Changed,
                    remembered};
    // No matching line: the default Verdict, New with nothing remembered.
    return {};
}

bool KnownServers::Remember(const QString& host, int portOffset, const QString& fingerprint,
                            QString* error) {
    const QString key = ServerKey(host, portOffset);
    const QString canonical = ParseFingerprint(fingerprint);
    if (canonical.isEmpty()) {
        *error = QStringLiteral("not a SHA-256 fingerprint: %1").arg(fingerprint);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the original only on commit. The old
    // entries can therefore still be read from path_ below, and a failed write leaves the file
    // unchanged.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    for (const auto& [server, remembered] : ReadEntries(path_))
        if (server != key)
            file.write((server + QLatin1Char(' ') + remembered + QLatin1Char('\n')).toUtf8());
    // Appended last, after the server's old line was skipped, so each key appears once.
    file.write((key + QLatin1Char(' ') + canonical + QLatin1Char('\n')).toUtf8());
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace kestrel
