// How a session's channels reach the server: in clear on the plain ports, or over TLS on the
// ports the shift puts beside them. Over TLS the account channel decides whether the server is
// to be trusted; every later connection of the visit must show the same certificate, and opens
// with the session token the login gave, so the server knows whose connection it is.
#pragma once

#include "protocol/core/ports.h"
#include "protocol/core/session_token.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace kestrel {

class KnownServers;
class PromptPort;
class TlsContext;

// Decides on a server's certificate when the account channel has shaken hands.
class CertificateJudge {
public:
    virtual ~CertificateJudge() = default;
    // `vouched`: the system's authorities vouch for the certificate and it names `host`.
    virtual bool Trusts(const std::string& host, int portOffset, bool vouched,
                        const QString& fingerprint) = 0;
};

// What an authority vouches for is trusted as it is, so renewals go unnoticed. Otherwise the
// fingerprint remembered for the server (host and port offset) decides: none remembered, the
// user is asked (or, without `ask`, it is trusted and told); another remembered, the
// connection is refused with a warning that shows both.
class TrustOnFirstUse : public CertificateJudge {
public:
    enum class FirstUse { Ask, Trust };
    TrustOnFirstUse(KnownServers& known, PromptPort& prompts, FirstUse firstUse);
    bool Trusts(const std::string& host, int portOffset, bool vouched,
                const QString& fingerprint) override;

private:
    KnownServers& known_;
    PromptPort& prompts_;
    FirstUse firstUse_;
};

// Only the certificate with the fingerprint the user gave, whoever vouches for it.
class PinnedCertificate : public CertificateJudge {
public:
    PinnedCertificate(QString fingerprint, PromptPort& prompts);
    bool Trusts(const std::string& host, int portOffset, bool vouched,
                const QString& fingerprint) override;

private:
    QString pinned_;
    PromptPort& prompts_;
};

struct LinkSecurity {
    // The settings, kept from visit to visit. Encrypted while there is a context.
    int portShift = kDefaultTlsPortShift;
    std::shared_ptr<const TlsContext> context;
    CertificateJudge* judge = nullptr;
    // A login whose TLS account port cannot be reached goes on in clear: for a server that has
    // never answered over TLS, while the user wants encryption where there is some.
    bool plainFallback = false;

    // What one visit learnt: the certificate the account channel accepted, and the token of
    // the login.
    QString acceptedFingerprint;
    std::optional<SessionToken> token;

    bool Encrypted() const { return context != nullptr; }
    // Makes the client's TLS settings; false, with `error` set, when OpenSSL cannot.
    bool Encrypt(QString* error);
    void Decrypt() { context.reset(); }
    // The port a channel whose plain port is `plainPort` connects to.
    int PortFor(int plainPort) const { return Encrypted() ? plainPort + portShift : plainPort; }
    void ForgetVisit() {
        acceptedFingerprint.clear();
        token.reset();
    }
};

} // namespace kestrel
