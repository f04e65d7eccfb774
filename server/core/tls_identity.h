// The certificate and key the server shows on its TLS ports.
#pragma once

#include "net/tls_socket.h"

#include <QString>
#include <memory>
#include <mutex>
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

// The TLS settings the server's ports use now, made from its certificate and key files, and
// made anew from them on request: an ACME client renews them in place. Listener threads take
// the current settings for each new connection while another thread renews them; a connection
// keeps the settings it started with.
class ServerTlsContext {
public:
    // Nothing, with `error` set, when the files make no usable settings.
    static std::shared_ptr<ServerTlsContext> Load(const TlsIdentityFiles& files, QString* error);

    std::shared_ptr<const TlsContext> Current() const;
    // Reads the files again. When they make no usable settings, the current ones stay and
    // `error` says why.
    bool Reload(QString* error);
    const TlsIdentityFiles& files() const { return files_; }

private:
    ServerTlsContext(TlsIdentityFiles files, std::shared_ptr<const TlsContext> context)
        : files_(std::move(files)), current_(std::move(context)) {}

    const TlsIdentityFiles files_;
    mutable std::mutex mutex_;
    std::shared_ptr<const TlsContext> current_;
};

} // namespace kestrel::server
