// The interface language: Chinese unless the user or an English system asks for English. The
// choice is kept in inf.ini and changes only what the program shows, never what it sends or
// stores.
#pragma once

#include "protocol/core/config_file.h"

#include <QLocale>
#include <QTranslator>

namespace kestrel {

enum class UiLanguage { Automatic, Chinese, English };

// [mywindow] language: "auto", "zh" or "en"; a missing or unknown value is Automatic.
UiLanguage ReadUiLanguage(const ConfigFile& ini);
void WriteUiLanguage(ConfigFile& ini, UiLanguage language);

// Automatic follows the system only when it speaks English; Chinese stays the default.
bool UsesEnglish(UiLanguage choice, const QLocale& system);

// The program's and Qt's own translations for one language, installed for its lifetime.
class UiTranslation {
public:
    explicit UiTranslation(bool english);
    ~UiTranslation();
    UiTranslation(const UiTranslation&) = delete;
    UiTranslation& operator=(const UiTranslation&) = delete;

    // False when the English translation could not be loaded (the texts stay Chinese).
    bool loaded() const { return loaded_; }

private:
    QTranslator program_;
    QTranslator qt_;
    bool loaded_ = false;
};

} // namespace kestrel
