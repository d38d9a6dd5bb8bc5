#include "shell/Fonts.h"

#include <QFont>

namespace telvoro {

void UseProgramFonts() {
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Roboto"));
    QFont::insertSubstitution(QStringLiteral("Segoe UI Light"), QStringLiteral("Roboto Light"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Roboto"));
    // The contacts list's default lines; the wide fallback font would run them into the
    // remove button.
    QFont::insertSubstitution(QStringLiteral("Calibri"), QStringLiteral("Roboto Condensed"));
}

} // namespace telvoro
