// The server's TLS identity: made once, private, and named by the fingerprint an independent
// tool (the openssl command) computes for the same certificate.
#include "net/tls_certificate.h"
#include "server/core/tls_identity.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrel::server {
namespace {

// Runs the openssl command; its standard output, or nothing when it failed.
std::optional<QString> OpenSsl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // The wait is thirty seconds. A timeout, a crash or a nonzero exit all come back as nullopt,
    // so callers never parse partial output.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What `openssl x509 -fingerprint -sha256` says, in our "SHA256:" lowercase form.
QString OpenSslFingerprint(const QString& certificate) {
    QString said =
        OpenSsl({"x509", "-in", certificate, "-noout", "-fingerprint", "-sha256"}).value_or("");
    // The part after the first '=' is kept, with its newline trimmed and its colons removed. For
    // example, "…Fingerprint=AB:CD\n" becomes "abcd", which is returned as "SHA256:abcd".
    said = said.section('=', 1).trimmed().remove(':').toLower();
    // A failed openssl run gives an empty QString, not a bare "SHA256:" prefix.
    return said.isEmpty() ? QString() : QStringLiteral("SHA256:") + said;
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    // A failed stat is recorded as a test failure. Because info is zero-initialised, the function
    // then returns 0.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    // Only the permission, setuid, setgid and sticky bits are kept, so the result compares
    // directly with 0600 or 0700.
    return info.st_mode & 07777;
}

TEST(TlsIdentity, MadeOnceInTheDataFolderPrivateAndNamedAsOpensslNamesIt) {
    QTemporaryDir data;
    QString error;
    // With no certificate and no key given, the identity is made under the data folder.
    const auto made = ResolveTlsIdentity(data.path(), std::nullopt, std::nullopt, &error);
    ASSERT_TRUE(made) << error.toStdString();
    EXPECT_EQ(ModeOf(made->key), 0600u);
    EXPECT_EQ(ModeOf(data.path() + "/tls"), 0700u);

    const QString fingerprint = FingerprintOfPemFile(made->certificate, &error);
    // That is seven characters for "SHA256:" plus 64 hex digits for the 32-byte digest.
    EXPECT_EQ(fingerprint.size(), 7 + 64);
    EXPECT_EQ(fingerprint, OpenSslFingerprint(made->certificate));
    const QString text =
        OpenSsl({"x509", "-in", made->certificate, "-noout", "-text"}).value_or("");
    // prime256v1 is OpenSSL's name for the P-256 curve. CA:FALSE shows the certificate cannot sign
    // others.
    EXPECT_TRUE(text.contains("prime256v1")) << text.toStdString();
    EXPECT_TRUE(text.contains("CA:FALSE")) << text.toStdString();

    // The second start keeps the identity users have already trusted.
    const auto again = ResolveTlsIdentity(data.path(), std::nullopt, std::nullopt, &error);
    ASSERT_TRUE(again);
    // An unchanged fingerprint shows the second call reused the stored files instead of making new
    // ones.
    EXPECT_EQ(FingerprintOfPemFile(again->certificate, &error), fingerprint);
}

TEST(TlsIdentity, TheOperatorsFilesAreUsedAsGivenAndAMismatchIsRefused) {
    QTemporaryDir folder;
    const QString certificate = folder.filePath("cert.pem");
    const QString key = folder.filePath("key.pem");
    const QString otherKey = folder.filePath("other-key.pem");
    // The operator's certificate uses P-384, unlike the made identity, so it shows the files are
    // taken as given.
    ASSERT_TRUE(OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384",
                         "-nodes", "-subj", "/CN=rooms.example", "-days", "30", "-keyout", key,
                         "-out", certificate}));
    // This P-256 key belongs to no certificate and is used for the mismatch case.
    ASSERT_TRUE(OpenSsl(
        {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", otherKey}));
    QString error;
    const auto given = ResolveTlsIdentity(folder.path(), certificate, key, &error);
    ASSERT_TRUE(given) << error.toStdString();
    EXPECT_EQ(given->certificate, certificate);
    EXPECT_EQ(FingerprintOfPemFile(certificate, &error), OpenSslFingerprint(certificate));
    // Given files create no tls folder in the data path.
    EXPECT_FALSE(QFile::exists(folder.filePath("tls")));

    struct Case {
        const char* what;
        std::optional<QString> certificate, key;
    };
    for (const Case& bad : {Case{"key of another certificate", certificate, otherKey},
                            Case{"key file as certificate", key, key},
                            Case{"missing file", folder.filePath("none.pem"), key},
                            Case{"certificate without key", certificate, std::nullopt}}) {
        // The error is cleared so that a nonempty error afterwards comes from this case alone.
        error.clear();
        EXPECT_FALSE(ResolveTlsIdentity(folder.path(), bad.certificate, bad.key, &error))
            << bad.what;
        EXPECT_FALSE(error.isEmpty()) << bad.what;
    }
}

TEST(TlsIdentity, AFingerprintIsReadAsUsersTypeIt) {
    const QString hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    const QString canonical = "SHA256:" + hex;
    QString withColons = hex.toUpper();
    // Colons are inserted from the end backwards, so positions not yet visited do not shift. For
    // example, "AABBCC" becomes "AABB:CC" and then "AA:BB:CC"; the 64 digits get 31 colons.
    for (int at = withColons.size() - 2; at > 0; at -= 2)
        withColons.insert(at, ':');
    struct Case {
        QString typed;
        QString read;
    };
    // The prefix is case-insensitive, and uppercase digits and colons are accepted. A missing
    // prefix, 62 or 66 digits, a non-hex digit or another algorithm are all read as empty.
    for (const Case& c : {Case{canonical, canonical}, Case{"sha256:" + hex.toUpper(), canonical},
                          Case{"SHA256:" + withColons, canonical}, Case{hex, ""},
                          Case{"SHA256:" + hex.left(62), ""}, Case{"SHA256:" + hex + "00", ""},
                          Case{"SHA256:" + hex.left(63) + "g", ""}, Case{"MD5:" + hex, ""}})
        EXPECT_EQ(ParseFingerprint(c.typed), c.read) << c.typed.toStdString();
}

} // namespace
} // namespace kestrel::server
