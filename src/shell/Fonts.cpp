#include "shell/Fonts.h"

#include <QFontDatabase>
#include <QHash>

namespace telvoro {

void UseProgramFonts() {
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Roboto"));
    QFont::insertSubstitution(QStringLiteral("Segoe UI Light"), QStringLiteral("Roboto Light"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Roboto"));
    // The contacts list's default lines; the wide fallback font would run them into the
    // remove button.
    QFont::insertSubstitution(QStringLiteral("Calibri"), QStringLiteral("Roboto Condensed"));
}

QFont ProgramFont(const QString& family) {
    // Views are built on the GUI thread only; a family is looked up once.
    static QHash<QString, QString> known;
    auto it = known.constFind(family);
    if (it == known.cend())
        it = known.insert(family, QFontDatabase::families().contains(family, Qt::CaseInsensitive)
                                      ? family
                                      : QFont::substitute(family));
    return QFont(*it);
}

} // namespace telvoro
