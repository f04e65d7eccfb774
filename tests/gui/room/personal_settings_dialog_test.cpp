/*
 * Drives the personal settings dialog through the main window's settings button, then checks what
 * the dialog shows and what it writes to inf.ini. The base fixture builds a data folder with
 * sample skins and a main window laid out with skin code "01". Open clicks the settings button and
 * finds the dialog among the window's children, Saved reads one key of the [mywindow] section back
 * from the file, and BackgroundPixel samples the painted background to tell which skin is shown.
 * The derived fixture adds a fixed device list and records every media-settings signal, so the
 * device tests can check both the file and what the room is told.
 */
#include "gui/room/layout.h"
#include "gui/room/main_window.h"
#include "gui/room/personal_settings_dialog.h"
#include "gui/widgets/picture_button.h"
#include "tests/support/desktop_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::ReadFile;

class PersonalSettingsTest : public ::testing::Test {
protected:
    PersonalSettingsTest() {
        // The sample skins and inf.ini are written before the window is constructed over the same
        // folder root, so the files exist from the start.
        testing::WriteSampleSkins(folder_);
        window_ = std::make_unique<MainWindow>(folder_.root());
        // Skin code "01" belongs to the first listed skin, which is why the tests expect current
        // index 0 and kSkinColours[0] until something else is chosen.
        window_->ApplyLayout({0, "01"}, {});
    }

    PersonalSettingsDialog* Open() {
        window_->button(layout::kSettingsButton)->click();
        // findChild returns the first matching child, so the device fixture flushes deferred
        // deletes before calling this; otherwise a dialog closed earlier could be found instead of
        // the new one.
        return window_->findChild<PersonalSettingsDialog*>();
    }
    // Pixel (1,1) lies inside the background picture, and the tests compare it against
    // kSkinColours to tell which skin is painted.
    QRgb BackgroundPixel() const { return window_->background().toImage().pixel(1, 1); }
    std::string Saved(const char* key) const {
        ConfigFile ini;
        std::string value;
        // A missing file and a missing key both leave value empty, so callers get "" in either
        // case.
        if (ini.Open(folder_.infIni().string()))
            ini.GetValue("mywindow", key, value);
        return value;
    }

    testing::DataFolder folder_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(PersonalSettingsTest, ListsTheSkinsAndSelectsTheCurrentOne) {
    PersonalSettingsDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("个人设置"));
    QStringList names;
    for (int i = 0; i < dialog->skinList()->count(); ++i)
        names << dialog->skinList()->itemText(i);
    EXPECT_EQ(names, (QStringList{QStringLiteral("晴空蓝"), QStringLiteral("青竹绿"),
                                  QStringLiteral("暖阳橙")}));
    // Skin code "01" from the fixture layout selects the first entry.
    EXPECT_EQ(dialog->skinList()->currentIndex(), 0);
    EXPECT_FALSE(dialog->translucentBox()->isChecked());
    EXPECT_EQ(dialog->translucentBox()->text(), QStringLiteral("透明窗体界面"));
}

// 自动打开收到的文件: on for a file without the key, kept in inf.ini and told to the room.
TEST_F(PersonalSettingsTest, AutoOpenIsOnByDefaultAndRemembered) {
    // Each bool the window emits is appended, so the vector shows one entry per accept and the
    // value each one carried.
    std::vector<bool> chosen;
    QObject::connect(window_.get(), &MainWindow::autoOpenChosen,
                     [&chosen](bool on) { chosen.push_back(on); });
    PersonalSettingsDialog* dialog = Open();
    EXPECT_EQ(dialog->autoOpenBox()->text(), QStringLiteral("自动打开收到的文件"));
    EXPECT_TRUE(dialog->autoOpenBox()->isChecked());
    dialog->autoOpenBox()->setChecked(false);
    dialog->accept();
    EXPECT_EQ(Saved("autoopen"), "0");
    EXPECT_EQ(chosen, std::vector<bool>{false});

    // The new dialog reads autoopen back from inf.ini, so an unchecked box here shows that the "0"
    // written above took effect.
    PersonalSettingsDialog* again = Open();
    EXPECT_FALSE(again->autoOpenBox()->isChecked());
    again->autoOpenBox()->setChecked(true);
    again->accept();
    EXPECT_EQ(Saved("autoopen"), "1");
    EXPECT_EQ(chosen, (std::vector<bool>{false, true}));
}

TEST_F(PersonalSettingsTest, SelectingPreviewsAndCancelRestoresWithoutWriting) {
    const std::string before = ReadFile(folder_.infIni());
    PersonalSettingsDialog* dialog = Open();
    // Changing the selection alone repaints the main window before any accept; this is the
    // preview.
    dialog->skinList()->setCurrentIndex(2);
    EXPECT_EQ(BackgroundPixel(), testing::kSkinColours[2].rgb());
    // Reject must repaint skin 0, keep the window's code, and leave inf.ini byte for byte as it
    // was read before the dialog opened.
    dialog->reject();
    EXPECT_EQ(BackgroundPixel(), testing::kSkinColours[0].rgb());
    EXPECT_EQ(window_->skinCode(), "01");
    EXPECT_EQ(ReadFile(folder_.infIni()), before);
}

TEST_F(PersonalSettingsTest, OkWritesTranslucencyAndSkinAndKeepsTheNewSkin) {
    PersonalSettingsDialog* dialog = Open();
    dialog->skinList()->setCurrentIndex(1);
    dialog->translucentBox()->setChecked(true);
    dialog->accept();
    EXPECT_EQ(Saved("tm"), "1");
    EXPECT_EQ(Saved("face"), "02");
    EXPECT_EQ(window_->skinCode(), "02");
    EXPECT_EQ(BackgroundPixel(), testing::kSkinColours[1].rgb());
    // Only existing lines change: the rest of the file is as it was.
    std::string expected = gbk::FromUtf8(testing::kSampleIni);
    // find returns the first occurrence, so the sample file must hold "tm=0" and "face=01" where
    // these edits are meant to land; 4 and 7 are the lengths of those two strings.
    expected.replace(expected.find("tm=0"), 4, "tm=1");
    expected.replace(expected.find("face=01"), 7, "face=02");
    EXPECT_EQ(ReadFile(folder_.infIni()), expected);
}

TEST_F(PersonalSettingsTest, OkNeverAddsMissingKeys) {
    // This file has no face key, so choosing skin 02 may change only the tm line; the expected
    // text is this input with tm=1 turned into tm=0.
    folder_.WriteIni("[mywindow]\ntm=1\n[MAINFACE]\nface1=晴空蓝,01\nface2=青竹绿,02\n");
    PersonalSettingsDialog* dialog = Open();
    EXPECT_TRUE(dialog->translucentBox()->isChecked());
    dialog->skinList()->setCurrentIndex(1);
    dialog->translucentBox()->setChecked(false);
    dialog->accept();
    EXPECT_EQ(ReadFile(folder_.infIni()),
              gbk::FromUtf8("[mywindow]\ntm=0\n[MAINFACE]\nface1=晴空蓝,01\nface2=青竹绿,02\n"));
    // The chosen skin is still applied to the window even though nothing records it in the file.
    EXPECT_EQ(window_->skinCode(), "02");
}

TEST_F(PersonalSettingsTest, OkWithoutASelectedSkinWritesOnlyTranslucency) {
    // No listed skin has code 09, so the list starts with index -1. Accept then keeps face at its
    // sample value 01 and leaves the window at 09.
    window_->ApplyLayout({0, "09"}, {}); // a code no listed skin has
    PersonalSettingsDialog* dialog = Open();
    EXPECT_EQ(dialog->skinList()->currentIndex(), -1);
    dialog->translucentBox()->setChecked(true);
    dialog->accept();
    EXPECT_EQ(Saved("tm"), "1");
    EXPECT_EQ(Saved("face"), "01");
    EXPECT_EQ(window_->skinCode(), "09");
}

TEST_F(PersonalSettingsTest, WithoutInfIniTheListIsEmptyAndOkWritesNothing) {
    // Without the file the skin list is empty, and accept must not create the file.
    std::filesystem::remove(folder_.infIni());
    PersonalSettingsDialog* dialog = Open();
    EXPECT_EQ(dialog->skinList()->count(), 0);
    dialog->translucentBox()->setChecked(true);
    dialog->accept();
    EXPECT_FALSE(std::filesystem::exists(folder_.infIni()));
}

// The machine's devices as the dialog is given them.
MediaDeviceLists SampleDevices() {
    // The three lists are, in order, inputs, outputs and cameras, each holding id and shown-name
    // pairs; the device tests below expect these entries in the dialog's input, output and camera
    // lists.
    return {
        {{"mic-usb", QStringLiteral("USB 麦克风")}, {"mic-line", QStringLiteral("线路输入")}},
        {{"spk-hdmi", QStringLiteral("HDMI 扬声器")}},
        {{"/dev/video0", QStringLiteral("内置摄像头")}, {"synthetic", QStringLiteral("测试画面")}}};
}

// Item texts are collected in list order, so comparisons also check the order.
QStringList Entries(const QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

class DeviceSettingsTest : public PersonalSettingsTest {
protected:
    DeviceSettingsTest() {
        // The fixed lister replaces the machine's own devices, so every device test sees the same
        // entries.
        window_->SetDeviceLister(SampleDevices);
        // Every emitted MediaSettings is copied into chosen, letting tests count the signals: none
        // for an unchanged accept, one per accept that changed something.
        QObject::connect(window_.get(), &MainWindow::mediaSettingsChosen,
                         [this](const MediaSettings& settings) { chosen.push_back(settings); });
    }

    // The dialog opened anew, the one closed before gone.
    PersonalSettingsDialog* Open() {
        // A closed dialog is only deleted later; flushing DeferredDelete destroys it, so findChild
        // can find only the dialog opened next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return PersonalSettingsTest::Open();
    }

    // Chooses the entry with `text` in `list`.
    static void Choose(QComboBox* list, const QString& text) {
        const int index = list->findText(text);
        // ASSERT in a void helper returns from the helper only, not from the test; the streamed
        // text names the entry that was not found.
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
    }

    std::vector<MediaSettings> chosen;
};

TEST_F(DeviceSettingsTest, ListsTheDefaultsThenTheMachinesDevices) {
    PersonalSettingsDialog* dialog = Open();
    // Each list puts a default entry first and then the lister's names in their given order.
    EXPECT_EQ(Entries(dialog->inputList()),
              (QStringList{QStringLiteral("默认麦克风"), QStringLiteral("USB 麦克风"),
                           QStringLiteral("线路输入")}));
    EXPECT_EQ(Entries(dialog->outputList()),
              (QStringList{QStringLiteral("默认扬声器"), QStringLiteral("HDMI 扬声器")}));
    EXPECT_EQ(Entries(dialog->cameraList()),
              (QStringList{QStringLiteral("默认摄像头"), QStringLiteral("内置摄像头"),
                           QStringLiteral("测试画面")}));
    for (const QComboBox* list : {dialog->inputList(), dialog->outputList(), dialog->cameraList()})
        EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_FALSE(dialog->lowLatencyBox()->isChecked());
}

TEST_F(DeviceSettingsTest, ChoicesGoToInfIniAndComeBackSelected) {
    PersonalSettingsDialog* dialog = Open();
    Choose(dialog->inputList(), QStringLiteral("线路输入"));
    Choose(dialog->outputList(), QStringLiteral("HDMI 扬声器"));
    Choose(dialog->cameraList(), QStringLiteral("测试画面"));
    dialog->lowLatencyBox()->setChecked(true);
    dialog->accept();

    // The device ids are saved, not the names shown in the lists.
    EXPECT_EQ(Saved("audioin"), "mic-line");
    EXPECT_EQ(Saved("audioout"), "spk-hdmi");
    EXPECT_EQ(Saved("camera"), "synthetic");
    EXPECT_EQ(Saved("lowlatency"), "1");
    // The sample file had none of these keys; the skin lines are as they were.
    EXPECT_EQ(Saved("face"), "01");
    // The fields are the three saved ids followed by the low-latency flag.
    const MediaSettings expected{"mic-line", "spk-hdmi", "synthetic", true};
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_TRUE(chosen[0] == expected);

    // The reopened dialog selects the entries whose ids were read back from inf.ini.
    PersonalSettingsDialog* again = Open();
    EXPECT_EQ(again->inputList()->currentText(), QStringLiteral("线路输入"));
    EXPECT_EQ(again->outputList()->currentText(), QStringLiteral("HDMI 扬声器"));
    EXPECT_EQ(again->cameraList()->currentText(), QStringLiteral("测试画面"));
    EXPECT_TRUE(again->lowLatencyBox()->isChecked());
    // Back to the defaults.
    again->inputList()->setCurrentIndex(0);
    again->lowLatencyBox()->setChecked(false);
    again->accept();
    // Index 0, the default entry, saves an empty id rather than the entry's text.
    EXPECT_EQ(Saved("audioin"), "");
    EXPECT_EQ(Saved("lowlatency"), "0");
    EXPECT_EQ(Saved("camera"), "synthetic");
    // The second accept changed the input and low latency, so it emits exactly one more signal.
    EXPECT_EQ(chosen.size(), 2u);
}

TEST_F(DeviceSettingsTest, OkWithTheDevicesUnchangedTellsNobody) {
    // Nothing was changed, so no media-settings signal may be emitted.
    Open()->accept();
    EXPECT_TRUE(chosen.empty());
}

TEST_F(DeviceSettingsTest, ADeviceNotPresentNowStaysChosen) {
    ConfigFile ini;
    ASSERT_TRUE(ini.Open(folder_.infIni().string()));
    ini.SetValue("mywindow", "audioout", "spk-bluetooth", false);
    ASSERT_TRUE(ini.Save());

    PersonalSettingsDialog* dialog = Open();
    // spk-bluetooth is not in SampleDevices, yet it stays selected, shown as its id with the
    // "（未连接）" suffix; accept writes the id back unchanged.
    EXPECT_EQ(dialog->outputList()->currentText(), QStringLiteral("spk-bluetooth（未连接）"));
    dialog->accept();
    EXPECT_EQ(Saved("audioout"), "spk-bluetooth");
}

TEST_F(DeviceSettingsTest, AnIdWithLineBreaksAndEqualsSignsCannotBreakTheFile) {
    // The length 22 is passed explicitly so the array holds exactly these bytes, the trailing \r
    // included: 5 for "cam=1", 1 for \n, 10 for "[mywindow]", 1 for \n, 4 for "tm=1" and 1 for \r.
    const QByteArray odd("cam=1\n[mywindow]\ntm=1\r", 22);
    window_->SetDeviceLister([odd] {
        MediaDeviceLists devices;
        devices.cameras = {{odd, QStringLiteral("怪名字")}};
        return devices;
    });
    PersonalSettingsDialog* dialog = Open();
    Choose(dialog->cameraList(), QStringLiteral("怪名字"));
    dialog->accept();
    // The id contains a "tm=1" line; tm reading back as "0" shows the id did not turn into keys of
    // its own.
    EXPECT_EQ(Saved("tm"), "0");

    PersonalSettingsDialog* again = Open();
    EXPECT_EQ(again->cameraList()->currentText(), QStringLiteral("怪名字"));
    EXPECT_FALSE(again->translucentBox()->isChecked());
    // The camera id read back from the file equals the original bytes exactly.
    EXPECT_EQ(again->chosenMedia().camera, odd);
}

} // namespace
} // namespace kestrel
