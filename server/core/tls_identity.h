// The certificate and key the server shows on its TLS ports.
#pragma once

#include <QString>
#include <optional>

namespace kestrel::server {

struct TlsIdentityFiles {
    QString certificate;
    QString key;
};

// The operator's files when given (both or neither), else the data folder's own, made
// self-signed on first use. Checked: the key is the certificate's. Nothing, with `error` set,
// when they cannot be read, made or matched.
std::optional<TlsIdentityFiles> ResolveTlsIdentity(const QString& dataFolder,
                                                   const std::optional<QString>& certificate,
                                                   const std::optional<QString>& key,
                                                   QString* error);

} // namespace kestrel::server
