// Certificates of TLS peers: the fingerprint users compare and pin, and the server's own
// self-signed identity, made on first start when the operator gives none.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrel {

// "SHA256:" and the lowercase hex of the SHA-256 of a certificate's DER bytes.
QString FingerprintOfDer(const QByteArray& der);
// A fingerprint as users type it ("SHA256:" in any case, 64 hex digits, colons allowed between
// them) in the form FingerprintOfDer gives; empty when it is not one.
QString ParseFingerprint(const QString& text);
// The fingerprint of the first certificate in PEM file `path`; empty, with `error` set, when
// there is none.
QString FingerprintOfPemFile(const QString& path, QString* error);

// Makes a new ECDSA P-256 key and a self-signed certificate for `hostName`, valid ten years.
// The key file gets mode 0600 before any key byte is written. Both files are written beside
// their final names and renamed into place, the certificate last: where a certificate exists,
// its key does too.
bool MakeSelfSignedIdentity(const QString& certificatePath, const QString& keyPath,
                            const QString& hostName, QString* error);

// `what`, then OpenSSL's own words for its last failure when it recorded one; clears the record.
QString LastOpenSslError(const QString& what);

// True when `certificatePath` holds a PEM certificate and `keyPath` its private key.
bool CheckIdentity(const QString& certificatePath, const QString& keyPath, QString* error);

} // namespace kestrel
