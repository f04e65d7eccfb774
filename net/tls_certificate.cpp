/*
 * Computes and parses certificate fingerprints, and makes or checks the server's key and
 * certificate files through OpenSSL. The unique_ptr aliases free each OpenSSL object on every
 * return path, and Fail turns OpenSSL's last error into the caller's message.
 * MakeSelfSignedIdentity chains the key maker, SelfSigned, WriteKey and WriteCertificate.
 * FingerprintOfPemFile and CheckIdentity both start from ReadCertificate.
 */
#include "net/tls_certificate.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

namespace kestrel {

namespace {

// Ten years of 365 days, which is 315,360,000 seconds; leap days are not counted.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

template <auto Free> struct Deleter {
    template <class T> void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using File = std::unique_ptr<FILE, Deleter<std::fclose>>;

// `error` may be null, and then the message is dropped; OpenSSL's error record is cleared either
// way. Returning false lets callers fail in one statement.
bool Fail(QString* error, const QString& what) {
    const QString why = LastOpenSslError(what);
    if (error)
        *error = why;
    return false;
}

File OpenFile(const QString& path, const char* mode) {
    return File(std::fopen(QFile::encodeName(path).constData(), mode));
}

Certificate ReadCertificate(const QString& path, QString* error) {
    const File file = OpenFile(path, "r");
    if (!file) {
        Fail(error, QStringLiteral("cannot read %1").arg(path));
        return nullptr;
    }
    // Only the first certificate of the file is read; anything after it is ignored.
    Certificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
    if (!certificate)
        Fail(error, QStringLiteral("%1 holds no PEM certificate").arg(path));
    return certificate;
}

// The certificate is both issuer and subject of the context, and no configuration database is
// used, so `value` must be a complete literal. X509_add_ext keeps its own copy, so the local one
// is freed on return.
bool AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

Certificate SelfSigned(EVP_PKEY* key, const QString& hostName) {
    Certificate certificate(X509_new());
    const Number serial(BN_new());
    // Version 2 is X.509 v3, which extensions require. The serial has at most 127 random bits, so
    // it is positive and its DER integer fits in 16 octets.
    if (!certificate || !serial || X509_set_version(certificate.get(), 2) != 1 ||
        BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        return nullptr;
    // An hour back, for clocks a little behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValiditySeconds);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const QByteArray commonName = hostName.toUtf8();
    const QByteArray alternativeName = "DNS:" + commonName;
    // Issuer equals subject and the key signs its own certificate with SHA-256, which makes it
    // self-signed.
    if (X509_set_pubkey(certificate.get(), key) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.constData()),
                                   -1, -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), name) != 1 ||
        !AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature") ||
        !AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth") ||
        !AddExtension(certificate.get(), NID_subject_alt_name, alternativeName.constData()) ||
        X509_sign(certificate.get(), key, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

// Writes the key into a new file that nobody else can read at any moment.
bool WriteKey(const QString& path, EVP_PKEY* key) {
    // A file left by an earlier attempt is removed first so that O_EXCL can create a fresh one.
    // O_EXCL also refuses any file or link that appears in between, and mode 0600 holds from
    // creation.
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Once fdopen succeeds, the FILE owns the descriptor and fclose closes it; the descriptor is
    // closed by hand only when fdopen fails.
    File file(::fdopen(fd, "w"));
    if (!file) {
        ::close(fd);
        return false;
    }
    // fflush hands the PEM text to the descriptor before fsync asks the system to store it.
    return PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
           std::fflush(file.get()) == 0 && ::fsync(fd) == 0;
}

bool WriteCertificate(const QString& path, X509* certificate) {
    const File file = OpenFile(path, "w");
    return file && PEM_write_X509(file.get(), certificate) == 1 && std::fflush(file.get()) == 0 &&
           ::fsync(::fileno(file.get())) == 0;
}

} // namespace

// ERR_get_error takes the earliest recorded error. The rest of the queue is cleared so that a
// later call does not report a stale failure.
QString LastOpenSslError(const QString& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return what;
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    return what + QStringLiteral(": ") + QString::fromLatin1(reason);
}

// SHA-256 gives 32 bytes, so the result is "SHA256:" followed by 64 lowercase hex digits.
QString FingerprintOfDer(const QByteArray& der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(der.constData(), static_cast<size_t>(der.size()), digest, &size, EVP_sha256(),
               nullptr);
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), size).toHex());
}

// Example: "sha256:AB:cd..." with 32 byte pairs passes the case-insensitive prefix check, loses
// its colons and is lowered to "SHA256:abcd...", which compares equal to FingerprintOfDer's
// output. With 63 or 65 digits, or a letter past f, the result is an empty string.
QString ParseFingerprint(const QString& text) {
    static const QString kPrefix = QStringLiteral("SHA256:");
    if (!text.startsWith(kPrefix, Qt::CaseInsensitive))
        return {};
    const QString hex = text.mid(kPrefix.size()).remove(QLatin1Char(':')).toLower();
    if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), [](QChar c) {
            return c.isDigit() || (c >= 'a' && c <= 'f');
        }))
        return {};
    return kPrefix + hex;
}

QString FingerprintOfPemFile(const QString& path, QString* error) {
    const Certificate certificate = ReadCertificate(path, error);
    if (!certificate)
        return {};
    // Given a null pointer, i2d_X509 allocates the DER buffer itself, which is why the buffer is
    // freed with OPENSSL_free after hashing.
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate.get(), &der);
    if (size <= 0) {
        Fail(error, QStringLiteral("cannot encode the certificate in %1").arg(path));
        return {};
    }
    const QString fingerprint = FingerprintOfDer(QByteArray(reinterpret_cast<char*>(der), size));
    OPENSSL_free(der);
    return fingerprint;
}

bool MakeSelfSignedIdentity(const QString& certificatePath, const QString& keyPath,
                            const QString& hostName, QString* error) {
    const Key key(EVP_EC_gen("P-256"));
    if (!key)
        return Fail(error, QStringLiteral("cannot make an ECDSA P-256 key"));
    const Certificate certificate = SelfSigned(key.get(), hostName);
    if (!certificate)
        return Fail(error, QStringLiteral("cannot make a self-signed certificate"));
    // The key is renamed first, so whenever a new certificate sits at its final name, its key is
    // already in place.
    const QString keyNew = keyPath + QStringLiteral(".new");
    const QString certificateNew = certificatePath + QStringLiteral(".new");
    if (!WriteKey(keyNew, key.get()))
        return Fail(error, QStringLiteral("cannot write %1").arg(keyNew));
    if (!WriteCertificate(certificateNew, certificate.get()))
        return Fail(error, QStringLiteral("cannot write %1").arg(certificateNew));
    if (std::rename(QFile::encodeName(keyNew).constData(),
                    QFile::encodeName(keyPath).constData()) != 0 ||
        std::rename(QFile::encodeName(certificateNew).constData(),
                    QFile::encodeName(certificatePath).constData()) != 0)
        return Fail(error, QStringLiteral("cannot put %1 in place").arg(certificatePath));
    return true;
}

bool CheckIdentity(const QString& certificatePath, const QString& keyPath, QString* error) {
    const Certificate certificate = ReadCertificate(certificatePath, error);
    if (!certificate)
        return false;
    const File file = OpenFile(keyPath, "r");
    if (!file)
        return Fail(error, QStringLiteral("cannot read %1").arg(keyPath));
    const Key key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!key)
        return Fail(error, QStringLiteral("%1 holds no PEM private key").arg(keyPath));
    // Compares the certificate's public key with the private key, so a valid key from another pair
    // fails here.
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        return Fail(error, QStringLiteral("%1 is not the key of %2").arg(keyPath, certificatePath));
    return true;
}

} // namespace kestrel
