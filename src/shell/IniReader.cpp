#include "shell/IniReader.h"

#include <QFile>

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

} // namespace

QString IniReader::read(const QString& path, const QString& section, const QString& key,
                        const QString& fallback, int maxLength) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback.left(maxLength);
    // Files this reader serves are small; an oversized one is read only up to a bound.
    constexpr qint64 maxFileSize = 4 * 1024 * 1024;
    return readText(file.read(maxFileSize), section, key, fallback, maxLength);
}

QString IniReader::readText(const QByteArray& content, const QString& section, const QString& key,
                            const QString& fallback, int maxLength) {
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    bool inSection = false;
    const QList<QByteArray> lines = content.split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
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
