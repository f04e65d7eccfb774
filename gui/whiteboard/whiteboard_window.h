// The whiteboard window: a 600 x 500 window without a title bar, the drawing view above the
// chat's text view, the room's 20 pictures along the top and down the left, the drawing tools,
// the buttons that ask for, give up and send the board, and the "白板" menu. It drives the room's
// Whiteboard; closing the window closes the whiteboard.
#pragma once

#include "gui/widgets/window_drag.h"

#include <QPixmap>
#include <QWidget>
#include <array>
#include <filesystem>
#include <map>
#include <optional>

class QMenu;
class QPlainTextEdit;
class QSplitter;

namespace kestrel {

class BoardTextWidget;
class ConfigFile;
class DrawingWidget;
class PictureButton;
class Whiteboard;

// Where a whiteboard window of `size` opens: where it was last time when that still lies on
// the screen, else beside the main window's frame (right of it, else left of it, else at the
// screen's right edge), always wholly inside `screen` (its available area).
QPoint WhiteboardPlace(const QRect& mainFrame, const QSize& size, std::optional<QPoint> remembered,
                       const QRect& screen);

// Where the whiteboard window was last closed: [mywindow] boardx and boardy of inf.ini.
std::optional<QPoint> ReadWhiteboardPlace(const ConfigFile& ini);
void WriteWhiteboardPlace(ConfigFile& ini, QPoint place);

class WhiteboardWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{600, 500};
    static constexpr int kPictureButtons = 20;

    // The window's controls.
    enum Control : int {
        kFirstPictureButton = 1030, // 1030-1049: pictures 1-20
        kTextTool = 1050,
        kCircleTool = 1000,
        kRectangleTool = 1075,
        kLineTool = 1076,
        kRequestRight = 1063,
        kGiveUpRight = 1064,
        kSendBoard = 1080,
        kMinimise = 1077,
        kClose = 1,
        kTextBox = 1001,
        kMenuButton = 1099, // opens the "白板" menu
    };

    // Opens beside `parent` (the main window), or where it was last closed as `settings`
    // (inf.ini) remembers; the whiteboard's channel is opened by the caller.
    WhiteboardWindow(Whiteboard& board, QWidget* parent = nullptr,
                     std::filesystem::path settings = {});
    ~WhiteboardWindow() override;

    DrawingWidget* drawing() const { return drawing_; }
    BoardTextWidget* textView() const { return textView_; }
    QPlainTextEdit* textBox() const { return textBox_; }
    QSplitter* splitter() const { return splitter_; }
    QMenu* boardMenu() const { return boardMenu_; }
    // The picture buttons' menu: "更新图片" and "更新图片(屏幕截图)".
    QMenu* pictureMenu() const { return pictureMenu_; }
    // Picture button N (1-20) or a tool button by its id; nullptr for other ids.
    PictureButton* button(int id) const;
    PictureButton* pictureButton(int number) const {
        return button(kFirstPictureButton + number - 1);
    }

    // A chat line for the text view.
    void AddTextLine(const QString& line);

signals:
    // The window closed; the whiteboard is closed too.
    void closed();
    // The picture menu of picture button `number` was used.
    void pictureUpdateRequested(int number, bool fromScreenshot);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    PictureButton* AddButton(int id, const QRect& place, const QString& artName,
                             const QString& toolTip);
    void ReloadPictureButtons();
    void ReloadPictureButton(int number);
    void OfferPictureMenu(int number, const QPoint& globalPos);
    void ShowArmedTool();
    void PlaceOnScreen();
    void RememberPlace() const;

    Whiteboard& board_;
    std::filesystem::path settings_;
    WindowDrag drag_;
    QPixmap background_;
    std::map<int, PictureButton*> buttons_;
    DrawingWidget* drawing_ = nullptr;
    BoardTextWidget* textView_ = nullptr;
    QPlainTextEdit* textBox_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QMenu* boardMenu_ = nullptr;
    QMenu* pictureMenu_ = nullptr;
    int pictureMenuNumber_ = 0; // the button the picture menu was opened on
};

} // namespace kestrel
