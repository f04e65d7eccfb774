/*
 * Implements the fixed-size login dialog. The dialog shows the fields that LoginFlow supplies and
 * hands back what the user typed. ServerLinks tracks each server's encryption choice and TLS port
 * shift. A click on OK or Register first has ServerLinks accept the chosen link and only then
 * calls the flow. The flow's signals drive the OK button, the countdown label and the dialog's
 * acceptance. An event filter on the text fields and the dialog's own key handler both send Enter
 * to OK.
 */
#include "gui/core/login_dialog.h"

#include "gui/widgets/help_page.h"
#include "gui/widgets/picture_button.h"
#include "net/gbk_qt.h"
#include "resources/art.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>

namespace kestrel {

namespace {

constexpr QSize kDialogSize{380, 312};
constexpr int kLabelX = 40;
constexpr int kFieldX = 110;
constexpr int kFieldWidth = 220;
constexpr int kFieldHeight = 26;
constexpr int kFirstRowY = 100;
constexpr int kRowStep = 34;
constexpr QSize kButtonSize{80, 29};
constexpr int kCheckBoxHeight = 20;
constexpr int kShiftWidth = 84;

} // namespace

// The picture buttons, check boxes and fields are all children of the dialog and are placed by
// absolute geometry, not by a layout.
LoginDialog::LoginDialog(LoginFlow& flow, ServerLinks& links, std::filesystem::path dataRoot,
                         const QString& server, QWidget* parent)
    : QDialog(parent), flow_(flow), links_(links), dataRoot_(std::move(dataRoot)),
      background_(art::Picture(QStringLiteral("login_background"))), name_(new QComboBox(this)),
      password_(new QLineEdit(this)), server_(new QComboBox(this)),
      remember_(new PictureCheckBox(tr("记住密码"), tr("记住用户密码"), this)),
      encrypted_(new PictureCheckBox(
          tr("加密连接"), tr("经 TLS 连接这个服务器：密码、文字、语音和图像都加密传送"), this)),
      portShift_(new QSpinBox(this)),
      ok_(new PictureButton(QStringLiteral("login_ok"), tr("登录"), this)),
      register_(new PictureButton(QStringLiteral("login_register"), tr("新用户注册"), this)),
      cancel_(new PictureButton(QStringLiteral("login_cancel"), tr("取消"), this)),
      help_(new PictureButton(QStringLiteral("login_help"), tr("帮助"), this)),
      status_(new QLabel(this)) {
    setWindowTitle(tr("登录"));
    setFixedSize(kDialogSize);

    name_->setEditable(true);
    password_->setEchoMode(QLineEdit::Password);
    server_->setEditable(true);
    server_->lineEdit()->setMaxLength(kServerMaxLength);

    // The three rows sit at y = 100, 134 and 168, with labels 70 pixels wide at x = 40 and fields
    // at x = 110.
    int y = kFirstRowY;
    for (auto [caption, field] :
         {std::pair{QT_TR_NOOP("名称"), static_cast<QWidget*>(name_)},
          std::pair{QT_TR_NOOP("密码"), static_cast<QWidget*>(password_)},
          std::pair{QT_TR_NOOP("服务器"), static_cast<QWidget*>(server_)}}) {
        auto* label = new QLabel(tr(caption), this);
        label->setGeometry(kLabelX, y, kFieldX - kLabelX, kFieldHeight);
        field->setGeometry(kFieldX, y, kFieldWidth, kFieldHeight);
        y += kRowStep;
    }
    // The check box is centred in a 26-pixel row: y is 202 + 3 = 205, and its width is 220 - 84 =
    // 136.
    encrypted_->setGeometry(kFieldX, y + (kFieldHeight - kCheckBoxHeight) / 2,
                            kFieldWidth - kShiftWidth, kCheckBoxHeight);
    // The port shift box takes the last 84 pixels of the field column, starting at x = 246.
    portShift_->setGeometry(kFieldX + kFieldWidth - kShiftWidth, y, kShiftWidth, kFieldHeight);
    // The shift cannot go below 1 or above what ServerLinks reports as its largest value.
    portShift_->setRange(1, links_.LargestPortShift());
    portShift_->setPrefix(QStringLiteral("+"));
    portShift_->setToolTip(tr("加密端口与普通端口之差（默认为 10000）"));
    y += kRowStep;
    remember_->setGeometry(kFieldX, y, kFieldWidth / 2, kCheckBoxHeight);
    // The status label fills the right half of the remember row and is where ShowWait writes the
    // countdown.
    status_->setGeometry(kFieldX + kFieldWidth / 2, y, kFieldWidth / 2, kCheckBoxHeight);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    y += 30;
    // Four 80-pixel buttons within a 16-pixel margin leave (380 - 32 - 320) / 5 = 5 pixels per
    // gap, so the buttons start at x = 21, 106, 191 and 276.
    const int gap = (kDialogSize.width() - 32 - 4 * kButtonSize.width()) / 5;
    int x = 16 + gap;
    for (PictureButton* button : {ok_, register_, cancel_, help_}) {
        button->setGeometry(QRect(QPoint(x, y), kButtonSize));
        x += kButtonSize.width() + gap;
    }

    const LoginFlow::Opening opening = flow_.Open();
    // Empty remembered entries are skipped, so no blank item appears in either list.
    for (const std::string& entry : opening.lists.names)
        if (!entry.empty())
            name_->addItem(FromGbk(entry));
    for (const std::string& entry : opening.lists.servers)
        if (!entry.empty())
            server_->addItem(FromGbk(entry));
    // This connection is made before Show, so remembered fields that change the server text
    // already refresh the link settings.
    connect(server_, &QComboBox::currentTextChanged, this, &LoginDialog::ShowLink);
    // Unchecking encryption greys out the port shift, and checking it enables the shift again.
    connect(encrypted_, &QAbstractButton::toggled, portShift_, &QWidget::setEnabled);
    LoginFlow::Fields fields = opening.fields;
    // A non-empty server from the caller replaces the remembered server.
    if (!server.isEmpty())
        fields.server = ToGbk(server);
    Show(fields);
    // Called explicitly for the case where Show left the server text unchanged and no change
    // signal fired.
    ShowLink(server_->currentText());
    name_->setFocus();

    // An editable combo box keeps Enter to itself: with the name box focused, as it is with a
    // remembered login, the first Enter never reached the dialog. Enter in any field logs in.
    for (QWidget* field : {static_cast<QWidget*>(name_), static_cast<QWidget*>(name_->lineEdit()),
                           static_cast<QWidget*>(password_), static_cast<QWidget*>(server_),
                           static_cast<QWidget*>(server_->lineEdit())})
        field->installEventFilter(this);
    connect(name_, &QComboBox::activated, this,
            [this](int index) { Show(flow_.NameChosen(ToGbk(name_->itemText(index)), Typed())); });
    // The button's initial state is set at the end of the constructor; this connection handles
    // later updates.
    connect(&flow_, &LoginFlow::okEnabledChanged, ok_, &QWidget::setEnabled);
    connect(&flow_, &LoginFlow::secondsLeftChanged, this, &LoginDialog::ShowWait);
    connect(&flow_, &LoginFlow::accepted, this, [this] {
        // ServerLinks is told before the dialog closes, so the link used for this login is
        // recorded first.
        links_.LoginAccepted();
        accept();
    });
    connect(ok_, &QAbstractButton::clicked, this, [this] {
        // The flow's Ok runs only when ServerLinks accepts the server and chosen link.
        if (links_.Use(ToGbk(server_->currentText()), ChosenLink()))
            flow_.Ok(Typed());
    });
    connect(register_, &QAbstractButton::clicked, this, [this] {
        const std::string server = ToGbk(server_->currentText());
        // The short-circuit means the link is only used after the flow agrees to register with
        // this server.
        if (flow_.Register(server) && links_.Use(server, ChosenLink()))
            emit registerRequested();
    });
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(help_, &QAbstractButton::clicked, this, [this] { ShowHelpPage(this, dataRoot_); });
    ok_->setEnabled(flow_.OkEnabled());
}

LoginFlow::Fields LoginDialog::Typed() const {
    // All text fields go to the flow as GBK bytes.
    return {ToGbk(name_->currentText()), ToGbk(password_->text()), ToGbk(server_->currentText()),
            remember_->isChecked()};
}

void LoginDialog::Show(const LoginFlow::Fields& fields) {
    name_->setCurrentText(FromGbk(fields.name));
    password_->setText(FromGbk(fields.password));
    // The server text is set directly on the combo box; no item is added to the list.
    server_->setCurrentText(FromGbk(fields.server));
    remember_->setChecked(fields.remember);
}

void LoginDialog::ShowLink(const QString& server) {
    const ServerLink link = links_.For(ToGbk(server));
    encrypted_->setChecked(link.encrypted);
    // Set explicitly as well, because setChecked fires no toggled signal when the state is already
    // right.
    portShift_->setEnabled(link.encrypted);
    portShift_->setValue(link.portShift);
}

ServerLink LoginDialog::ChosenLink() const {
    ServerLink link;
    link.encrypted = encrypted_->isChecked();
    link.portShift = portShift_->value();
    return link;
}

void LoginDialog::ShowWait() {
    const std::optional<int> seconds = flow_.SecondsLeft();
    // With no countdown running, the label is cleared.
    status_->setText(seconds ? tr("正在登录…%1 秒").arg(*seconds) : QString());
}

void LoginDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The background picture is stretched with smooth scaling to the dialog's fixed size.
    painter.drawPixmap(rect(), background_);
}

} // namespace kestrel

namespace kestrel {

bool LoginDialog::LogInOnEnter(QKeyEvent* event) {
    // Any key other than Return or Enter is left to the normal handling.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Enter is consumed even while OK is disabled, so it never reaches an editable combo box or a
    // default button.
    if (ok_->isEnabled())
        ok_->click();
    return true;
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event) {
    // While the name box's popup list is showing, keys pass through unchanged, so Enter picks an
    // entry instead of logging in.
    if (event->type() == QEvent::KeyPress && !name_->view()->isVisible())
        return LogInOnEnter(static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}

void LoginDialog::keyPressEvent(QKeyEvent* event) {
    // This covers Enter when focus is on a widget without the filter, such as a check box or the
    // port shift.
    if (!LogInOnEnter(event))
        QDialog::keyPressEvent(event);
}

} // namespace kestrel
