#include "shell/Autostart.h"

#include "shell/AtomicFile.h"
#include "shell/Failure.h"
#include "shell/Paths.h"

#include <QFile>

namespace telvoro::Autostart {
namespace {

// Quotes a path for the Exec key of a desktop entry, so blanks and reserved characters in
// the executable's path cannot split or alter the command.
QString quoteExec(const QString& path) {
    QString out = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    // '%' introduces field codes; a literal one is doubled.
    return out.replace(u'%', QStringLiteral("%%"));
}

// The desktop entry format's escapes for a string value.
QString escapeValue(QString value) {
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\t', QStringLiteral("\\t"));
    value.replace(u'\r', QStringLiteral("\\r"));
    return value;
}

} // namespace

QString EntryFile() {
    return Paths::ConfigHome() + QStringLiteral("/autostart/QuandraPhone.desktop");
}

void Write(const QString& executable) {
    // TryExec: once the program is removed, the session skips the entry it left behind.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Telvoro\n"
                                         "TryExec=%1\n"
                                         "Exec=%2\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(escapeValue(executable), escapeValue(quoteExec(executable)));
    QString error;
    if (!WriteFileAtomically(EntryFile(), entry.toUtf8(), &error))
        throw Failure(QStringLiteral("Cannot write the start-up entry: %1").arg(error));
}

void Delete() {
    QFile f(EntryFile());
    if (f.exists() && !f.remove())
        throw Failure(QStringLiteral("Cannot delete the start-up entry: %1").arg(f.errorString()));
}

bool Exists() {
    return QFile::exists(EntryFile());
}

} // namespace telvoro::Autostart
