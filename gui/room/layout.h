// Where the controls of the main window sit: positions in dialog units, converted to pixels
// with the metrics of the dialog font, as the window was designed.
#pragma once

#include <QFont>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <cstddef>

namespace kestrel::layout {

// Control ids of the main window.
enum Control : int {
    kColourButton = 1000,
    kRemoteVideoFrame = 1006,
    kLocalVideoFrame = 1005,
    kLocalVideoGroup = 1007,
    kRemoteVideoGroup = 1008,
    kChatInput = 1017,
    kTargetList = 1019,
    kActionList = 1020,
    kWhisperBox = 1021,
    kFilterBox = 1022,
    kSendButton = 1023,
    kVoiceStartButton = 1024,
    kVoiceStopButton = 1025,
    kBoardOpenButton = 1026,
    kBoardHideButton = 1027,
    kHistoryButton = 1028,
    kCloseButton = 1051,
    kHelpButton = 1052,
    kFilesButton = 1053,
    kRoster = 1054,
    kAboutButton = 1057,
    kRegisterButton = 1058,
    kProfileButton = 1059,
    kSettingsButton = 1060,
    kChatDisplay = 1062,
    kVideoStartButton = 1071,
    kVideoStopButton = 1072,
    kMinimiseButton = 1074,
    kMuteBox = 1082,
    kHideVideoBox = 1083,
    kTransferProgress = 1092,
    kRoomCaption = 1093,
    kRemoteVideoLabel = 1097,
    kLocalVideoLabel = 1098,
};

// A rectangle in dialog units.
struct Place {
    Control id;
    int x, y, width, height;
};

// clang-format off
inline constexpr std::array<Place, 34> kMainWindowPlaces{{
    {kRemoteVideoFrame, 10, 22, 96, 75},
    {kRemoteVideoGroup, 9, 17, 97, 77},
    {kRemoteVideoLabel, 35, 96, 41, 9},
    {kLocalVideoFrame, 9, 113, 95, 70},
    {kLocalVideoGroup, 10, 108, 99, 77},
    {kLocalVideoLabel, 35, 186, 36, 9},
    {kMuteBox, 10, 195, 30, 10},
    {kHideVideoBox, 46, 195, 52, 10},
    {kRegisterButton, 7, 209, 30, 14},
    {kProfileButton, 39, 209, 30, 14},
    {kFilesButton, 70, 209, 30, 14},
    {kTransferProgress, 7, 225, 92, 6},
    {kRoomCaption, 112, 4, 194, 8},
    {kChatDisplay, 102, 14, 205, 220},
    {kRoster, 308, 15, 82, 219},
    {kTargetList, 60, 234, 72, 50},
    {kActionList, 136, 234, 51, 39},
    {kWhisperBox, 193, 235, 34, 10},
    {kFilterBox, 231, 236, 29, 8},
    {kColourButton, 261, 237, 16, 11},
    {kHistoryButton, 279, 237, 16, 11},
    {kChatInput, 60, 249, 199, 21},
    {kSendButton, 262, 253, 30, 14},
    {kVideoStartButton, 296, 237, 30, 14},
    {kVideoStopButton, 296, 253, 30, 14},
    {kVoiceStartButton, 328, 237, 30, 14},
    {kVoiceStopButton, 328, 253, 30, 14},
    {kBoardOpenButton, 360, 237, 30, 14},
    {kBoardHideButton, 360, 253, 30, 14},
    {kSettingsButton, 326, 4, 11, 8},
    {kHelpButton, 339, 4, 11, 8},
    {kAboutButton, 352, 4, 11, 8},
    {kMinimiseButton, 364, 4, 11, 8},
    {kCloseButton, 375, 4, 11, 8},
}};
// clang-format on

// The place of a control of the main window.
const Place& PlaceOf(Control id);

// The template's own size: the window never gets smaller than this.
inline constexpr int kTemplateWidth = 395;
inline constexpr int kTemplateHeight = 275;

// The window's size when a room is entered, in pixels whatever the font.
inline constexpr QSize kWindowSize{790, 550};

// A video area in pixels: the picture's place and the picture area and group box round it.
struct VideoArea {
    QPoint picture; // top-left of the 176 x 144 picture
    QRect frame;    // the picture area (1005 or 1006)
    QRect group;    // its group box (1007 or 1008)
};

// The picture goes where the group box was designed to start; the picture area and the group box
// are then laid round it at fixed pixel sizes, so the whole picture shows whatever the font.
VideoArea VideoAreaAt(const QRect& designedGroup);

// How a control follows the window when it is made larger than designed. Each control is
// anchored by where it was designed: wholly left of kGrowColumn it keeps its distance to the left
// edge, wholly right of it to the right edge, and across it it grows with the window; likewise
// above, below and across kGrowRow. So the chat display and roster grow, the input row and its
// buttons follow the bottom and right edges, and the video column stays put.
inline constexpr int kGrowColumn = 190; // dialog units
inline constexpr int kGrowRow = 195;

enum class Follow { Start, End, Both };
struct Anchoring {
    Follow horizontal;
    Follow vertical;
};
Anchoring AnchoringOf(const Place& place);
// The control's rectangle once the window is `growth` larger than designed.
QRect Anchored(const QRect& designed, Anchoring anchoring, const QSize& growth);

// The five title buttons (settings, help, About, minimise, close), in that order, at a size that
// reads: a row of kTitleButtonSize buttons that ends where the close button was designed to end
// and is centred on the designed row.
inline constexpr QSize kTitleButtonSize{24, 20};
inline constexpr int kTitleButtonGap = 3;
inline constexpr std::array<Control, 5> kTitleButtons{kSettingsButton, kHelpButton, kAboutButton,
                                                      kMinimiseButton, kCloseButton};
QRect TitleButtonAt(std::size_t index, const QRect& designedClose);

// The skin picture is drawn in nine parts: the corners keep their size and the edges and middle
// stretch, so its panels and rounded corners keep their shape when the window grows. The
// margins are in window pixels at the designed size; a picture of another size has them scaled
// with it.
inline constexpr QMargins kSkinMargins{220, 50, 30, 100};

// The chat display's place, its left edge moved clear of the video areas when a font makes the
// designed places overlap.
QRect ChatDisplayBeside(const QRect& designedChat, const VideoArea& remote, const VideoArea& local);

// "宋体" with a 16-pixel cell; where it is missing, the substitute is sized to the same cell so
// that the controls keep their designed proportions.
QFont DialogFont();

// Dialog units to pixels: a horizontal unit is a quarter of the font's average character width,
// a vertical unit an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }
    QRect ToPixels(const Place& place) const;
    QSize ToPixels(int width, int height) const;

private:
    int baseX_;
    int baseY_;
};
} // namespace kestrel::layout
