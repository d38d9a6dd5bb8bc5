#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace telvoro::test {

// A desktop notification service (org.freedesktop.Notifications) on a given bus, inside the
// test process: it records what it is asked to show and close, and clicks notices on demand.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        bool closed = false;
    };

    NotificationService() = default;
    ~NotificationService() override;

    // Connects to the bus and takes the service name; false when either fails.
    bool start(const QString& busAddress);

    const QList<Notice>& notices() const { return notices_; }
    // Notices whose summary starts with `prefix`.
    QList<Notice> noticesStartingWith(const QString& prefix) const;
    // The user clicks the notice.
    void click(uint id);

public slots:
    // The service's methods, called over the bus.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QString connectionName_;
    QList<Notice> notices_;
    uint nextId_ = 1;
};

} // namespace telvoro::test
