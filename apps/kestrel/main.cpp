// The desktop client: prepares the data folder, then logs in, lets the user choose a room and
// runs the room in the main window until it closes. Each start is its own session.
#include "engine/media/real_devices.h"
#include "gui/core/desktop_client.h"
#include "gui/core/ui_language.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/engine_text.h"
#include "gui/widgets/widget_prompts.h"
#include "platform/data_root.h"
#include "platform/engine_clock.h"
#include "platform/password_vault.h"
#include "platform/paths.h"
#include "protocol/core/config_file.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {

// The command line; descriptions in the interface's language, so built after it is chosen.
struct CommandLine {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QCoreApplication::translate("kestrel::CommandLine", "显示此帮助。")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QCoreApplication::translate("kestrel::CommandLine", "显示版本。")};
    QCommandLineOption home{
        QStringLiteral("home"),
        QCoreApplication::translate("kestrel::CommandLine",
                                    "数据文件夹（默认为 $KESTREL_HOME，否则为用户的数据文件夹）。"),
        QStringLiteral("DIR")};
    QCommandLineOption portOffset{
        QStringLiteral("port-offset"),
        QCoreApplication::translate(
            "kestrel::CommandLine",
            "加到每个服务器端口上的数（默认为 $KESTREL_PORT_OFFSET，否则为 0）。"),
        QStringLiteral("N")};
    QCommandLineOption server{
        QStringLiteral("server"),
        QCoreApplication::translate("kestrel::CommandLine", "登录窗口中显示的服务器地址。"),
        QStringLiteral("HOST")};

    // Qt's own help option would add --help-all, which lists Qt's options.
    void AddTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription(QCoreApplication::translate(
            "kestrel::CommandLine", "视频会话的桌面客户端：登录，选择房间，进入房间。"));
        parser.addOptions({help, version, home, portOffset, server});
    }
};

std::optional<std::string> Value(const QCommandLineParser& parser,
                                 const QCommandLineOption& option) {
    return parser.isSet(option) ? std::optional<std::string>(parser.value(option).toStdString())
                                : std::nullopt;
}

// The language inf.ini asks for; read before the data folder is seeded, so that --help works
// without creating it.
bool UsesEnglish(const std::filesystem::path& root) {
    kestrel::ConfigFile ini;
    ini.Open(kestrel::InfIniPath(root).string());
    return kestrel::UsesEnglish(kestrel::ReadUiLanguage(ini), QLocale::system());
}

// The data folder --home names; only it matters before the language is known, errors are
// reported later.
std::filesystem::path DataRootFrom(const QStringList& arguments) {
    QCommandLineParser early;
    const CommandLine untranslated;
    untranslated.AddTo(early);
    early.parse(arguments);
    return kestrel::ResolveDataRoot(Value(early, untranslated.home));
}

// Reads the command line with its texts in the interface's language; answers --help and
// --version (and errors) and exits then.
void Process(QCommandLineParser& parser, const CommandLine& commandLine,
             const QCoreApplication& app) {
    commandLine.AddTo(parser);
    parser.process(app);
    if (parser.isSet(commandLine.help))
        parser.showHelp();
    if (parser.isSet(commandLine.version))
        parser.showVersion();
}

// --help and --version answer before the window system is opened, so that they work on a
// terminal without a display. Returns only when neither was asked for.
void AnswerOnTerminal(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser early;
    const CommandLine untranslated;
    untranslated.AddTo(early);
    if (!early.parse(arguments) ||
        !(early.isSet(untranslated.help) || early.isSet(untranslated.version)))
        return;
    QCoreApplication terminal(argc, argv);
    const kestrel::UiTranslation translation(
        UsesEnglish(kestrel::ResolveDataRoot(Value(early, untranslated.home))));
    QCommandLineParser parser;
    const CommandLine commandLine;
    Process(parser, commandLine, terminal);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("kestrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));
    AnswerOnTerminal(argc, argv);

    QApplication app(argc, argv);
    kestrel::SetProgramIdentity();
    // Between the login window and the room list no window is open; the client ends itself.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::filesystem::path root = DataRootFrom(QApplication::arguments());
    const kestrel::UiTranslation translation(UsesEnglish(root));

    QCommandLineParser parser;
    const CommandLine commandLine;
    Process(parser, commandLine, app);

    const kestrel::PortOffset offset =
        kestrel::ResolvePortOffset(Value(parser, commandLine.portOffset));
    if (!offset.ok()) {
        kestrel::ShowMessage(nullptr, kestrel::MessageKind::Warning,
                             QString::fromStdString(offset.error));
        return 2;
    }
    const kestrel::SeedResult seeded = kestrel::SeedDataRoot(root, kestrel::InstalledDefaultsDir());
    if (!seeded.ok())
        kestrel::ShowMessage(nullptr, kestrel::MessageKind::Warning,
                             kestrel::ShownErrorText(seeded.error));

    kestrel::WidgetPrompts prompts;
    kestrel::SystemClock clock;
    kestrel::ClientOptions options;
    options.dataRoot = root;
    options.portOffset = offset.value;
    options.server = parser.value(commandLine.server);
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
