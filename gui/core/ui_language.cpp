/*
 * Maps the interface language choice to and from inf.ini and installs Qt translators for it.
 * UiTranslation must live as long as the texts should stay translated, because its destructor
 * removes both translators from the application.
 */
#include "gui/core/ui_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kestrel {

namespace {
constexpr const char* kSection = "mywindow";
constexpr const char* kKey = "language";

struct LanguageValue {
    UiLanguage language;
    const char* value;
};
// Reading and writing use the same table, so every written value reads back as its language.
constexpr LanguageValue kValues[] = {
    {UiLanguage::Automatic, "auto"},
    {UiLanguage::Chinese, "zh"},
    {UiLanguage::English, "en"},
};
} // namespace

UiLanguage ReadUiLanguage(const ConfigFile& ini) {
    std::string value;
    if (ini.GetValue(kSection, kKey, value))
        for (const LanguageValue& entry : kValues)
            if (value == entry.value)
                return entry.language;
    return UiLanguage::Automatic;
}

void WriteUiLanguage(ConfigFile& ini, UiLanguage language) {
    for (const LanguageValue& entry : kValues)
        if (entry.language == language)
            ini.SetValue(kSection, kKey, entry.value, false);
}

// An explicit Chinese or English choice ignores the system locale.
bool UsesEnglish(UiLanguage choice, const QLocale& system) {
    if (choice == UiLanguage::Automatic)
        return system.language() == QLocale::English;
    return choice == UiLanguage::English;
}

UiTranslation::UiTranslation(bool english) {
    if (english) {
        // Qt's own texts are English already.
        loaded_ = program_.load(QStringLiteral(":/i18n/kestrel_en.qm"));
        if (loaded_)
            QCoreApplication::installTranslator(&program_);
        return;
    }
    // The program's texts are Chinese in the source; Qt's buttons and dialogs need theirs.
    loaded_ = true;
    if (qt_.load(QStringLiteral("qtbase_zh_CN"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_);
}

// Both translators are removed, whichever of them were installed.
UiTranslation::~UiTranslation() {
    QCoreApplication::removeTranslator(&program_);
    QCoreApplication::removeTranslator(&qt_);
}

} // namespace kestrel
