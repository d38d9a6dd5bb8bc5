/*
 * Shows call notices through the freedesktop Notifications service on D-Bus. Notify calls are
 * asynchronous and the service's id arrives later in a callback. incomingPending_ therefore tracks
 * calls still waiting for an id, and withdrawPending_ tracks withdrawals asked for meanwhile;
 * those notices are closed as soon as their id arrives. Missed calls build up into one notice,
 * replaced in place through missedId_, with at most one Notify in flight and missedStale_
 * triggering a resend. The service's ActionInvoked and NotificationClosed signals keep the maps in
 * step and raise activated(). Connect must be called before anything is shown.
 */
#include "shell/DesktopNotifier.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLocale>
#include <QUuid>
#include <QVariantMap>

namespace telvoro {
namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// This is the action key the notification specification reserves for activating the notice itself.
const QString DefaultAction = QStringLiteral("default");
// How long the end of the program waits for the service to take its notices away.
constexpr int ExitWaitMs = 500;

// Summaries are plain text for every notification service; the body may be read as
// markup, so outside text goes only into the summary.
QString oneLine(QString text) {
    // For example, a caller text "a\nb" becomes "a b".
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text.trimmed();
}

} // namespace

// Nothing connects until Connect is called.
DesktopNotifier::DesktopNotifier(const QString& busAddress, QObject* parent)
    : QObject(parent), busAddress_(busAddress) {}

DesktopNotifier::~DesktopNotifier() {
    // Only the private, named connection is closed here; the shared session bus is left alone.
    if (!ownConnection_.isEmpty())
        QDBusConnection::disconnectFromBus(ownConnection_);
}

// Once bus_ holds a connection, connected or not, later calls do nothing.
void DesktopNotifier::Connect() {
    if (bus_)
        return;
    if (busAddress_.isEmpty()) {
        bus_ = QDBusConnection::sessionBus();
    } else {
        // A UUID gives each notifier its own connection name.
        ownConnection_ = QStringLiteral("telvoro-notifier-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
        bus_ = QDBusConnection::connectToBus(busAddress_, ownConnection_);
    }
    // The signals are subscribed only when connected. Otherwise Connected() is false and every
    // show or close does nothing.
    if (bus_->isConnected()) {
        bus_->connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
        bus_->connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
    }
}

bool DesktopNotifier::Connected() const {
    return bus_ && bus_->isConnected();
}

QString DesktopNotifier::IncomingTitle(const QString& caller) {
    return QStringLiteral("Incoming call: ") + oneLine(caller);
}

// For example, a count of 3 gives "3 missed calls, the last from X".
QString DesktopNotifier::MissedTitle(const QString& caller, int count) {
    if (count <= 1)
        return QStringLiteral("Missed call: ") + oneLine(caller);
    return QStringLiteral("%1 missed calls, the last from %2").arg(count).arg(oneLine(caller));
}

QString DesktopNotifier::MissedBody(const QDateTime& when) {
    const QLocale locale;
    const QString time = locale.toString(when.time(), QLocale::ShortFormat);
    // The date is compared with today's local date; older calls get the locale's short date.
    if (when.date() == QDate::currentDate())
        return QStringLiteral("Today at ") + time;
    return locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" at ") + time;
}

void DesktopNotifier::ShowIncomingCall(quint64 call, const QString& caller) {
    if (!Connected())
        return;
    // Showing the same call again first withdraws its earlier notice. It then drops any pending
    // withdrawal, so the new notice is not closed on arrival.
    WithdrawIncomingCall(call);
    withdrawPending_.remove(call);
    incomingPending_.insert(call);
    // Stays until withdrawn: the call rings until it is answered or gone.
    notify(0, IncomingTitle(caller), QString(), QStringLiteral("call.incoming"),
           [this, call](uint id) {
               incomingPending_.remove(call);
               // An id of 0 means the Notify call failed, so there is nothing to track.
               if (id == 0)
                   return;
               if (withdrawPending_.remove(call))
                   close(id);
               else
                   incoming_.insert(call, id);
           });
}

void DesktopNotifier::WithdrawIncomingCall(quint64 call) {
    // A known id is closed now. A call still waiting for its id is remembered and closed when the
    // id arrives. Any other call is ignored.
    if (const auto it = incoming_.constFind(call); it != incoming_.cend()) {
        const uint id = *it;
        incoming_.erase(it);
        close(id);
    } else if (incomingPending_.contains(call)) {
        withdrawPending_.insert(call);
    }
}

// Each close blocks for up to 500 ms so the notices are gone before exit. Calls still waiting are
// marked for closing, which happens only if their reply is still handled.
void DesktopNotifier::WithdrawAll() {
    for (const uint id : std::as_const(incoming_))
        close(id, true);
    incoming_.clear();
    for (const quint64 call : std::as_const(incomingPending_))
        withdrawPending_.insert(call);
}

void DesktopNotifier::ShowMissedCall(const QString& caller, const QDateTime& when) {
    if (!Connected())
        return;
    // The count and the latest caller and time build up. For example, three missed calls give one
    // notice reading "3 missed calls, the last from …".
    ++missedCount_;
    missedCaller_ = caller;
    missedWhen_ = when;
    // The id to replace is known only after the reply, so a second Notify must wait for the first.
    if (missedInFlight_) {
        missedStale_ = true; // sent again, replacing it, once the service has numbered it
        return;
    }
    sendMissed();
}

// With missedId_ at 0 the service makes a new notice; otherwise it replaces that one.
void DesktopNotifier::sendMissed() {
    missedInFlight_ = true;
    missedStale_ = false;
    notify(missedId_, MissedTitle(missedCaller_, missedCount_), MissedBody(missedWhen_),
           QStringLiteral("call.unanswered"), [this](uint id) {
               missedInFlight_ = false;
               // A failed call stores 0, so the next send makes a new notice.
               missedId_ = id;
               if (missedStale_)
                   sendMissed();
           });
}

void DesktopNotifier::notify(uint replaces, const QString& title, const QString& body,
                             const QString& category, std::function<void(uint)> onId) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), category);
    // The installed desktop entry gives the service the program's name and icon.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("telvoro"));
    // The arguments follow the Notify signature: app name, replaces id, icon, summary, body,
    // action key/label pairs, hints and timeout, where 0 means the notice never expires.
    message << QStringLiteral("Telvoro") << replaces << QStringLiteral("call-start") << title
            << body << QStringList{DefaultAction, QStringLiteral("Show")} << hints << 0;
    // The watcher is parented to this object and deleted with deleteLater once finished.
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [onId = std::move(onId)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                // No service: nothing to show and nothing to say.
                onId(reply.isError() ? 0 : reply.value());
            });
}

// wait selects a blocking call limited to ExitWaitMs; otherwise the call is sent without waiting
// for a reply.
void DesktopNotifier::close(uint id, bool wait) {
    if (!Connected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                          QStringLiteral("CloseNotification"));
    message << id;
    if (wait)
        bus_->call(message, QDBus::Block, ExitWaitMs);
    else
        bus_->asyncCall(message);
}

void DesktopNotifier::actionInvoked(uint id, const QString& actionKey) {
    // The service broadcasts these signals for every program, so ids not held here are ignored; 0
    // is the not-found value of the reverse lookup.
    const bool ours = (missedId_ != 0 && id == missedId_) || incoming_.key(id, 0) != 0;
    if (!ours || actionKey != DefaultAction)
        return;
    if (id == missedId_) {
        // Seen: the next missed call starts a new count.
        close(id);
        missedId_ = 0;
        missedCount_ = 0;
    }
    // An incoming-call notice raises activated as well, but it stays open until it is withdrawn.
    emit activated();
}

void DesktopNotifier::notificationClosed(uint id, uint) {
    // Once the missed-calls notice is dismissed or expires, the next missed call starts a new
    // notice and count.
    if (missedId_ != 0 && id == missedId_) {
        missedId_ = 0;
        missedCount_ = 0;
        return;
    }
    // A closed incoming notice is forgotten, so a later withdrawal does not close an id that no
    // longer exists.
    const quint64 call = incoming_.key(id, 0);
    if (call != 0)
        incoming_.remove(call);
}

} // namespace telvoro
