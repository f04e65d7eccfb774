/*
 * Tests reading skin and window settings from GBK-encoded config text. Skins come from the
 * [MAINFACE] entries, can be looked up by name, and [mywindow] supplies translucency and the
 * chosen skin code. The last test opens the installed defaults and checks that their keys, skin
 * pictures and help page are all present.
 */
#include "engine/room/skins.h"
#include "platform/data_root.h"
#include "protocol/core/gbk.h"

#include <QImage>
#include <filesystem>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// The UTF-8 test text is converted to GBK before loading, so expected names are converted with
// gbk::FromUtf8 too; "inf.ini" is the name given to the loaded text.
ConfigFile Ini(const std::string& utf8) {
    ConfigFile ini;
    ini.Load(gbk::FromUtf8(utf8), "inf.ini");
    return ini;
}

// Worked values: "晴空,01" gives name 晴空 and code 01, and "a,b,07" splits at its last comma into
// name "a,b". An empty face3 gives no skin, and the gap at face4 does not stop face5 from being
// read. face6 has no comma, so it gives an empty name and a code of its last two bytes, one GBK
// character. face7 sits in another section and is ignored.
TEST(SkinList, NameIsBeforeTheLastCommaAndCodeIsTheLastTwoBytes) {
    const ConfigFile ini = Ini("[MAINFACE]\n"
                               "face1=晴空,01\n"
                               "face2=a,b,07\n"
                               "face3=\n"
                               "face5=深色,03\n"
                               "face6=无逗号\n"
                               "[other]\n"
                               "face7=elsewhere,09\n");
    const std::vector<Skin> skins = ReadSkinList(ini);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"晴空", "01"}, {"a,b", "07"}, {"深色", "03"}, {"", gbk::FromUtf8("逗号").substr(2)}};
    ASSERT_EQ(skins.size(), expected.size());
    for (std::size_t i = 0; i < skins.size(); ++i) {
        EXPECT_EQ(skins[i].name, gbk::FromUtf8(expected[i].first)) << i;
        EXPECT_EQ(skins[i].code, expected[i].second) << i;
    }
}

TEST(SkinList, MissingSectionOrFileGivesNoSkins) {
    EXPECT_TRUE(ReadSkinList(Ini("[mywindow]\nface=01\n")).empty());
    EXPECT_TRUE(ReadSkinList(ConfigFile()).empty());
}

// Duplicate names resolve to the first skin in vector order, and a missing name gives nullptr.
TEST(SkinList, FindByNameTakesTheFirstMatch) {
    const std::vector<Skin> skins = {{"a", "01"}, {"b", "02"}, {"a", "03"}};
    ASSERT_NE(FindSkinByName(skins, "a"), nullptr);
    EXPECT_EQ(FindSkinByName(skins, "a")->code, "01");
    EXPECT_EQ(FindSkinByName(skins, "c"), nullptr);
}

TEST(WindowSettingsTest, ReadsTranslucencyAndSkinCode) {
    // The leading space in " 1" still parses as 1; a file without [mywindow] gives translucency 0
    // and an empty skin code.
    const WindowSettings set = ReadWindowSettings(Ini("[mywindow]\ntm= 1\nface=02\n"));
    EXPECT_EQ(set.translucency, 1);
    EXPECT_EQ(set.skinCode, "02");
    const WindowSettings missing = ReadWindowSettings(Ini("[serverip]\n"));
    EXPECT_EQ(missing.translucency, 0);
    EXPECT_EQ(missing.skinCode, "");
}

// Opens the shipped defaults under KESTREL_DEFAULTS_DIR and requires that every expected key
// exists: serverip0 to serverip5, loginname0 to loginname5, tm and face in [mywindow], and face1
// to face10. At least three skins must be listed, each named and with a picture QImage can load.
TEST(InstalledDefaults, HoldEveryKeyTheClientWritesAndThreeSkinsThatLoad) {
    const std::filesystem::path defaults = KESTREL_DEFAULTS_DIR;
    ConfigFile ini;
    ASSERT_TRUE(ini.Open((defaults / "inf.ini").string()));
    std::string value;
    for (int k = 0; k <= 5; ++k) {
        EXPECT_TRUE(ini.GetValue("serverip", "serverip" + std::to_string(k), value)) << k;
        EXPECT_TRUE(ini.GetValue("loginname", "loginname" + std::to_string(k), value)) << k;
    }
    EXPECT_TRUE(ini.GetValue("mywindow", "tm", value));
    EXPECT_TRUE(ini.GetValue("mywindow", "face", value));
    for (int k = 1; k <= 10; ++k)
        EXPECT_TRUE(ini.GetValue("MAINFACE", "face" + std::to_string(k), value)) << k;

    const std::vector<Skin> skins = ReadSkinList(ini);
    ASSERT_GE(skins.size(), 3u);
    for (const Skin& skin : skins) {
        EXPECT_FALSE(skin.name.empty());
        const QImage picture(QString::fromStdString(SkinPicturePath(defaults, skin.code).string()));
        EXPECT_FALSE(picture.isNull()) << skin.code;
    }
    EXPECT_NE(FindSkinByName(skins, gbk::FromUtf8("晴空蓝")), nullptr);
    // The default window skin must be the first listed skin's code.
    EXPECT_EQ(ReadWindowSettings(ini).skinCode, skins.front().code);
    EXPECT_TRUE(std::filesystem::is_regular_file(HelpPagePath(defaults)));
}

} // namespace
} // namespace kestrel
