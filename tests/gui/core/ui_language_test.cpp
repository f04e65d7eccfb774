// The interface language: the setting in inf.ini, the choice it makes with the system's locale,
// the English translation file, and what windows and message boxes show with it.
#include "gui/core/ui_language.h"
#include "gui/room/about_dialog.h"
#include "gui/room/main_window.h"
#include "gui/room/personal_settings_dialog.h"
#include "gui/widgets/engine_text.h"
#include "gui/widgets/picture_button.h"
#include "gui/widgets/widget_prompts.h"
#include "platform/data_root.h"
#include "protocol/core/gbk.h"
#include "protocol/files/zip_archive.h"
#include "resources/art.h"
#include "tests/support/bytes.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/modal.h"
#include "tests/support/room_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::OnNextModal;

// True when the text holds at least one character of the Han script. The pattern is compiled once
// and shared by every call, and the tests use it to find any Chinese left in a string.
bool HasChinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// Every text a user can see on `window` and its visible children.
QStringList VisibleTexts(QWidget* window) {
    // The window title is taken whether or not it is empty. Empty entries are removed at the end,
    // so a widget with no tooltip or label adds nothing.
    QStringList texts{window->windowTitle()};
    // findChildren returns descendants only, so the window is put in front of the list to have its
    // own tooltip read as well.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // isVisibleTo is relative to `window`: a child hidden itself or under a hidden parent is
        // skipped, even before the window is shown.
        if (!widget->isVisibleTo(window))
            continue;
        texts << widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            texts << combo->currentText();
    }
    // Removing QString() also drops empty strings, because Qt treats a null and an empty QString
    // as equal.
    texts.removeAll(QString());
    return texts;
}

// The order of `texts` is kept, so a failure prints the Chinese texts in the order they were
// found. An empty result means nothing Chinese is shown.
QStringList ChineseAmong(const QStringList& texts) {
    QStringList chinese;
    for (const QString& text : texts)
        if (HasChinese(text))
            chinese << text;
    return chinese;
}

TEST(UiLanguageTest, SettingIsReadFromTheIniAndWrittenBack) {
    struct Case {
        const char* ini;
        UiLanguage expected;
    };
    // Only the value under [mywindow] counts. An unknown value such as "fr", a missing key, or the
    // key in another section all read as Automatic.
    for (const Case& c : {Case{"[mywindow]\nlanguage=en\n", UiLanguage::English},
                          Case{"[mywindow]\nlanguage=zh\n", UiLanguage::Chinese},
                          Case{"[mywindow]\nlanguage=auto\n", UiLanguage::Automatic},
                          Case{"[mywindow]\nlanguage=fr\n", UiLanguage::Automatic},
                          Case{"[mywindow]\ntm=0\n", UiLanguage::Automatic},
                          Case{"[other]\nlanguage=en\n", UiLanguage::Automatic}}) {
        ConfigFile ini;
        ini.Load(c.ini, {});
        EXPECT_EQ(ReadUiLanguage(ini), c.expected) << c.ini;
    }

    testing::DataFolder folder;
    folder.WriteIni("[mywindow]\ntm=1\n");
    // Each pass reopens the same file and writes over the previous pass's value. The last write,
    // Automatic, is the one the file check below expects, and it must stand as a single key after
    // three writes.
    for (const UiLanguage language :
         {UiLanguage::English, UiLanguage::Chinese, UiLanguage::Automatic}) {
        ConfigFile ini;
        ASSERT_TRUE(ini.Open(folder.infIni().string()));
        WriteUiLanguage(ini, language);
        ASSERT_TRUE(ini.Save());
        ASSERT_TRUE(ini.Open(folder.infIni().string()));
        EXPECT_EQ(ReadUiLanguage(ini), language);
    }
    // The key is added once, in its section, and the other keys stay.
    EXPECT_EQ(testing::ReadFile(folder.infIni()), "[mywindow]\ntm=1\nlanguage=auto\n");
}

// An explicit choice wins over the locale. On Automatic, only an English locale (en_US, en_GB)
// gives English, while zh_CN, de_DE and the "C" locale all give Chinese.
TEST(UiLanguageTest, ChineseUnlessEnglishIsChosenOrTheSystemSpeaksEnglish) {
    struct Case {
        UiLanguage choice;
        const char* locale;
        bool english;
    };
    for (const Case& c :
         {Case{UiLanguage::Automatic, "en_US", true}, Case{UiLanguage::Automatic, "en_GB", true},
          Case{UiLanguage::Automatic, "zh_CN", false}, Case{UiLanguage::Automatic, "de_DE", false},
          Case{UiLanguage::Automatic, "C", false}, Case{UiLanguage::Chinese, "en_US", false},
          Case{UiLanguage::English, "zh_CN", true}})
        EXPECT_EQ(UsesEnglish(c.choice, QLocale(QString::fromLatin1(c.locale))), c.english)
            << static_cast<int>(c.choice) << ' ' << c.locale;
}

// Every text of the English translation is translated, current, and English.
TEST(UiLanguageTest, TranslationFileIsComplete) {
    // The check reads the .ts source kept in the source tree, not a compiled file, so an entry
    // added without a translation fails here.
    QFile file(QStringLiteral(KESTREL_SOURCE_DIR "/resources/translations/kestrel_en.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int messages = 0;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // In a .ts file a <translation> follows its <source> in the same message, so `source`
        // still names the text the translation belongs to when a failure is printed.
        if (xml.name() == u"source") {
            source = xml.readElementText();
            ++messages;
        } else if (xml.name() == u"translation") {
            // A non-empty type attribute, such as Qt Linguist's unfinished or obsolete marks,
            // counts as a failure. Only translations with no type pass.
            const QString type = xml.attributes().value(QStringLiteral("type")).toString();
            EXPECT_TRUE(type.isEmpty()) << type.toStdString() << ": " << source.toStdString();
            const QString translation = xml.readElementText();
            EXPECT_FALSE(translation.trimmed().isEmpty()) << source.toStdString();
            EXPECT_FALSE(HasChinese(translation)) << translation.toStdString();
            // Each marker must be in both texts or in neither. Only presence is compared, not how
            // often it occurs.
            for (const QString& marker : {QStringLiteral("%1"), QStringLiteral("$KESTREL_")})
                EXPECT_EQ(source.contains(marker), translation.contains(marker))
                    << source.toStdString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // At least one <source> must have been read, so an empty or wrong file cannot pass with no
    // checks made.
    EXPECT_GT(messages, 0);
}

class TranslatedWindowsTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter selects the English translation: true for English, false for Chinese. The
    // sample skins are written before the window is built on the folder's root.
    TranslatedWindowsTest() : translation_(GetParam()) {
        testing::WriteSampleSkins(folder_);
        window_ = std::make_unique<MainWindow>(folder_.root());
        // Skin "01" is applied, the same face picture the title test samples below.
        window_->ApplyLayout({0, "01"}, {});
    }
    bool English() const { return GetParam(); }

    // translation_ is declared before folder_ and window_, so it is built before them and
    // destroyed after the window.
    UiTranslation translation_;
    testing::DataFolder folder_;
    std::unique_ptr<MainWindow> window_;
};

TEST_P(TranslatedWindowsTest, MainWindowAndPersonalSettingsSpeakOneLanguage) {
    // Both parameters expect the translation object to report itself loaded.
    ASSERT_TRUE(translation_.loaded());
    window_->show();
    const QStringList mainTexts = VisibleTexts(window_.get());
    // The settings button opens the dialog as a child of the main window, which is why findChild
    // can reach it.
    window_->button(layout::kSettingsButton)->click();
    auto* settings = window_->findChild<PersonalSettingsDialog*>();
    ASSERT_NE(settings, nullptr);
    const QStringList settingsTexts = VisibleTexts(settings);
    // In English nothing visible may contain Chinese, in either window. In Chinese, Chinese text
    // is expected, so only a few known strings are compared.
    if (English()) {
        EXPECT_EQ(ChineseAmong(mainTexts), QStringList()) << mainTexts.join('|').toStdString();
        EXPECT_EQ(ChineseAmong(settingsTexts), QStringList())
            << settingsTexts.join('|').toStdString();
        EXPECT_EQ(window_->button(layout::kSendButton)->toolTip(), "Send the message");
        EXPECT_EQ(settings->skinList()->currentText(), "Sky blue");
        EXPECT_EQ(settings->languageList()->currentText(), "Automatic");
    } else {
        EXPECT_EQ(window_->button(layout::kSendButton)->toolTip(), QStringLiteral("发送文字信息"));
        EXPECT_EQ(settings->windowTitle(), QStringLiteral("个人设置"));
        EXPECT_EQ(settings->skinList()->currentText(), QStringLiteral("晴空蓝"));
        EXPECT_EQ(settings->languageList()->currentText(), QStringLiteral("自动"));
    }
    settings->reject();
}

// The program's name on the title band is the window's own text, in the interface's language,
// whole and clear of the room's name; the skins shipped carry no title of their own under it.
TEST_P(TranslatedWindowsTest, TitleOnTheSkinSpeaksTheInterfacesLanguage) {
    window_->show();
    QLabel* title = window_->title();
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), English() ? QStringLiteral("Kestrel Video Chat")
                                       : QStringLiteral("Kestrel 视频会话"));
    // The title must fit in full: its advance in the label's own font may not exceed the label's
    // width.
    EXPECT_LE(QFontMetrics(title->font()).horizontalAdvance(title->text()), title->width());
    // The title must end strictly left of the room's caption, so the two never overlap.
    EXPECT_LT(title->geometry().right(), window_->roomCaption()->x());

    // The shipped picture is sampled at the label's window coordinates, taken one to one. Any
    // pixel with every channel above 230 counts as near-white writing under the title.
    const QImage shipped(QStringLiteral(KESTREL_DEFAULTS_DIR "/images/face/01.bmp"));
    ASSERT_FALSE(shipped.isNull());
    int whitish = 0;
    for (int y = title->y(); y <= title->geometry().bottom(); ++y)
        for (int x = title->x(); x <= title->geometry().right(); ++x) {
            const QColor pixel = shipped.pixelColor(x, y);
            whitish += pixel.red() > 230 && pixel.green() > 230 && pixel.blue() > 230;
        }
    EXPECT_EQ(whitish, 0) << "the skin's picture has writing under the title";
}

// The About box names the program's licence and those of its libraries, whole in either
// language.
TEST_P(TranslatedWindowsTest, AboutBoxShowsTheLicencesWhole) {
    window_->show();
    window_->button(layout::kAboutButton)->click();
    auto* about = window_->findChild<AboutDialog*>();
    ASSERT_NE(about, nullptr);
    QLabel* licence = about->licenceLabel();
    EXPECT_TRUE(licence->text().contains(QStringLiteral("GPL-3.0-or-later")));
    EXPECT_TRUE(licence->text().contains(QStringLiteral("LGPL-2.1+")));
    // The height the wrapped text needs at the label's width may not exceed its height; otherwise
    // the last lines are cut off.
    EXPECT_LE(licence->heightForWidth(licence->width()), licence->height())
        << "the licences are cut";
    about->reject();
}

// The translated list still writes the skin's code and the language to inf.ini.
TEST_P(TranslatedWindowsTest, PersonalSettingsStoreCodesNotCaptions) {
    window_->button(layout::kSettingsButton)->click();
    auto* settings = window_->findChild<PersonalSettingsDialog*>();
    ASSERT_NE(settings, nullptr);
    // Index 2 in the skin list must be stored as face code "03", as checked below, whatever
    // caption the list shows.
    settings->skinList()->setCurrentIndex(2);
    // The entry is found by its data, the integer value of English, so the index does not depend
    // on the order or wording of the entries.
    settings->languageList()->setCurrentIndex(
        settings->languageList()->findData(static_cast<int>(UiLanguage::English)));
    QString notice;
    // The handler is set before accept(), since the notice is expected during it. The handler
    // records the message box's text and closes the box so the test can go on.
    OnNextModal(
        [&notice](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            notice = box->text();
            box->accept();
        },
        settings);
    settings->accept();
    // The notice still uses the language the dialog was opened in, since the new choice is only
    // expected to take effect at the next start.
    EXPECT_EQ(notice, English()
                          ? QStringLiteral(
                                "The new language takes effect the next time the program starts.")
                          : QStringLiteral("界面语言将在程序下次启动时更改。"));
    // The file is reopened from disk, so the check sees what accept() actually wrote.
    ConfigFile ini;
    ASSERT_TRUE(ini.Open(folder_.infIni().string()));
    std::string face;
    ini.GetValue("mywindow", "face", face);
    EXPECT_EQ(face, "03");
    EXPECT_EQ(ReadUiLanguage(ini), UiLanguage::English);
    // The skin names in the file are untouched.
    EXPECT_NE(testing::ReadFile(folder_.infIni()).find(Gbk("暖阳橙")), std::string::npos);
}

// Engine texts are translated where they are shown; what another user typed is shown as sent.
TEST_P(TranslatedWindowsTest, MessageBoxesTranslateTheEnginesTextsOnly) {
    WidgetPrompts prompts;
    struct Case {
        std::string text;
        const char* english;
        const char* chinese;
    };
    // Whole known sentences are translated in English. The reason typed after the label, or a text
    // that only contains a known sentence behind a prefix, is shown unchanged. In Chinese every
    // case is shown as it was decoded from GBK.
    const Case cases[] = {
        {Gbk("发言速度过快。"), "You are sending messages too fast.", "发言速度过快。"},
        {Gbk("你被管理员请出此房间,程序将关闭.") + "\n" + Gbk("原因是:") + Gbk("刷屏"),
         "An administrator has expelled you from this room. The program will now close.\n"
         "Reason: 刷屏",
         "你被管理员请出此房间,程序将关闭.\n原因是:刷屏"},
        {Gbk("此房间人满"), "This room is full.", "此房间人满"},
        {Gbk("管理员警告!"), "管理员警告!", "管理员警告!"},
        {Gbk("随便说说: 发言速度过快。"), "随便说说: 发言速度过快。", "随便说说: 发言速度过快。"},
    };
    for (const Case& c : cases) {
        QString shown;
        OnNextModal([&shown](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shown = box->text();
            box->accept();
        });
        // Warn receives GBK bytes, and the result is compared with a UTF-8 QString, so the
        // decoding is checked along with the translation.
        prompts.Warn(c.text);
        EXPECT_EQ(shown, QString::fromUtf8(English() ? c.english : c.chinese));
    }
}

// The errors the data folder, the archives and received documents report are built by the
// layers below the windows; each starts with a label the windows translate, and keeps the path
// and the system's reason as they are.
TEST(TranslatedErrorsTest, FileArchiveAndDataFolderErrorsReadInTheInterfacesLanguage) {
    QTemporaryDir dir;
    const std::filesystem::path base = dir.path().toStdString();
    // "plain" is an ordinary file, so a folder cannot be created under it, and opening it as an
    // archive fails.
    testing::WriteFile(base / "plain", "not an archive");
    const struct {
        std::string error;
        const char* english; // how the translated error starts
        std::string path;    // what it is about, kept
    } cases[] = {
        {SeedDataRoot(base / "plain" / "home", base).error,
         "Cannot create the data folder: ", (base / "plain" / "home").string()},
        {SeedDataRoot(base / "home", base / "missing").error,
         "Cannot find the default data: ", (base / "missing").string()},
        {files::ExtractArchive(base / "plain", base / "out").error,
         "Cannot open the archive: ", (base / "plain").string()},
        {files::MakeArchive(base / "missing", base / "a.zip").error,
         "Not a file: ", (base / "missing").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_FALSE(c.error.empty());
        // Each pass first checks the untranslated error, which is expected exactly as built. Only
        // then does it create its own English translation, which lives until the end of the pass.
        EXPECT_EQ(ShownErrorText(c.error), QString::fromStdString(c.error)) << "Chinese as built";
        const UiTranslation english(true);
        ASSERT_TRUE(english.loaded());
        const QString shown = ShownErrorText(c.error);
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.english))) << shown.toStdString();
        // The path is expected verbatim inside the translated text, alongside the translated
        // label.
        EXPECT_TRUE(shown.contains(QString::fromStdString(c.path))) << shown.toStdString();
        EXPECT_FALSE(HasChinese(shown)) << shown.toStdString();
    }
}

// What goes on the wire never depends on the language shown.
class WireUnderEnglishTest : public test::RoomTest {
protected:
    UiTranslation english_{true};
};

// The English translation is loaded while the record is composed and sent. The expected bytes are
// fixed, so the wire may not depend on the interface.
TEST_F(WireUnderEnglishTest, ChatRecordKeepsTheChineseTargetAndTheActionIndex) {
    ASSERT_TRUE(english_.loaded());
    ChatComposer& composer = room.composer();
    ASSERT_FALSE(composer.Targets().empty());
    EXPECT_EQ(composer.Targets().front(), Gbk("所有人"));
    // Action 2, whisper on, and colour 255,0,1 each have a fixed place in the expected record
    // below: "2", "TRUE" and "255,0,1".
    composer.SetAction(2);
    composer.SetWhisper(true);
    ASSERT_TRUE(composer.ChooseColour({255, 0, 1}));
    composer.SetInput("hi");
    ASSERT_TRUE(composer.Send());
    ASSERT_EQ(link.sent.size(), 1u);
    // The target is "所有人" in GBK whatever the interface shows for it.
    const std::string expected =
        test::Hex("1E") + std::string(30, '*') + test::Short("2") + test::Hex("00 00 00 00") +
        test::Short("hi") + test::Short("TRUE") + test::Short("0302001me") +
        test::Hex("06 CB F9 D3 D0 C8 CB") + test::Short("255,0,1") + test::Hex("00 00");
    // Wire(0) holds the bytes of the single record sent, which must match the whole expected
    // record.
    EXPECT_EQ(link.Wire(0), expected);
}

QImage Drawn(const QString& name, qreal ratio) {
    // Renders the named picture at its designed size with the given ratio. The tests use 1.0 and
    // 2.0 for 100 % and 200 %.
    return art::Picture(name, art::DesignedSize(name), ratio).toImage();
}

// Whether the columns of `a` and `b` left of `left` and from `right` on are the same.
bool SameOutside(const QImage& a, const QImage& b, int left, int right) {
    // Every row is compared, but columns from `left` up to `right - 1` are skipped. At ratio 2
    // with 41 and 114, columns 82 to 227 may differ.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((x < left || x >= right) && a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

struct DrawnWord {
    const char* picture;
    const char* chinese;
    const char* english;
};
constexpr DrawnWord kDrawnWords[] = {
    {"button_send", "发送", "Send"},
    {"button_video_start", "开视频", "Cam on"},
    {"button_board_hide", "收白板", "Hide"},
    {"login_ok", "登录", "Log in"},
    {"login_register", "注册", "Sign up"},
    {"login_background", "登录到聊天室服务器", "Log in to a chat room server"},
    {"about", "视频会话", "Video Chat"},
};

TEST(TranslatedArtTest, PicturesDrawTheirWordsInTheInterfaceLanguage) {
    for (const DrawnWord& word : kDrawnWords) {
        const QString name = QString::fromLatin1(word.picture);
        // Before any translation is installed, the drawing must carry the Chinese word as element
        // text between '>' and '<'.
        const QString chinese = QString::fromUtf8(art::Drawing(name));
        EXPECT_TRUE(chinese.contains(QStringLiteral(">%1<").arg(QString::fromUtf8(word.chinese))))
            << word.picture;
        const QImage chinesePicture = Drawn(name, 1.0);
        const QImage chineseSharp = Drawn(name, 2.0);

        // The English translation is created inside the loop, so each pass takes its Chinese
        // drawing and pictures before it is installed.
        const UiTranslation english(true);
        ASSERT_TRUE(english.loaded());
        const QString drawing = QString::fromUtf8(art::Drawing(name));
        EXPECT_TRUE(drawing.contains(QStringLiteral(">%1<").arg(QString::fromLatin1(word.english))))
            << word.picture;
        EXPECT_FALSE(HasChinese(drawing)) << word.picture;
        // The rendered pictures must change at both ratios, not only the drawing's text.
        EXPECT_NE(Drawn(name, 1.0), chinesePicture) << word.picture;
        EXPECT_NE(Drawn(name, 2.0), chineseSharp) << word.picture;
    }
}

// Where the glyph of a picture button ends and where its face ends, in designed units.
struct LabelRoom {
    const char* picture;
    int left;
    int right;
};
// Two button families: picture buttons with label room from 41 to 114, and login buttons with
// label room from 62 to 170.
constexpr LabelRoom kLabelRooms[] = {
    {"button_register", 41, 114},    {"button_profile", 41, 114},
    {"button_files", 41, 114},       {"button_send", 41, 114},
    {"button_video_start", 41, 114}, {"button_video_stop", 41, 114},
    {"button_voice_start", 41, 114}, {"button_voice_stop", 41, 114},
    {"button_board_open", 41, 114},  {"button_board_hide", 41, 114},
    {"login_ok", 62, 170},           {"login_register", 62, 170},
    {"login_cancel", 62, 170},       {"login_help", 62, 170},
};

// An English label stays between the glyph and the button's edge at 100 % and 200 %: outside
// that room the English picture is the Chinese one.
TEST(TranslatedArtTest, EnglishLabelsFitBetweenTheGlyphAndTheEdge) {
    for (const qreal ratio : {1.0, 2.0}) {
        for (const LabelRoom& room : kLabelRooms) {
            const QString name = QString::fromLatin1(room.picture);
            const QImage chinese = Drawn(name, ratio);
            // The Chinese picture is taken before the translation is created, and the English one
            // after, within the same pass.
            const UiTranslation english(true);
            const QImage shown = Drawn(name, ratio);
            EXPECT_TRUE(
                SameOutside(chinese, shown, qRound(room.left * ratio), qRound(room.right * ratio)))
                << room.picture << " at " << ratio;
        }
    }
}

// A translation far longer than the button is drawn smaller instead of over the glyph.
TEST(TranslatedArtTest, ALongTranslationIsDrawnSmaller) {
    // Only "发送" in the "Art" context gets a long word. For every other text an empty result is
    // returned, which Qt takes as no translation from this translator.
    class LongWords : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*,
                          int) const override {
            return QByteArrayView(context) == "Art" && QString::fromUtf8(source) == u"发送"
                       ? QStringLiteral("Sendsendsendsendsend")
                       : QString();
        }
    };
    const QImage chinese = Drawn(QStringLiteral("button_send"), 1.0);
    LongWords translator;
    // The translator is installed only around the drawing and rendering, and removed before the
    // checks so later tests do not see it.
    QCoreApplication::installTranslator(&translator);
    const QString drawing = QString::fromUtf8(art::Drawing(QStringLiteral("button_send")));
    const QImage shown = Drawn(QStringLiteral("button_send"), 1.0);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(drawing.contains(QStringLiteral(">Sendsendsendsendsend<")));
    // Being drawn smaller is checked by the absence of this font-size attribute. The unchanged
    // region checked below is the one at ratio 1.0, columns 41 to 113.
    EXPECT_FALSE(drawing.contains(QStringLiteral("font-size=\"21\"")));
    EXPECT_NE(shown, chinese);
    EXPECT_TRUE(SameOutside(chinese, shown, 41, 114));
}

// false runs as "Chinese" and true as "English" in the test names.
INSTANTIATE_TEST_SUITE_P(Languages, TranslatedWindowsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "Chinese"; });

} // namespace
} // namespace kestrel
