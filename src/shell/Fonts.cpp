#include "shell/Fonts.h"

#include <QFont>

namespace telvoro {

void UseProgramFonts() {
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Roboto"));
    QFont::insertSubstitution(QStringLiteral("Segoe UI Light"), QStringLiteral("Roboto Light"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Roboto"));
}

} // namespace telvoro
