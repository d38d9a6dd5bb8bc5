/*
 * Stands in for the desktop's notification service on a private bus. start() connects under a
 * fixed connection name and exports the public slots at the standard object path, so the program's
 * Notify and CloseNotification calls land in notices_. Tests read those records back, and click()
 * sends the signal a desktop sends when the user activates a notice.
 */
#include "support/NotificationService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace telvoro::test {
namespace {
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

NotificationService::~NotificationService() {
    // Only a started service has a named connection to drop.
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
}

bool NotificationService::start(const QString& busAddress) {
    connectionName_ = QStringLiteral("test-notification-service");
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName_);
    // Each step needs the one before: the object is exported only on a live connection, and the
    // service name is taken last.
    return bus.isConnected() && bus.registerObject(Path, this, QDBusConnection::ExportAllSlots) &&
           bus.registerService(Interface);
}

QList<NotificationService::Notice>
NotificationService::noticesStartingWith(const QString& prefix) const {
    QList<Notice> found;
    for (const Notice& n : notices_)
        if (n.summary.startsWith(prefix))
            found.append(n);
    return found;
}

void NotificationService::click(uint id) {
    QDBusMessage signal =
        QDBusMessage::createSignal(Path, Interface, QStringLiteral("ActionInvoked"));
    // The action key "default" is what an application receives when the notice itself is clicked;
    // it is sent from the service's path and interface so that a listener filtering on those gets
    // it.
    signal << id << QStringLiteral("default");
    QDBusConnection(connectionName_).send(signal);
}

uint NotificationService::Notify(const QString& appName, uint replacesId, const QString&,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap& hints,
                                 int expireTimeout) {
    Notice n;
    // A nonzero replacesId keeps that id even when no notice has it; only fresh notices advance
    // nextId_, so the first gets 1 and the next 2.
    n.id = replacesId != 0 ? replacesId : nextId_++;
    // A replacement updates the notice in place, as a desktop's service shows it.
    for (Notice& shown : notices_) {
        if (replacesId != 0 && shown.id == replacesId) {
            shown.summary = summary;
            shown.body = body;
            shown.closed = false;
            return shown.id;
        }
    }
    n.appName = appName;
    n.summary = summary;
    n.body = body;
    n.actions = actions;
    n.hints = hints;
    n.expireTimeout = expireTimeout;
    notices_.append(n);
    return n.id;
}

void NotificationService::CloseNotification(uint id) {
    // A closed notice stays in notices_ with closed set; an unknown id changes nothing.
    for (Notice& n : notices_)
        if (n.id == id)
            n.closed = true;
}

QStringList NotificationService::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

QString NotificationService::GetServerInformation(QString& vendor, QString& version,
                                                  QString& specVersion) {
    vendor = QStringLiteral("Telvoro tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

} // namespace telvoro::test
