#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace telvoro {

// Desktop notifications through the freedesktop notification service on the session bus.
// Every call is asynchronous and a missing service (or bus) makes them do nothing: the
// program works the same without one.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // An empty address: the session bus.
    explicit DesktopNotifier(const QString& busAddress = {}, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // A call ringing on the line; `caller` is shown as plain text. Replaces the line's
    // earlier notice.
    void ShowIncomingCall(int lineId, const QString& caller);
    // Takes the line's incoming-call notice away (answered, rejected, gone).
    void WithdrawIncomingCall(int lineId);
    // A call that rang out unanswered, with when it came.
    void ShowMissedCall(const QString& caller, const QDateTime& when);

    // Titles of the notices; tests compare them.
    static QString IncomingTitle(const QString& caller);
    static QString MissedTitle(const QString& caller);
    static QString MissedBody(const QDateTime& when);

signals:
    // The user clicked one of our notices.
    void activated();

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    // Sends the notice; `onId` gets the id the service gave it.
    void notify(const QString& title, const QString& body, const QString& category, int expireMs,
                std::function<void(uint)> onId);
    void close(uint id);

    bool ensureBus();

    QString busAddress_;
    std::optional<QDBusConnection> bus_;
    QString ownConnection_;     // the name of a connection this object opened, to close it
    QHash<uint, int> ours_;     // notice id -> line (0 for a missed call)
    QHash<int, uint> incoming_; // line -> notice id
    // A withdrawal that came before the service gave the notice its id.
    QHash<int, bool> withdrawPending_;
};

} // namespace telvoro
