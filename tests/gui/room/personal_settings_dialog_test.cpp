#include "gui/room/layout.h"
#include "gui/room/main_window.h"
#include "gui/room/personal_settings_dialog.h"
#include "gui/widgets/picture_button.h"
#include "tests/support/desktop_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::ReadFile;

class PersonalSettingsTest : public ::testing::Test {
protected:
    PersonalSettingsTest() {
        testing::WriteSampleSkins(folder_);
        window_ = std::make_unique<MainWindow>(folder_.root());
        window_->ApplyLayout({0, "01"}, {});
    }

    PersonalSettingsDialog* Open() {
        window_->button(layout::kSettingsButton)->click();
        return window_->findChild<PersonalSettingsDialog*>();
    }
    QRgb BackgroundPixel() const { return window_->background().toImage().pixel(1, 1); }
    std::string Saved(const char* key) const {
        ConfigFile ini;
        std::string value;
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
    EXPECT_EQ(dialog->skinList()->currentIndex(), 0);
    EXPECT_FALSE(dialog->translucentBox()->isChecked());
    EXPECT_EQ(dialog->translucentBox()->text(), QStringLiteral("透明窗体界面"));
}

TEST_F(PersonalSettingsTest, SelectingPreviewsAndCancelRestoresWithoutWriting) {
    const std::string before = ReadFile(folder_.infIni());
    PersonalSettingsDialog* dialog = Open();
    dialog->skinList()->setCurrentIndex(2);
    EXPECT_EQ(BackgroundPixel(), testing::kSkinColours[2].rgb());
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
    expected.replace(expected.find("tm=0"), 4, "tm=1");
    expected.replace(expected.find("face=01"), 7, "face=02");
    EXPECT_EQ(ReadFile(folder_.infIni()), expected);
}

TEST_F(PersonalSettingsTest, OkNeverAddsMissingKeys) {
    folder_.WriteIni("[mywindow]\ntm=1\n[MAINFACE]\nface1=晴空蓝,01\nface2=青竹绿,02\n");
    PersonalSettingsDialog* dialog = Open();
    EXPECT_TRUE(dialog->translucentBox()->isChecked());
    dialog->skinList()->setCurrentIndex(1);
    dialog->translucentBox()->setChecked(false);
    dialog->accept();
    EXPECT_EQ(ReadFile(folder_.infIni()),
              gbk::FromUtf8("[mywindow]\ntm=0\n[MAINFACE]\nface1=晴空蓝,01\nface2=青竹绿,02\n"));
    EXPECT_EQ(window_->skinCode(), "02");
}

TEST_F(PersonalSettingsTest, OkWithoutASelectedSkinWritesOnlyTranslucency) {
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
    std::filesystem::remove(folder_.infIni());
    PersonalSettingsDialog* dialog = Open();
    EXPECT_EQ(dialog->skinList()->count(), 0);
    dialog->translucentBox()->setChecked(true);
    dialog->accept();
    EXPECT_FALSE(std::filesystem::exists(folder_.infIni()));
}

} // namespace
} // namespace kestrel
