// Saves pictures of the main window, the About box and the personal settings for review:
// kestrel_screenshots OUTDIR. The room, users and chat shown are sample content.
#include "chat/about_dialog.h"
#include "chat/chat_view.h"
#include "chat/main_window.h"
#include "chat/personal_settings_dialog.h"
#include "chat/picture_button.h"
#include "platform/data_root.h"
#include "resources/art.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Writes sample rows straight into the window's own widgets (roster, target and action lists, chat
// view, input box) without any session. Each user pairs a display name with the picture index that
// is handed to RosterIcon.
void FillSample(kestrel::MainWindow& window) {
    const struct {
        const char* name;
        int image;
    } users[] = {{"小燕(主持)", 1}, {"阿明", 0},    {"王老师(管理)", 7}, {"丽丽", 9},
                 {"大刘", 5},       {"Tom", 8},     {"小雨", 15},        {"陈工", 3},
                 {"阿杰", 12},      {"语音中", 16}, {"白板中", 17}};
    for (const auto& user : users)
        window.roster()->addItem(new QListWidgetItem(kestrel::art::RosterIcon(user.image),
                                                     QString::fromUtf8(user.name)));
    window.targetList()->addItem(QStringLiteral("所有人"));
    window.actionList()->addItem(QStringLiteral("无"));
    kestrel::ChatView* chat = window.chatView();
    const QColor blue(0, 0, 255), black(0, 0, 0), red(255, 0, 0), light(0, 136, 255);
    // Each chat line is built from several Append calls, each piece in its own colour. The
    // trailing \r\n sits on the last piece of a line.
    chat->Append(QStringLiteral("阿明"), blue);
    chat->Append(QStringLiteral("进入房间\r\n"), red);
    chat->Append(QStringLiteral("小燕(主持)"), blue);
    chat->Append(QStringLiteral("与"), black);
    chat->Append(QStringLiteral("所有人"), blue);
    chat->Append(QStringLiteral("说："), black);
    chat->Append(QStringLiteral("大家好，今晚八点开始讨论。\r\n"), light);
    chat->Append(QStringLiteral("阿明"), blue);
    chat->Append(QStringLiteral("对"), black);
    chat->Append(QStringLiteral("小燕(主持)"), blue);
    chat->Append(QStringLiteral("微微一笑："), black);
    // The piece carries HTML tags as plain sample text, so the picture shows how ChatView renders
    // such input.
    chat->Append(QStringLiteral("收到 <b>not bold</b>\r\n"), QColor(200, 80, 0));
    window.chatInput()->setPlainText(QStringLiteral("你好，"));
}

// Prints one "saved" or "FAILED" line per picture on stdout and returns the result so main can
// fold it into the exit code.
bool Save(const QPixmap& picture, const QString& path) {
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The tool exits with 2 on wrong usage, with 1 when seeding fails, and with 1 later if any
    // picture failed to save.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel_screenshots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // QTemporaryDir deletes the folder when it goes out of scope, so the seeded data exists only
    // for this run and the user's own data folder is never used.
    QTemporaryDir home;
    const std::filesystem::path root = home.path().toStdString();
    const kestrel::SeedResult seeded = kestrel::SeedDataRoot(root, kestrel::InstalledDefaultsDir());
    if (!seeded.ok()) {
        std::fprintf(stderr, "%s\n", seeded.error.c_str());
        return 1;
    }

    kestrel::MainWindow window(root);
    FillSample(window);
    window.SetOwnDisplayName(QStringLiteral("阿明"));
    window.ApplyLayout({0, "01"}, QStringLiteral("1号房间 · 技术交流"));
    window.show();
    bool ok = true;
    // Each skin code is applied in turn and grabbed into main_window_<code>.png. ok &= keeps any
    // earlier failure.
    for (const char* code : {"01", "02", "03"}) {
        window.ApplySkin(true, code);
        ok &= Save(window.grab(), out + QStringLiteral("/main_window_%1.png").arg(code));
    }
    window.ApplySkin(false);

    // Each dialog is parented to the window, shown only long enough to grab it, then hidden again.
    kestrel::AboutDialog about(&window);
    about.show();
    ok &= Save(about.grab(), out + QStringLiteral("/about.png"));
    about.hide();

    // The settings dialog reads the INI of the temporary seeded root under code "01", the same
    // code the layout above uses.
    kestrel::PersonalSettingsDialog settings(kestrel::InfIniPath(root), "01", &window);
    settings.show();
    ok &= Save(settings.grab(), out + QStringLiteral("/personal_settings.png"));
    settings.hide();

    // The whole screen, once the window system has drawn the window with its rounded outline.
    QTimer::singleShot(300, &app, [&] {
        // grabWindow(0) captures the whole screen the window is on. The accumulated ok becomes the
        // status that app.exit hands back through exec().
        ok &= Save(window.screen()->grabWindow(0), out + QStringLiteral("/screen.png"));
        app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
