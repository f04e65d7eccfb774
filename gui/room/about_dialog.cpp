/*
 * Builds a fixed 420 x 280 frameless About box. Its background is the "about" art picture
 * stretched over the whole box, and plain-text labels and two picture buttons sit on top at fixed
 * pixel places. The help button opens the local help page under the data root, and the close
 * button rejects the dialog.
 */
#include "gui/room/about_dialog.h"

#include "gui/widgets/help_page.h"
#include "gui/widgets/picture_button.h"
#include "resources/art.h"

#include <QLabel>
#include <QPainter>

namespace kestrel {

namespace {

// The program's licence, then those of the libraries it is built on.
const char* const kLicence = QT_TRANSLATE_NOOP(
    "kestrel::AboutDialog",
    "自由软件，依 GNU GPL 第 3 版或更新版本 (GPL-3.0-or-later) 发布。使用 Qt (LGPL-3.0)、FFmpeg "
    "(LGPL-2.1+)、libzip (BSD-3-Clause) 与 libsodium (ISC)，各依其许可。");

// Plain text, so a translated string is never read as markup; the transparent background lets the
// picture behind show through.
QLabel* InfoLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #41618a; background: transparent;"));
    return label;
}

} // namespace

// dataRoot is moved into dataRoot_, which is declared before the labels and buttons, so the later
// initialisers read dataRoot_ and not the moved-from argument.
AboutDialog::AboutDialog(std::filesystem::path dataRoot, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), dataRoot_(std::move(dataRoot)),
      picture_(art::Picture(QStringLiteral("about"))),
      version_(InfoLabel(tr("版本 %1").arg(QStringLiteral(KESTREL_VERSION)), this)),
      licence_(InfoLabel(tr(kLicence), this)),
      helpPage_(InfoLabel(tr("帮助页面：%1").arg(HelpPageText(dataRoot_)), this)),
      help_(new PictureButton(QStringLiteral("login_help"), HelpPageText(dataRoot_), this)),
      close_(new PictureButton(QStringLiteral("button_close"), tr("关闭"), this)) {
    setWindowTitle(tr("关于我们"));
    setFixedSize(420, 280);
    version_->setGeometry(150, 120, 250, 16);
    // The licences run across the whole box, under the picture's own lines, in a smaller size.
    QFont small = licence_->font();
    small.setPixelSize(11);
    licence_->setFont(small);
    licence_->setGeometry(20, 176, 390, 46);
    help_->setGeometry(20, 226, 88, 32);
    helpPage_->setGeometry(116, 222, 290, 40);
    // Selectable, so the page text shown here can be copied with the mouse.
    helpPage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    close_->setGeometry(388, 8, 22, 16);
    connect(help_, &QAbstractButton::clicked, this, [this] { ShowHelpPage(this, dataRoot_); });
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void AboutDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), picture_);
    painter.setPen(QColor(42, 111, 219, 120));
    // Shrunk by one pixel on the right and bottom so the outline's last column and row fall inside
    // the dialog.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kestrel
