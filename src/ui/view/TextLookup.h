#pragma once

#include <QString>

namespace telvoro {

inline const QString EnglishLanguage = QStringLiteral("English (English)");

// The language in use; "English (English)" at start.
QString& CurrentLanguage();

// The translation of `english` in `language`'s section of Lang.ini (read anew on every call),
// or `english` itself when the file, section or key is missing or the value is empty.
QString TranslateText(const QString& language, const QString& english);
// The same against a given translations file.
QString TranslateTextFrom(const QString& langIni, const QString& language, const QString& english);

} // namespace telvoro
