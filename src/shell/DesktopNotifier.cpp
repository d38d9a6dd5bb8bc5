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
const QString DefaultAction = QStringLiteral("default");

// Summaries are plain text for every notification service; the body may be read as
// markup, so outside text goes only into the summary.
QString oneLine(QString text) {
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text.trimmed();
}

} // namespace

DesktopNotifier::DesktopNotifier(const QString& busAddress, QObject* parent)
    : QObject(parent), busAddress_(busAddress) {}

bool DesktopNotifier::ensureBus() {
    // Connected on first use: the program starts without waiting for the bus.
    if (!bus_) {
        if (busAddress_.isEmpty()) {
            bus_ = QDBusConnection::sessionBus();
        } else {
            ownConnection_ = QStringLiteral("telvoro-notifier-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces);
            bus_ = QDBusConnection::connectToBus(busAddress_, ownConnection_);
        }
        if (bus_->isConnected()) {
            bus_->connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                          SLOT(actionInvoked(uint, QString)));
            bus_->connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                          SLOT(notificationClosed(uint, uint)));
        }
    }
    return bus_->isConnected();
}

DesktopNotifier::~DesktopNotifier() {
    if (!ownConnection_.isEmpty())
        QDBusConnection::disconnectFromBus(ownConnection_);
}

QString DesktopNotifier::IncomingTitle(const QString& caller) {
    return QStringLiteral("Incoming call: ") + oneLine(caller);
}

QString DesktopNotifier::MissedTitle(const QString& caller) {
    return QStringLiteral("Missed call: ") + oneLine(caller);
}

QString DesktopNotifier::MissedBody(const QDateTime& when) {
    const QLocale locale;
    const QString time = locale.toString(when.time(), QLocale::ShortFormat);
    if (when.date() == QDate::currentDate())
        return QStringLiteral("Today at ") + time;
    return locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" at ") + time;
}

void DesktopNotifier::ShowIncomingCall(int lineId, const QString& caller) {
    WithdrawIncomingCall(lineId);
    withdrawPending_.remove(lineId);
    // Stays until withdrawn: the call rings until it is answered or gone.
    notify(IncomingTitle(caller), QString(), QStringLiteral("call.incoming"), 0,
           [this, lineId](uint id) {
               if (withdrawPending_.take(lineId)) {
                   close(id);
                   return;
               }
               ours_.insert(id, lineId);
               incoming_.insert(lineId, id);
           });
}

void DesktopNotifier::WithdrawIncomingCall(int lineId) {
    if (const auto it = incoming_.constFind(lineId); it != incoming_.cend()) {
        const uint id = *it;
        incoming_.erase(it);
        ours_.remove(id);
        close(id);
        return;
    }
    withdrawPending_.insert(lineId, true);
}

void DesktopNotifier::ShowMissedCall(const QString& caller, const QDateTime& when) {
    notify(MissedTitle(caller), MissedBody(when), QStringLiteral("call.unanswered"), 0,
           [this](uint id) { ours_.insert(id, 0); });
}

void DesktopNotifier::notify(const QString& title, const QString& body, const QString& category,
                             int expireMs, std::function<void(uint)> onId) {
    if (!ensureBus())
        return;
    QDBusMessage message =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), category);
    // The installed desktop entry gives the service the program's name and icon.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("telvoro"));
    message << QStringLiteral("Telvoro") << uint(0) << QStringLiteral("call-start") << title << body
            << QStringList{DefaultAction, QStringLiteral("Show")} << hints << expireMs;
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [onId = std::move(onId)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                // No service: nothing to show and nothing to say.
                if (!reply.isError())
                    onId(reply.value());
            });
}

void DesktopNotifier::close(uint id) {
    if (!ensureBus())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                          QStringLiteral("CloseNotification"));
    message << id;
    bus_->asyncCall(message);
}

void DesktopNotifier::actionInvoked(uint id, const QString& actionKey) {
    if (ours_.contains(id) && actionKey == DefaultAction)
        emit activated();
}

void DesktopNotifier::notificationClosed(uint id, uint) {
    const auto it = ours_.constFind(id);
    if (it == ours_.cend())
        return;
    if (*it != 0 && incoming_.value(*it) == id)
        incoming_.remove(*it);
    ours_.erase(it);
}

} // namespace telvoro
