#pragma once

#include <QString>
#include <QTimer>

namespace telvoro {

// The window's timers carry their names, so tests and people find them by objectName.
inline QTimer* NamedTimer(QObject* parent, const char* name, int intervalMs,
                          bool singleShot = true) {
    auto* t = new QTimer(parent);
    t->setObjectName(QLatin1String(name));
    t->setInterval(intervalMs);
    t->setSingleShot(singleShot);
    return t;
}

// Starts a one-shot timer unless it is already armed: arming an armed timer changes nothing
// (QTimer::start would restart the count).
inline void ArmTimer(QTimer* timer) {
    if (!timer->isActive())
        timer->start();
}

} // namespace telvoro
