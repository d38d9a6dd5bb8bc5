#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

namespace telvoro {

// The data protection key in the freedesktop Secret Service on the session bus. Every call
// blocks until its answer or the deadline, without running an event loop: nothing else of
// the program runs meanwhile. Locked items are never unlocked here (that needs a prompt).
class SecretServiceKey {
public:
    enum class Found {
        Key,
        // The service answered: no item holds the key.
        NoEntry,
        // No bus, or no Secret Service on it.
        NoService,
        // The item is locked, damaged or unreadable, or the service erred or did not answer.
        Unavailable,
    };

    static Found Read(const QDeadlineTimer& deadline, QByteArray* key);
    // Stores a new key in the default collection; false when it cannot take it.
    static bool Write(const QByteArray& key, const QDeadlineTimer& deadline);
};

} // namespace telvoro
