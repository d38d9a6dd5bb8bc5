#pragma once

#include <QString>

namespace telvoro {

// Reads one value the way the platform INI reader does: sections and keys match without
// regard to case, the first matching key wins, blanks around names and values are dropped,
// one pair of surrounding quotes is removed, and the value is cut at `maxLength`
// characters. The file is read anew on every call; a missing file gives `fallback`.
class IniReader {
public:
    static QString read(const QString& path, const QString& section, const QString& key,
                        const QString& fallback, int maxLength);

    // The text of an INI file: UTF-16 (little or big endian) when it starts with that
    // byte-order mark, else UTF-8 (a leading byte-order mark dropped), or Windows-1252 when
    // the bytes are not valid UTF-8.
    static QString decode(const QByteArray& content);

    // The same lookup over file content already in memory.
    static QString readText(const QByteArray& content, const QString& section, const QString& key,
                            const QString& fallback, int maxLength);

    static constexpr int LangValueLimit = 255;
    static constexpr int AccountValueLimit = 2047;
};

} // namespace telvoro
