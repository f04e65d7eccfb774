/*
 * Builds the fixed-size whiteboard window without a title bar and keeps it in step with the room's
 * Whiteboard. BuildControls places every control from the constants below and registers each
 * button by its Control id in buttons_. Button clicks call into the Whiteboard, and the
 * Whiteboard's signals reload the pictures and re-check the armed tool. The picture buttons'
 * context menu only emits pictureUpdateRequested for others to handle. The window's position is
 * read from the settings file and placed by WhiteboardPlace when the window is built, and written
 * back when it closes; closing or destroying the window also closes the whiteboard.
 */
#include "gui/whiteboard/whiteboard_window.h"

#include "engine/whiteboard/whiteboard.h"
#include "gui/whiteboard/board_text_widget.h"
#include "gui/whiteboard/drawing_widget.h"
#include "gui/widgets/picture_button.h"
#include "platform/files/bmp_picture.h"
#include "protocol/core/config_file.h"
#include "resources/art.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>

namespace kestrel {

namespace {

// Places in the window; the background's trays lie behind the button rows.
constexpr QRect kMenuButtonPlace{5, 4, 34, 34};
// Starts just past the picture rows: the top pictures end at y 5 + 31 = 36 and the left ones at x
// 6 + 31 = 37.
constexpr QRect kSplitterPlace{45, 42, 550, 450};
// Out of the splitter's 450, this leaves 45 for the chat text view at first.
constexpr int kDrawingHeight = 405;
constexpr int kPictureSize = 31;
// A stride of 33 for size 31 leaves a 2-pixel gap; picture 10 sits at x 47 + 9 * 33 = 344 and ends
// at 375, before the tools at 385.
constexpr int kPictureStride = 33;
constexpr QPoint kTopPictures{47, 5};  // pictures 1-10, left to right
constexpr QPoint kLeftPictures{6, 47}; // pictures 11-20, top to bottom
constexpr int kToolSize = 34;
constexpr int kToolStride = 36;
// Columns at x 385, 421, 457 and 493; the last ends at 527, before the minimise button at 540.
constexpr QPoint kTopTools{385, 4};  // text, circle, rectangle, line
// Rows at y 385, 421 and 457; the last ends at 491, inside the 500-high window.
constexpr QPoint kLeftTools{5, 385}; // ask for the right, give it up, send
constexpr QRect kMinimisePlace{540, 8, 26, 19};
constexpr QRect kClosePlace{569, 8, 26, 19};
// Between the main window and the whiteboard beside it.
constexpr int kBesideGap = 8;
constexpr std::string_view kSettingsSection = "mywindow";
constexpr std::string_view kPlaceXKey = "boardx";
constexpr std::string_view kPlaceYKey = "boardy";

// `id` is the Control key into buttons_; `tool` is what ArmTool receives and what ShowArmedTool
// compares with ArmedTool.
struct ToolButton {
    int id;
    int tool;
    const char* picture;
    const char* toolTip;
};

// `picture` is an art name; the tooltips are translated by tr in BuildControls under this context.
constexpr ToolButton kDrawingTools[] = {
    {WhiteboardWindow::kTextTool, board_tool::kText, "button_board_text",
     QT_TRANSLATE_NOOP("kestrel::WhiteboardWindow", " 写字")},
    {WhiteboardWindow::kCircleTool, board_tool::kCircle, "button_board_circle",
     QT_TRANSLATE_NOOP("kestrel::WhiteboardWindow", "画圆")},
    {WhiteboardWindow::kRectangleTool, board_tool::kRectangle, "button_board_rectangle",
     QT_TRANSLATE_NOOP("kestrel::WhiteboardWindow", "画方")},
    {WhiteboardWindow::kLineTool, board_tool::kLine, "button_board_line",
     QT_TRANSLATE_NOOP("kestrel::WhiteboardWindow", "画线")},
};

QPixmap PictureFile(const std::filesystem::path& file) {
    return QPixmap::fromImage(files::ReadBmpPicture(file));
}

// A missing key or text that is not an integer gives nullopt; surrounding spaces are trimmed, so "
// -12 " reads as -12.
std::optional<int> ReadCoordinate(const ConfigFile& ini, std::string_view key) {
    std::string text;
    if (!ini.GetValue(kSettingsSection, key, text))
        return std::nullopt;
    bool ok = false;
    const int value = QString::fromStdString(text).trimmed().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// Each candidate is clamped so the whole window lies in `screen`; when the screen is narrower than
// the window, max keeps its left edge at the screen's left. With a screen 1920 wide at x 0 and
// size 600, x may be at most 1320, so 1500 becomes 1320.
QPoint WhiteboardPlace(const QRect& mainFrame, const QSize& size, std::optional<QPoint> remembered,
                       const QRect& screen) {
    const auto inside = [&](QPoint place) {
        place.setX(std::clamp(place.x(), screen.left(),
                              std::max(screen.left(), screen.right() + 1 - size.width())));
        place.setY(std::clamp(place.y(), screen.top(),
                              std::max(screen.top(), screen.bottom() + 1 - size.height())));
        return place;
    };
    // A remembered place counts if any part of the window there overlaps the screen; it is then
    // pulled fully inside.
    if (remembered && screen.intersects(QRect(*remembered, size)))
        return inside(*remembered);
    // With the main frame's right edge at 999, x is 1008; it fits when 1008 + 600 <= 1920.
    const QPoint right(mainFrame.right() + 1 + kBesideGap, mainFrame.top());
    if (right.x() + size.width() <= screen.right() + 1)
        return inside(right);
    // With the main frame's left at 100, x would be 100 - 8 - 600 = -508, off the screen, so the
    // right edge is used instead.
    const QPoint left(mainFrame.left() - kBesideGap - size.width(), mainFrame.top());
    if (left.x() >= screen.left())
        return inside(left);
    return inside(QPoint(screen.right() + 1 - size.width(), mainFrame.top()));
}

std::optional<QPoint> ReadWhiteboardPlace(const ConfigFile& ini) {
    const std::optional<int> x = ReadCoordinate(ini, kPlaceXKey);
    const std::optional<int> y = ReadCoordinate(ini, kPlaceYKey);
    // Both coordinates must read; one alone gives nothing.
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

void WriteWhiteboardPlace(ConfigFile& ini, QPoint place) {
    ini.SetInt(kSettingsSection, kPlaceXKey, place.x(), false);
    ini.SetInt(kSettingsSection, kPlaceYKey, place.y(), false);
}

WhiteboardWindow::WhiteboardWindow(Whiteboard& board, QWidget* parent,
                                   std::filesystem::path settings)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
      board_(board), settings_(std::move(settings)), drag_(*this) {
    setWindowTitle(tr("白板"));
    setWindowIcon(art::AppIcon());
    setFixedSize(kSize);
    // Must come before ReloadPictureButtons and ShowArmedTool, which look buttons up by id and use
    // them without a null check.
    BuildControls();
    ReloadPictureButtons();
    ShowArmedTool();

    connect(&board_, &Whiteboard::picturesChanged, this, &WhiteboardWindow::ReloadPictureButtons);
    connect(&board_, &Whiteboard::pictureButtonChanged, this,
            &WhiteboardWindow::ReloadPictureButton);
    connect(&board_, &Whiteboard::toolChanged, this, &WhiteboardWindow::ShowArmedTool);
    connect(&board_, &Whiteboard::rightChanged, this, &WhiteboardWindow::ShowArmedTool);
    // After setFixedSize, since the placement uses size().
    PlaceOnScreen();
}

void WhiteboardWindow::PlaceOnScreen() {
    std::optional<QPoint> remembered;
    ConfigFile ini;
    // An empty settings path or a file that fails to open leaves no remembered place.
    if (!settings_.empty() && ini.Open(settings_.string()))
        remembered = ReadWhiteboardPlace(ini);
    const QWidget* main = parentWidget();
    // The remembered point picks the screen; when it lies on no screen, the main window's screen
    // is used, else the primary one.
    const QScreen* screen = remembered ? QGuiApplication::screenAt(*remembered) : nullptr;
    if (!screen)
        screen = main ? main->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Without a main window a zero-sized frame at the area's top-left stands in, so the window
    // opens 8 pixels right of the area's left edge.
    const QRect mainFrame = main ? main->frameGeometry() : QRect(area.topLeft(), QSize(0, 0));
    move(WhiteboardPlace(mainFrame, size(), remembered, area));
}

void WhiteboardWindow::RememberPlace() const {
    ConfigFile ini;
    if (settings_.empty() || !ini.Open(settings_.string()))
        return;
    WriteWhiteboardPlace(ini, pos());
    ini.Save();
}

WhiteboardWindow::~WhiteboardWindow() {
    // However the window goes, the whiteboard closes with it.
    if (board_.WindowOpen())
        board_.CloseWindow();
}

PictureButton* WhiteboardWindow::AddButton(int id, const QRect& place, const QString& artName,
                                           const QString& toolTip) {
    auto* button = new PictureButton(artName, toolTip, this);
    button->setGeometry(place);
    // A second button with the same id would replace the first in the map.
    buttons_[id] = button;
    return button;
}

void WhiteboardWindow::BuildControls() {
    // The drawing view above the chat lines; the view gets nearly all the height at first.
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setGeometry(kSplitterPlace);
    splitter_->setChildrenCollapsible(false);
    drawing_ = new DrawingWidget(board_, splitter_);
    textView_ = new BoardTextWidget(splitter_);
    // One line of text plus the frame; with collapsing turned off, neither pane can be dragged
    // away.
    textView_->setMinimumHeight(textView_->fontMetrics().height() + 2 * textView_->frameWidth());
    splitter_->setSizes({kDrawingHeight, kSplitterPlace.height() - kDrawingHeight});

    for (int number = 1; number <= kPictureButtons; ++number) {
        // Pictures 11-20 reuse the indices 0-9: picture 11 sits at (6, 47) and picture 20 at (6,
        // 47 + 9 * 33) = (6, 344).
        const int index = (number - 1) % 10;
        const QPoint corner = number <= 10 ? kTopPictures + QPoint(index * kPictureStride, 0)
                                           : kLeftPictures + QPoint(0, index * kPictureStride);
        // Picture buttons get no art name here; ReloadPictureButton sets their pictures from the
        // board's files.
        PictureButton* button = AddButton(kFirstPictureButton + number - 1,
                                          QRect(corner, QSize(kPictureSize, kPictureSize)), {}, {});
        button->setCheckable(true);
        connect(button, &QAbstractButton::clicked, this, [this, number] {
            board_.ArmTool(number);
            // Re-checks every button at once: a checkable button toggles itself when clicked, and
            // without the right nothing shows as armed.
            ShowArmedTool();
        });
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, button, number](const QPoint& at) {
                    OfferPictureMenu(number, button->mapToGlobal(at));
                });
    }
    pictureMenu_ = new QMenu(tr("白板"), this);
    // The actions read pictureMenuNumber_, which OfferPictureMenu sets just before the popup.
    pictureMenu_->addAction(tr("更新图片"), this,
                            [this] { emit pictureUpdateRequested(pictureMenuNumber_, false); });
    pictureMenu_->addAction(tr("更新图片(屏幕截图)"), this,
                            [this] { emit pictureUpdateRequested(pictureMenuNumber_, true); });

    int column = 0;
    for (const ToolButton& entry : kDrawingTools) {
        PictureButton* button = AddButton(
            entry.id,
            QRect(kTopTools + QPoint(column++ * kToolStride, 0), QSize(kToolSize, kToolSize)),
            QString::fromLatin1(entry.picture), tr(entry.toolTip));
        button->setCheckable(true);
        const int tool = entry.tool;
        connect(button, &QAbstractButton::clicked, this, [this, tool] {
            board_.ArmTool(tool);
            ShowArmedTool();
        });
    }

    const auto leftTool = [this](int id, int row, const char* picture, const char* toolTip) {
        return AddButton(
            id, QRect(kLeftTools + QPoint(0, row * kToolStride), QSize(kToolSize, kToolSize)),
            QString::fromLatin1(picture), tr(toolTip));
    };
    PictureButton* request =
        leftTool(kRequestRight, 0, "button_board_take", QT_TR_NOOP("操作白板"));
    // ShowArmedTool sets its check from HoldsRight, so it stays unchecked after a click until
    // rightChanged reports the right was granted.
    request->setCheckable(true);
    connect(request, &QAbstractButton::clicked, this, [this] {
        board_.RequestRight();
        ShowArmedTool();
    });
    connect(leftTool(kGiveUpRight, 1, "button_board_give", QT_TR_NOOP("取消白板")),
            &QAbstractButton::clicked, this, [this] { board_.GiveUpRight(); });
    connect(leftTool(kSendBoard, 2, "button_board_send", QT_TR_NOOP("发送白板信息")),
            &QAbstractButton::clicked, this, [this] { board_.Send(); });

    connect(
        AddButton(kMinimise, kMinimisePlace, QStringLiteral("button_minimise"), tr("最小化白板")),
        &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(AddButton(kClose, kClosePlace, QStringLiteral("button_close"), tr("关闭白板")),
            &QAbstractButton::clicked, this, &QWidget::close);

    boardMenu_ = new QMenu(this);
    boardMenu_->addAction(tr("白板操作"), this, [this] { board_.StartPlainBoard(); });
    boardMenu_->addAction(tr("中国象棋"), this, [this] { board_.StartChess(); });
    boardMenu_->addAction(tr("中国象棋开局"), this, [this] { board_.LayOutOpening(); });
    PictureButton* menuButton =
        AddButton(kMenuButton, kMenuButtonPlace, QStringLiteral("button_board_menu"), tr("白板"));
    connect(menuButton, &QAbstractButton::clicked, this, [this, menuButton] {
        // Opens just below the menu button, in global coordinates.
        boardMenu_->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });

    textBox_ = new QPlainTextEdit(this);
    textBox_->setObjectName(QStringLiteral("boardTextBox"));
    textBox_->setStyleSheet(QStringLiteral(
        "QPlainTextEdit#boardTextBox { background: #ffffff; border: 1px solid #2a6fdb; }"));
    drawing_->SetTextBox(textBox_);
}

PictureButton* WhiteboardWindow::button(int id) const {
    const auto it = buttons_.find(id);
    // Unknown ids give nullptr; pictureButton and ShowArmedTool rely on BuildControls having added
    // every id they use.
    return it == buttons_.end() ? nullptr : it->second;
}

void WhiteboardWindow::ReloadPictureButtons() {
    for (int number = 1; number <= kPictureButtons; ++number)
        ReloadPictureButton(number);
}

void WhiteboardWindow::ReloadPictureButton(int number) {
    // Numbers outside 1-20 coming from the board's signal are ignored.
    if (number >= 1 && number <= kPictureButtons)
        pictureButton(number)->SetPicture(PictureFile(board_.PictureButtonPath(number)));
}

void WhiteboardWindow::OfferPictureMenu(int number, const QPoint& globalPos) {
    // Chess pieces are not room pictures: their buttons offer nothing.
    if (!board_.boardName().empty())
        return;
    // Remembered so the menu's actions know which picture to update.
    pictureMenuNumber_ = number;
    pictureMenu_->popup(globalPos);
}

void WhiteboardWindow::ShowArmedTool() {
    // Without the right, kNone unchecks every picture and tool button.
    const int armed = board_.HoldsRight() ? board_.ArmedTool() : board_tool::kNone;
    for (int number = 1; number <= kPictureButtons; ++number)
        pictureButton(number)->setChecked(armed == number);
    for (const ToolButton& entry : kDrawingTools)
        button(entry.id)->setChecked(armed == entry.tool);
    button(kRequestRight)->setChecked(board_.HoldsRight());
}

void WhiteboardWindow::AddTextLine(const QString& line) {
    textView_->AddLine(line);
}

void WhiteboardWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    // The background is rebuilt only when the window's size or the device pixel ratio changes,
    // such as after a move to a screen with another scale.
    if (background_.deviceIndependentSize() != QSizeF(size()) ||
        background_.devicePixelRatio() != ratio)
        background_ = art::Picture(QStringLiteral("board_background"), size(), ratio);
    // A null picture falls back to the palette's window colour.
    if (background_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawPixmap(0, 0, background_);
    painter.setPen(QPen(QColor(20, 50, 90, 120), 1));
    // Shrunk by one because a 1-pixel drawRect covers one pixel past the rectangle's right and
    // bottom; this keeps the border inside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void WhiteboardWindow::mousePressEvent(QMouseEvent* event) {
    // A left press anywhere no child takes it starts moving the frameless window.
    if (event->button() == Qt::LeftButton)
        drag_.Press(*event, WindowDrag::Mode::Move);
    else
        QWidget::mousePressEvent(event);
}

void WhiteboardWindow::mouseMoveEvent(QMouseEvent* event) {
    drag_.Follow(*event);
}

void WhiteboardWindow::mouseReleaseEvent(QMouseEvent* event) {
    drag_.Release();
    QWidget::mouseReleaseEvent(event);
}

void WhiteboardWindow::closeEvent(QCloseEvent* event) {
    // The place is saved before the whiteboard closes; the destructor's WindowOpen check then
    // finds it already closed and does not close it twice.
    RememberPlace();
    if (board_.WindowOpen())
        board_.CloseWindow();
    QWidget::closeEvent(event);
    // Emitted last, after the whiteboard is closed and the base close handling has run.
    emit closed();
}

} // namespace kestrel
