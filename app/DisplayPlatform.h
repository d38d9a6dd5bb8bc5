#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace telvoro {

// A Wayland compositor does not let a client place its own windows, and the program places
// the signed-in window and the incoming-call popup itself. In a Wayland session that offers
// an X server (XWayland) the program therefore runs as an X client. Returns the value for
// QT_QPA_PLATFORM to set before the application object is built, or empty to leave Qt's
// own choice: outside Wayland, without an X server, or when the user chose a platform.
QByteArray ChooseDisplayPlatform(const QProcessEnvironment& env);

// A line for the log when the program runs on a platform where its windows cannot be
// placed (a Wayland session without XWayland); empty otherwise.
QString PlacementNote(const QString& platformName);

} // namespace telvoro
