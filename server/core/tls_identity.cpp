#include "server/core/tls_identity.h"

#include "net/tls_certificate.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace kestrel::server {

std::optional<TlsIdentityFiles> ResolveTlsIdentity(const QString& dataFolder,
                                                   const std::optional<QString>& certificate,
                                                   const std::optional<QString>& key,
                                                   QString* error) {
    TlsIdentityFiles files;
    if (certificate || key) {
        if (!certificate || !key) {
            *error = QStringLiteral("--tls-cert and --tls-key go together");
            return std::nullopt;
        }
        files = {*certificate, *key};
    } else {
        const QString folder = QDir(dataFolder).filePath(QStringLiteral("tls"));
        files = {QDir(folder).filePath(QStringLiteral("certificate.pem")),
                 QDir(folder).filePath(QStringLiteral("key.pem"))};
        if (!QFileInfo::exists(files.certificate)) {
            // The folder only its owner may list, beside the key's own mode.
            if (!QDir().mkpath(folder) ||
                !QFile::setPermissions(folder,
                                       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
                *error = QStringLiteral("cannot make %1").arg(folder);
                return std::nullopt;
            }
            if (!MakeSelfSignedIdentity(files.certificate, files.key, QSysInfo::machineHostName(),
                                        error))
                return std::nullopt;
        }
    }
    if (!CheckIdentity(files.certificate, files.key, error))
        return std::nullopt;
    return files;
}

} // namespace kestrel::server
