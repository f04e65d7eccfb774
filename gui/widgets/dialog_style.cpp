#include "gui/widgets/dialog_style.h"

#include "resources/art.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace kestrel {

namespace {

constexpr int kBannerHeight = 40;
constexpr int kIconSize = 24;
constexpr int kMargin = 12;
const char* const kBannerName = "dialogBanner";

// The colours of the login window and the default skin.
const QColor kBannerLeft(0x2a, 0x6f, 0xdb);
const QColor kBannerRight(0x58, 0xb7, 0xff);
const QColor kBackground(0xee, 0xf5, 0xfe);
const QColor kButton(0xdc, 0xeb, 0xfd);
const QColor kInk(0x1c, 0x35, 0x53);

QFont BannerFont(QFont font) {
    font.setBold(true);
    return font;
}

QPalette DialogPalette(QPalette palette) {
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, kBackground);
        palette.setColor(group, QPalette::WindowText, kInk);
        palette.setColor(group, QPalette::Button, kButton);
        palette.setColor(group, QPalette::ButtonText, kInk);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, kInk);
        palette.setColor(group, QPalette::Highlight, kBannerLeft);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

// Spans the top of its dialog and shows the dialog's title; follows the dialog's size and title.
class Banner : public QWidget {
public:
    explicit Banner(QDialog& dialog) : QWidget(&dialog), dialog_(dialog) {
        setObjectName(QLatin1String(kBannerName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        dialog.installEventFilter(this);
        Follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ &&
            (event->type() == QEvent::Resize || event->type() == QEvent::WindowTitleChange))
            Follow();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient band(rect().topLeft(), rect().topRight());
        band.setColorAt(0, kBannerLeft);
        band.setColorAt(1, kBannerRight);
        painter.fillRect(rect(), band);
        painter.fillRect(QRect(0, height() - 2, width(), 2), QColor(255, 255, 255, 130));
        const int iconTop = (height() - kIconSize) / 2;
        art::AppIcon().paint(&painter, kMargin, iconTop, kIconSize, kIconSize);
        painter.setFont(BannerFont(font()));
        painter.setPen(Qt::white);
        const QRect text(2 * kMargin + kIconSize, 0, width() - 3 * kMargin - kIconSize, height());
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(dialog_.windowTitle(), Qt::ElideRight, text.width()));
    }

private:
    void Follow() {
        setGeometry(0, 0, dialog_.width(), kBannerHeight);
        raise();
        update();
    }

    QDialog& dialog_;
};

} // namespace

QString ProgramName() {
    return QCoreApplication::translate("kestrel::CommandLine", "Kestrel 视频会话");
}

void SetProgramIdentity() {
    QApplication::setApplicationName(QStringLiteral("kestrel"));
    QApplication::setWindowIcon(art::AppIcon());
}

void StyleDialog(QDialog& dialog) {
    if (DialogBanner(dialog))
        return;
    dialog.setPalette(DialogPalette(dialog.palette()));
    dialog.setAutoFillBackground(true);
    // The layout sits below the banner: it works inside the dialog's contents margins.
    const QMargins margins = dialog.contentsMargins();
    dialog.setContentsMargins(margins.left(), margins.top() + kBannerHeight, margins.right(),
                              margins.bottom());
    new Banner(dialog);
}

int BannerMinimumWidth(const QDialog& dialog) {
    return QFontMetrics(BannerFont(dialog.font())).horizontalAdvance(dialog.windowTitle()) +
           3 * kMargin + kIconSize;
}

QWidget* DialogBanner(const QDialog& dialog) {
    return dialog.findChild<QWidget*>(QLatin1String(kBannerName), Qt::FindDirectChildrenOnly);
}

} // namespace kestrel
