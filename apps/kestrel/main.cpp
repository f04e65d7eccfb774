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
#include <cstdio>
#include <cstdlib>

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
    QCommandLineOption tlsPortShift{
        QStringLiteral("tls-port-shift"),
        QCoreApplication::translate(
            "kestrel::CommandLine",
            "加密端口与普通端口之差，用于每个服务器（默认为登录窗口为该服务器记住的值，否则为 "
            "10000）。"),
        QStringLiteral("N")};
    QCommandLineOption server{
        QStringLiteral("server"),
        QCoreApplication::translate("kestrel::CommandLine", "登录窗口中显示的服务器地址。"),
        QStringLiteral("HOST")};

    // Qt's own help option would add --help-all, which lists Qt's options.
    void AddTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription(QCoreApplication::translate(
            "kestrel::CommandLine", "视频会话的桌面客户端：登录，选择房间，进入房间。"));
        parser.addOptions({help, version, home, portOffset, tlsPortShift, server});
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

// Reports a mistake on the command line the way command-line programs do: on stderr, with a
// pointer to --help, exit status 2.
[[noreturn]] void RefuseCommandLine(const QString& error) {
    const QString text =
        QStringLiteral("kestrel: %1\n%2\n")
            .arg(error, QCoreApplication::translate("kestrel::CommandLine",
                                                    "可用的选项见 kestrel --help。"));
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::exit(2);
}

// What the command line says about the ports.
struct Ports {
    int offset = 0;
    std::optional<int> tlsShift; // when given
};

// Everything the command line alone decides happens before the window system is opened, so
// that --help, --version and mistakes are answered on a terminal without a display. Returns the
// ports when the program goes on.
Ports AnswerOnTerminal(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser early;
    const CommandLine untranslated;
    untranslated.AddTo(early);
    const bool parsed = early.parse(arguments);
    const kestrel::PortOffset offset =
        kestrel::ResolvePortOffset(Value(early, untranslated.portOffset));
    const std::optional<std::string> shiftText = Value(early, untranslated.tlsPortShift);
    const kestrel::PortOffset shift = kestrel::ResolveTlsPortShift(shiftText, offset.value);
    const bool answers = early.isSet(untranslated.help) || early.isSet(untranslated.version);
    if (parsed && offset.ok() && shift.ok() && !answers)
        return {offset.value, shiftText ? std::optional<int>(shift.value) : std::nullopt};

    QCoreApplication terminal(argc, argv);
    const kestrel::UiTranslation translation(
        UsesEnglish(kestrel::ResolveDataRoot(Value(early, untranslated.home))));
    // Parsed again for Qt's error text and the help in the interface's language.
    QCommandLineParser parser;
    const CommandLine commandLine;
    commandLine.AddTo(parser);
    if (!parser.parse(terminal.arguments()))
        RefuseCommandLine(parser.errorText());
    if (parser.isSet(commandLine.help))
        parser.showHelp();
    if (parser.isSet(commandLine.version))
        parser.showVersion();
    RefuseCommandLine(QString::fromStdString(offset.ok() ? shift.error : offset.error));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("kestrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));
    const Ports ports = AnswerOnTerminal(argc, argv);

    QApplication app(argc, argv);
    kestrel::SetProgramIdentity();
    // Between the login window and the room list no window is open; the client ends itself.
    QApplication::setQuitOnLastWindowClosed(false);

    // Checked on the terminal already; only the values are read here.
    QCommandLineParser parser;
    const CommandLine commandLine;
    commandLine.AddTo(parser);
    parser.parse(QApplication::arguments());
    const std::filesystem::path root = kestrel::ResolveDataRoot(Value(parser, commandLine.home));
    const kestrel::UiTranslation translation(UsesEnglish(root));

    const kestrel::SeedResult seeded = kestrel::SeedDataRoot(root, kestrel::InstalledDefaultsDir());
    if (!seeded.ok())
        kestrel::ShowMessage(nullptr, kestrel::MessageKind::Warning,
                             kestrel::ShownErrorText(seeded.error));

    kestrel::WidgetPrompts prompts;
    kestrel::SystemClock clock;
    kestrel::ClientOptions options;
    options.dataRoot = root;
    options.portOffset = ports.offset;
    options.tlsPortShift = ports.tlsShift;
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
