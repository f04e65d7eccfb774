// The desktop client: prepares the data folder, then logs in, lets the user choose a room and
// runs the room in the main window until it closes. Each start is its own session.
#include "engine/media/real_devices.h"
#include "gui/core/desktop_client.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/widget_prompts.h"
#include "platform/data_root.h"
#include "platform/engine_clock.h"
#include "platform/password_vault.h"
#include "platform/paths.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kestrel::SetProgramIdentity();
    // The client speaks Chinese whatever the system's language, so Qt's own buttons and dialogs
    // (OK, Yes/No, the colour dialog) do too; without the translation they stay English.
    QTranslator qtTranslation;
    if (qtTranslation.load(QStringLiteral("qtbase_zh_CN"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslation);
    // Between the login window and the room list no window is open; the client ends itself.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Data folder (default: $KESTREL_HOME, else "
                                                 "the XDG data folder)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption portOffset(
        QStringLiteral("port-offset"),
        QStringLiteral("Added to every server port (default: $KESTREL_PORT_OFFSET, else 0)."),
        QStringLiteral("N"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Server address shown in the login window."),
                                    QStringLiteral("HOST"));
    parser.addOption(home);
    parser.addOption(portOffset);
    parser.addOption(server);
    parser.process(app);

    const auto optional = [&parser](const QCommandLineOption& option) {
        return parser.isSet(option) ? std::optional<std::string>(parser.value(option).toStdString())
                                    : std::nullopt;
    };
    const kestrel::PortOffset offset = kestrel::ResolvePortOffset(optional(portOffset));
    if (!offset.ok()) {
        kestrel::ShowMessage(nullptr, kestrel::MessageKind::Warning,
                             QString::fromStdString(offset.error));
        return 2;
    }
    const std::filesystem::path root = kestrel::ResolveDataRoot(optional(home));
    const kestrel::SeedResult seeded = kestrel::SeedDataRoot(root, kestrel::InstalledDefaultsDir());
    if (!seeded.ok())
        kestrel::ShowMessage(nullptr, kestrel::MessageKind::Warning,
                             QString::fromStdString(seeded.error));

    kestrel::WidgetPrompts prompts;
    kestrel::SystemClock clock;
    kestrel::ClientOptions options;
    options.dataRoot = root;
    options.portOffset = offset.value;
    options.server = parser.value(server);
    options.passwordKey = kestrel::PasswordVault::DefaultKeyFile();
    options.mediaDevices = [root](const kestrel::MediaSettings& settings) {
        return kestrel::RealMediaDevices(settings, root);
    };
    options.deviceLists = kestrel::MachineDeviceLists;
    kestrel::DesktopClient client(std::move(options), prompts, clock);
    QObject::connect(&client, &kestrel::DesktopClient::finished, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    client.Start();
    return app.exec();
}
