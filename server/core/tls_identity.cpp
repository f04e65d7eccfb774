/*
 * Finds the TLS certificate and key files and turns them into server settings that can be swapped
 * while other threads read them. ResolveTlsIdentity takes the operator's pair, or else falls back
 * to a pair in the data folder's tls folder, creating a self-signed one when the certificate is
 * absent; either way it then checks the pair. ServerTlsContext keeps the settings built from those
 * files behind a mutex. Current hands out a shared pointer, so a holder keeps the old settings
 * after Reload replaces them.
 */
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
        // Only the certificate's presence decides: when it exists no new key is made, and
        // CheckIdentity below catches a key that is missing or does not match.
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

std::shared_ptr<ServerTlsContext> ServerTlsContext::Load(const TlsIdentityFiles& files,
                                                         QString* error) {
    std::shared_ptr<const TlsContext> context =
        TlsContext::ForServer(files.certificate, files.key, error);
    if (!context)
        return nullptr;
    return std::shared_ptr<ServerTlsContext>(new ServerTlsContext(files, std::move(context)));
}

std::shared_ptr<const TlsContext> ServerTlsContext::Current() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

bool ServerTlsContext::Reload(QString* error) {
    // Built before taking the lock, so callers of Current are not held up while the files are
    // parsed; a failure returns before current_ is touched.
    std::shared_ptr<const TlsContext> renewed =
        TlsContext::ForServer(files_.certificate, files_.key, error);
    if (!renewed)
        return false;
    const std::lock_guard lock(mutex_);
    current_ = std::move(renewed);
    return true;
}

} // namespace kestrel::server
