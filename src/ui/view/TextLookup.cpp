/*
 * Looks up interface texts in a translations file, falling back to the English text, and keeps the
 * language in use in one shared static string.
 */
#include "ui/view/TextLookup.h"

#include "shell/IniReader.h"
#include "shell/Paths.h"

namespace telvoro {

QString& CurrentLanguage() {
    static QString language = EnglishLanguage;
    return language;
}

QString TranslateTextFrom(const QString& langIni, const QString& language, const QString& english) {
    const QString value =
        IniReader::read(langIni, language, english, QString(), IniReader::LangValueLimit);
    // A missing key and an empty value both read as empty here, so either one shows the English
    // text.
    return value.isEmpty() ? english : value;
}

QString TranslateText(const QString& language, const QString& english) {
    return TranslateTextFrom(Paths::LangIni(), language, english);
}

} // namespace telvoro
