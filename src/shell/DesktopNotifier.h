#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace telvoro {

// Desktop notifications through the freedesktop notification service on the session bus.
// Every call is asynchronous and a missing service (or bus) makes them do nothing: the
// program works the same without one. Nothing is sent before Connect().
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // An empty address: the session bus.
    explicit DesktopNotifier(const QString& busAddress = {}, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Joins the bus. Done once, from the event loop after start-up: joining can wait on the
    // bus, which must not happen inside an engine callback.
    void Connect();
    bool Connected() const;

    // A call ringing; `call` names it for the withdrawal, `caller` is shown as plain text.
    void ShowIncomingCall(quint64 call, const QString& caller);
    // Takes the call's ringing notice away (answered, rejected, gone), also when the service
    // has not yet said which notice it is.
    void WithdrawIncomingCall(quint64 call);
    // A call that rang out unanswered. Missed calls share one notice that counts them and
    // names the last caller, until the user clicks or dismisses it.
    void ShowMissedCall(const QString& caller, const QDateTime& when);
    // Takes every ringing notice away and waits briefly for the service to hear it: the
    // program is about to end or restart.
    void WithdrawAll();

    // Missed calls the current missed-calls notice counts.
    int MissedCount() const { return missedCount_; }

    static QString IncomingTitle(const QString& caller);
    // "Missed call: Bob" for one, "3 missed calls, the last from Bob" for more.
    static QString MissedTitle(const QString& caller, int count = 1);
    static QString MissedBody(const QDateTime& when);

signals:
    // The user clicked one of our notices.
    void activated();

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    // Sends the notice, replacing `replaces` (0: a new one); `onId` gets the service's id,
    // or 0 when it failed.
    void notify(uint replaces, const QString& title, const QString& body, const QString& category,
                std::function<void(uint)> onId);
    void sendMissed();
    void close(uint id, bool wait = false);

    QString busAddress_;
    std::optional<QDBusConnection> bus_;
    QString ownConnection_;         // the name of a connection this object opened, to close it
    QHash<quint64, uint> incoming_; // call -> its ringing notice
    QSet<quint64> incomingPending_; // calls whose notice the service has not yet numbered
    QSet<quint64> withdrawPending_; // of those, the ones already withdrawn
    // The missed-calls notice: how many it counts, its caller and time, its id (0: none).
    int missedCount_ = 0;
    QString missedCaller_;
    QDateTime missedWhen_;
    uint missedId_ = 0;
    bool missedInFlight_ = false;
    bool missedStale_ = false; // changed while its last sending was on its way
};

} // namespace telvoro
