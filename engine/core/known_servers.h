// Certificates trusted on first use: for each server (host and port offset) the fingerprint of
// the certificate the user accepted when no certificate authority vouched for it. Kept in one
// small file of the data root, a "host offset SHA256:hex" line per server.
#pragma once

#include <QString>

namespace kestrel {

enum class ServerTrust {
    Known,   // the fingerprint remembered for this server
    New,     // nothing remembered: ask, then remember
    Changed, // another fingerprint remembered: refuse, showing both
};

class KnownServers {
public:
    explicit KnownServers(QString path);

    struct Verdict {
        ServerTrust trust = ServerTrust::New;
        QString remembered; // the fingerprint on file, when there is one
    };
    Verdict Check(const QString& host, int portOffset, const QString& fingerprint) const;
    // Remembers `fingerprint` for the server, in place of what was remembered before.
    bool Remember(const QString& host, int portOffset, const QString& fingerprint, QString* error);

private:
    QString path_;
};

} // namespace kestrel
