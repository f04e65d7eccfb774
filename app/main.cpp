// The desktop client. For now it prepares the data folder and shows the main window; the
// session start (login, room choice) comes in front of it.
#include "chat/main_window.h"
#include "chat/skins.h"
#include "platform/data_root.h"
#include "platform/paths.h"
#include "resources/art.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

// A failure to seed the data folder only raises a warning box, and the window still opens on
// whatever the folder holds.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrel 视频会话"));
    QApplication::setWindowIcon(kestrel::art::AppIcon());

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Data folder (default: $KESTREL_HOME, else "
                                                 "the XDG data folder)."),
                                  QStringLiteral("DIR"));
    parser.addOption(home);
    // process() handles --help by printing the usage text and exiting, and it exits on an unknown
    // option, so nothing below runs in either case.
    parser.process(app);

    // An absent --home stays nullopt, so ResolveDataRoot chooses its own default instead of
    // receiving an empty path.
    std::optional<std::string> homeValue;
    if (parser.isSet(home))
        homeValue = parser.value(home).toStdString();
    const std::filesystem::path root = kestrel::ResolveDataRoot(homeValue);
    const kestrel::SeedResult seeded = kestrel::SeedDataRoot(root, kestrel::InstalledDefaultsDir());
    if (!seeded.ok())
        QMessageBox::warning(nullptr, QApplication::applicationDisplayName(),
                             QString::fromStdString(seeded.error));

    kestrel::ConfigFile ini;
    // The layout settings come from the INI file at InfIniPath under the same root that the window
    // is given.
    ini.Open(kestrel::InfIniPath(root).string());
    kestrel::MainWindow window(root);
    // {} passes an empty second argument, where the screenshot tool passes a room caption.
    window.ApplyLayout(kestrel::ReadWindowSettings(ini), {});
    window.show();
    return app.exec();
}
