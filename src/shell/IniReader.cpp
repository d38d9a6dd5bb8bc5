#include "shell/IniReader.h"

#include <QFile>
#include <QStringDecoder>

namespace telvoro {
namespace {

// A value in matching quotes loses them; anything else stays as written.
QString unquote(QString value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Windows-1252 characters 0x80-0x9F; the rest of the code page is Latin-1.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QString fromCp1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

} // namespace

QString IniReader::decode(const QByteArray& content) {
    // Windows editors save "Unicode" as UTF-16 with a byte-order mark; the mark tells the order.
    if (content.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(content.mid(2));
    if (content.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(content.mid(2));
    QByteArray bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    // Files written on Windows are often 8-bit: a file that is not valid UTF-8 (a replacement
    // character that the bytes do not spell) is read as Windows-1252 instead, so its accented
    // letters survive.
    const bool invalid =
        text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD");
    return invalid ? fromCp1252(bytes) : text;
}

QString IniReader::read(const QString& path, const QString& section, const QString& key,
                        const QString& fallback, int maxLength) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback.left(maxLength);
    // Files this reader serves are small; an oversized one is read only up to a bound. read()
    // takes room for all it may read up front, so it asks for no more than the file holds.
    constexpr qint64 maxFileSize = 4 * 1024 * 1024;
    return readText(file.read(qMin(file.size(), maxFileSize)), section, key, fallback, maxLength);
}

QString IniReader::readText(const QByteArray& content, const QString& section, const QString& key,
                            const QString& fallback, int maxLength) {
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    bool inSection = false;
    const QStringList lines = decode(content).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(wantedSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(wantedKey, Qt::CaseInsensitive) != 0)
            continue;
        return unquote(line.mid(eq + 1).trimmed()).left(maxLength);
    }
    return fallback.left(maxLength);
}

} // namespace telvoro
