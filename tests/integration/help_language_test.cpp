// Each program's --help speaks one language: the desktop client's that of its interface
// (Chinese unless English is chosen), the console client's and the server's English.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Sets LC_ALL and LANG together so that the given locale alone decides the system language. The
// offscreen platform lets the desktop program start without a display. A timeout or a nonzero exit
// is only an EXPECT, so the test goes on and gets whatever standard output there was. Standard
// error is not read.
QString Help(const QString& program, const QStringList& arguments, const QString& locale) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("LANG"), locale);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool HasChinese(const QString& text) {
    // One Han character anywhere in the text is enough.
    return text.contains(QRegularExpression(QStringLiteral("\\p{Han}")));
}

// Latin words left after taking out the program's path, options, placeholders and variables.
QStringList LatinWords(QString text, const QString& program) {
    // The program's path goes first because it can hold Latin letters; then the pattern strips
    // lowercase options such as "--port-offset" or "-h", placeholders such as "<DIR>" and
    // variables such as "$HOME". For example, "用法: /x/kestrel --help <DIR>" with program
    // "/x/kestrel" leaves no words, so the list comes back empty.
    text.remove(program);
    static const QRegularExpression names(QStringLiteral("--?[a-z][a-z-]*|<[A-Z]+>|\\$[A-Z_]+"));
    text.remove(names);
    QStringList words;
    for (const QRegularExpressionMatch& match :
         QRegularExpression(QStringLiteral("[A-Za-z]+")).globalMatch(text))
        words << match.captured();
    return words;
}

class HelpLanguageTest : public ::testing::Test {
protected:
    // The file goes into the test's own home folder, section [mywindow], key language. An ASSERT
    // failing here returns from this helper only, not from the test.
    void WriteLanguage(const char* value) {
        QFile ini(home_.filePath(QStringLiteral("inf.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[mywindow]\nlanguage=") + value + "\n");
    }
    QString DesktopHelp(const QString& locale) {
        // "--home" points the desktop client at home_, so it reads inf.ini from there rather than
        // from the user's real home.
        return Help(QStringLiteral(KESTREL_DESKTOP_BINARY),
                    {QStringLiteral("--home"), home_.path(), QStringLiteral("--help")}, locale);
    }
    // Each test gets a new empty folder, so until WriteLanguage runs, no language has been chosen.
    QTemporaryDir home_;
};

TEST_F(HelpLanguageTest, DesktopHelpIsChineseByDefault) {
    // C.UTF-8 is neither an English nor a Chinese system, so both locales show the default.
    for (const QString& locale : {QStringLiteral("C.UTF-8"), QStringLiteral("zh_CN.UTF-8")}) {
        const QString help = DesktopHelp(locale);
        EXPECT_TRUE(help.contains(QStringLiteral("--port-offset"))) << help.toStdString();
        EXPECT_TRUE(HasChinese(help));
        EXPECT_EQ(LatinWords(help, QStringLiteral(KESTREL_DESKTOP_BINARY)), QStringList())
            << help.toStdString();
    }
    // Chosen Chinese wins over an English system.
    WriteLanguage("zh");
    // home_ now says zh, and the English locale must not override it.
    EXPECT_EQ(LatinWords(DesktopHelp(QStringLiteral("en_US.UTF-8")),
                         QStringLiteral(KESTREL_DESKTOP_BINARY)),
              QStringList());
}

TEST_F(HelpLanguageTest, DesktopHelpIsEnglishWhenChosenOrOnAnEnglishSystem) {
    // This must run before WriteLanguage, while no choice is stored, so that only the system
    // locale is in play.
    const QString automatic = DesktopHelp(QStringLiteral("en_US.UTF-8"));
    WriteLanguage("en");
    const QString chosen = DesktopHelp(QStringLiteral("zh_CN.UTF-8"));
    for (const QString& help : {automatic, chosen}) {
        EXPECT_TRUE(help.contains(QStringLiteral("Displays this help."))) << help.toStdString();
        EXPECT_TRUE(help.contains(QStringLiteral("Options:")));
        EXPECT_FALSE(HasChinese(help)) << help.toStdString();
    }
}

TEST_F(HelpLanguageTest, ConsoleAndServerHelpAreEnglish) {
    // A Chinese locale shows that these two programs ignore the system language.
    for (const char* program : {KESTREL_CLI_BINARY, KESTREL_SERVER_BINARY}) {
        const QString help = Help(QString::fromUtf8(program), {QStringLiteral("--help")},
                                  QStringLiteral("zh_CN.UTF-8"));
        EXPECT_TRUE(help.contains(QStringLiteral("--help"))) << program;
        EXPECT_FALSE(HasChinese(help)) << help.toStdString();
    }
}

} // namespace
} // namespace kestrel
