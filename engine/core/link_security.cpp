/*
 * Implements the two certificate judges and LinkSecurity's switch into TLS. TrustOnFirstUse passes
 * an authority-vouched certificate at once; otherwise KnownServers decides. A match passes, a
 * different remembered fingerprint is refused with a warning showing both, and an unknown one is
 * either asked about or accepted with a notice, then remembered. PinnedCertificate accepts only
 * the fingerprint it was built with.
 */
#include "engine/core/link_security.h"

#include "engine/core/known_servers.h"
#include "net/gbk_qt.h"
#include "net/tls_certificate.h"
#include "net/tls_socket.h"
#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"

#include <QCoreApplication>

namespace kestrel {

namespace {

// One line of a message: its label (marked for translation) and what follows it.
std::string Line(const char* label, const QString& value) {
    return Gbk(label) + ToGbk(value);
}

} // namespace

TrustOnFirstUse::TrustOnFirstUse(KnownServers& known, PromptPort& prompts, FirstUse firstUse)
    : known_(known), prompts_(prompts), firstUse_(firstUse) {}

bool TrustOnFirstUse::Trusts(const std::string& host, int portOffset, bool vouched,
                             const QString& fingerprint) {
    if (vouched)
        return true;
    const QString server = QString::fromStdString(host);
    const KnownServers::Verdict verdict = known_.Check(server, portOffset, fingerprint);
    switch (verdict.trust) {
    case ServerTrust::Known:
        return true;
    case ServerTrust::Changed:
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP(
                          "EngineText", "服务器的证书变了，连接已拒绝：可能有人冒充这个服务器。")) +
                      "\n" +
                      Line(QT_TRANSLATE_NOOP("EngineText", "记住的指纹: "), verdict.remembered) +
                      "\n" + Line(QT_TRANSLATE_NOOP("EngineText", "现在的指纹: "), fingerprint));
        return false;
    case ServerTrust::New:
        break;
    }
    const std::string about = Line(QT_TRANSLATE_NOOP("EngineText", "服务器: "), server) + "\n" +
                              Line(QT_TRANSLATE_NOOP("EngineText", "证书指纹: "), fingerprint);
    // In Ask mode a No refuses the connection and nothing is remembered, so the next visit asks
    // again.
    if (firstUse_ == FirstUse::Ask) {
        if (!prompts_.Question(
                Gbk(QT_TRANSLATE_NOOP("EngineText", "没有权威机构为这个服务器的证书担保。")) +
                "\n" + about + "\n" +
                Gbk(QT_TRANSLATE_NOOP("EngineText",
                                      "指纹与服务器管理员告诉你的一致时才信任它。信任吗?"))))
            return false;
    } else {
        prompts_.Inform(
            Gbk(QT_TRANSLATE_NOOP("EngineText", "第一次连接，信任并记住这个服务器的证书。")) +
            "\n" + about);
    }
    QString error;
    // A failed write is only warned about. The certificate is still trusted this time, and it
    // stays New for the next visit.
    if (!known_.Remember(server, portOffset, fingerprint, &error))
        prompts_.Warn(Line(QT_TRANSLATE_NOOP("EngineText", "无法记住服务器的证书: "), error));
    return true;
}

bool LinkSecurity::Encrypt(QString* error) {
    if (!context)
        context = TlsContext::ForClient(error);
    return context != nullptr;
}

PinnedCertificate::PinnedCertificate(QString fingerprint, PromptPort& prompts)
    : pinned_(ParseFingerprint(fingerprint)), prompts_(prompts) {}

// Host, offset and vouching are ignored: only the fingerprint decides.
bool PinnedCertificate::Trusts(const std::string&, int, bool, const QString& fingerprint) {
    if (fingerprint == pinned_)
        return true;
    prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "服务器的证书不是指定的那个，连接已拒绝。")) +
                  "\n" + Line(QT_TRANSLATE_NOOP("EngineText", "指定的指纹: "), pinned_) + "\n" +
                  Line(QT_TRANSLATE_NOOP("EngineText", "现在的指纹: "), fingerprint));
    return false;
}

} // namespace kestrel
