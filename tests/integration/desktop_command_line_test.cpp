// The desktop client's command-line mistakes are answered on the terminal, before any window
// system is needed: a machine without a display gets the reason and exit status 2, not Qt's
// abort while it looks for a screen.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

struct Finished {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// The client as started from a terminal without a display: no X or Wayland display, and the
// platform either unset or xcb.
Finished RunWithoutDisplay(const QStringList& arguments, const QString& platform) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KESTREL_HOME", "KESTREL_PORT_OFFSET"})
        environment.remove(QString::fromLatin1(name));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTREL_DESKTOP_BINARY), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), process.exitStatus(),
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(DesktopCommandLineTest, MistakesAreReportedWithoutADisplay) {
    QTemporaryDir parent;
    const QString home = parent.filePath(QStringLiteral("home"));
    const struct {
        QStringList arguments;
        const char* named; // what the error names
    } cases[] = {
        {{QStringLiteral("--bogus")}, "bogus"},
        {{QStringLiteral("--home"), home, QStringLiteral("-x")}, "x"},
        {{QStringLiteral("--port-offset"), QStringLiteral("abc")}, "port-offset"},
        {{QStringLiteral("--port-offset"), QStringLiteral("65000")}, "port-offset"},
        {{QStringLiteral("--server")}, "server"},
        {{QStringLiteral("--tls-port-shift"), QStringLiteral("0")}, "tls-port-shift"},
        {{QStringLiteral("--tls-port-shift"), QStringLiteral("1e4")}, "tls-port-shift"},
        // 60000 + 1309 + 10000 would pass the last port.
        {{QStringLiteral("--port-offset"), QStringLiteral("60000"),
          QStringLiteral("--tls-port-shift"), QStringLiteral("10000")},
         "tls-port-shift"},
    };
    for (const QString& platform : {QString(), QStringLiteral("xcb")}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(
                (c.arguments.join(u' ') + QStringLiteral(" platform ") + platform).toStdString());
            const Finished run = RunWithoutDisplay(c.arguments, platform);
            EXPECT_EQ(run.status, QProcess::NormalExit) << run.err.toStdString();
            EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.named))) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("--help"))) << run.err.toStdString();
            EXPECT_FALSE(run.err.contains(QStringLiteral("platform plugin")))
                << run.err.toStdString();
            EXPECT_EQ(run.out, QString());
        }
    }
    EXPECT_FALSE(QDir(home).exists()) << "a refused start creates no data folder";
}

// The reason reads in the interface's language: Qt's own words too.
TEST(DesktopCommandLineTest, MistakesAreReportedInTheInterfacesLanguage) {
    QTemporaryDir home;
    const auto refusal = [&home] {
        return RunWithoutDisplay({QStringLiteral("--home"), home.path(), QStringLiteral("--bogus")},
                                 QString())
            .err;
    };
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    EXPECT_TRUE(refusal().contains(han)) << "Chinese by default";

    QFile ini(home.filePath(QStringLiteral("inf.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[mywindow]\nlanguage=en\n");
    ini.close();
    const QString english = refusal();
    EXPECT_TRUE(english.contains(QStringLiteral("bogus"))) << english.toStdString();
    EXPECT_FALSE(english.contains(han)) << english.toStdString();
}

} // namespace
} // namespace kestrel
