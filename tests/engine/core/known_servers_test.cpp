// Trust on first use: what the client remembers per server decides whether a certificate no
// authority vouches for is accepted, asked about, or refused.
#include "engine/core/known_servers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

const QString kFirst = "SHA256:" + QString(64, 'a');
const QString kSecond = "SHA256:" + QString(64, 'b');

TEST(KnownServers, EachServerKeepsTheFingerprintAcceptedForIt) {
    QTemporaryDir folder;
    const QString path = folder.filePath("known_servers");
    KnownServers known(path);
    QString error;
    EXPECT_EQ(known.Check("rooms.example", 0, kFirst).trust, ServerTrust::New);
    ASSERT_TRUE(known.Remember("rooms.example", 0, kFirst, &error)) << error.toStdString();
    ASSERT_TRUE(known.Remember("rooms.example", 10000, kSecond, &error));

    struct Case {
        const char* what;
        QString host;
        int offset;
        QString fingerprint;
        ServerTrust trust;
        QString remembered;
    };
    const Case cases[] = {
        {"the accepted certificate", "rooms.example", 0, kFirst, ServerTrust::Known, kFirst},
        {"host names ignore case", "Rooms.EXAMPLE", 0, kFirst.toUpper(), ServerTrust::Known,
         kFirst},
        {"another certificate", "rooms.example", 0, kSecond, ServerTrust::Changed, kFirst},
        {"the other offset is another server", "rooms.example", 10000, kFirst, ServerTrust::Changed,
         kSecond},
        {"an unknown host", "other.example", 0, kFirst, ServerTrust::New, ""},
        {"an unknown offset", "rooms.example", 5, kFirst, ServerTrust::New, ""},
    };
    // A second object reads what the first wrote: the trust outlives the program.
    const KnownServers reloaded(path);
    for (const Case& c : cases) {
        const KnownServers::Verdict verdict = reloaded.Check(c.host, c.offset, c.fingerprint);
        EXPECT_EQ(verdict.trust, c.trust) << c.what;
        EXPECT_EQ(verdict.remembered, c.remembered) << c.what;
    }

    // Accepting the new certificate replaces the old one and leaves the other server alone.
    ASSERT_TRUE(known.Remember("rooms.example", 0, kSecond, &error));
    EXPECT_EQ(known.Check("rooms.example", 0, kSecond).trust, ServerTrust::Known);
    EXPECT_EQ(known.Check("rooms.example", 0, kFirst).trust, ServerTrust::Changed);
    EXPECT_EQ(known.Check("rooms.example", 10000, kSecond).trust, ServerTrust::Known);
}

TEST(KnownServers, AHostNameWithSpacesOrABrokenLineCannotPassForAnotherServer) {
    QTemporaryDir folder;
    const QString path = folder.filePath("known_servers");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("garbage line\nrooms.example 0\n");
    }
    KnownServers known(path);
    QString error;
    EXPECT_EQ(known.Check("rooms.example", 0, kFirst).trust, ServerTrust::New);
    // "evil 0 <fp>" as a host would otherwise read back as the entry of host "evil".
    ASSERT_TRUE(known.Remember("evil 0 " + kFirst, 0, kSecond, &error));
    EXPECT_EQ(known.Check("evil", 0, kSecond).trust, ServerTrust::New);
    EXPECT_EQ(known.Check("evil 0 " + kFirst, 0, kSecond).trust, ServerTrust::Known);
}

} // namespace
} // namespace kestrel
