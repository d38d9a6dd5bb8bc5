/*
 * Picks the Qt platform plugin list before the application object exists, and a log note after it
 * once Qt has chosen. In a Wayland session with an X server this prefers X, and falls back to
 * Wayland.
 */
#include "DisplayPlatform.h"

namespace telvoro {

QByteArray ChooseDisplayPlatform(const QProcessEnvironment& env) {
    if (env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        return {};
    // Both must be non-empty: with WAYLAND_DISPLAY set but DISPLAY empty, the result is empty and
    // Qt chooses.
    if (env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
        env.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    // Wayland stays the fallback when the X server does not answer after all.
    return QByteArrayLiteral("xcb;wayland");
}

QString PlacementNote(const QString& platformName) {
    if (!platformName.startsWith(QStringLiteral("wayland")))
        return {};
    return QStringLiteral(
        "Telvoro: running as a native Wayland client (no X server to run through); the "
        "compositor places the windows, so the signed-in window and the incoming-call window "
        "may not appear where the program puts them");
}

} // namespace telvoro
