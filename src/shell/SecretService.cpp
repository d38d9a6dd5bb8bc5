/*
 * Talks to the freedesktop Secret Service on the session bus with hand-built blocking calls. Read
 * searches for items by the fixed attributes, opens a plain session, fetches the first unlocked
 * item's secret and base64-decodes it. Write opens a session and creates a new item in the default
 * collection. All steps of one operation draw on the same deadline, so together they share a
 * single time budget. Each session is closed once its one call has returned, and ServiceSecret
 * with its two operators carries the secret structure the service sends and expects.
 */
#include "shell/SecretService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <algorithm>
#include <climits>
#include <optional>

namespace telvoro {

// The Secret Service's secret: session, algorithm parameters, value, content type.
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The field order must match the service's secret structure: session path, parameters, value,
// content type. The reading operator below uses the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const ServiceSecret& s) {
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ServiceSecret& s) {
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

} // namespace telvoro

Q_DECLARE_METATYPE(telvoro::ServiceSecret)

namespace telvoro {
namespace {

using Attributes = QMap<QString, QString>;

const QString Service = QStringLiteral("org.freedesktop.secrets");
const QString ServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString DefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString NoPath = QStringLiteral("/");

// The attributes and encoding (base64 text) QtKeychain used, so the key an earlier build
// stored is found.
Attributes keyAttributes() {
    return {{QStringLiteral("server"), QStringLiteral("Telvoro")},
            {QStringLiteral("user"), QStringLiteral("data-protection-key")}};
}

QDBusConnection bus() {
    // Runs once, on the first bus() call. Read and Write both call bus() before they build or read
    // any message that carries a ServiceSecret or an attribute map.
    static const bool registered = [] {
        qDBusRegisterMetaType<ServiceSecret>();
        qDBusRegisterMetaType<Attributes>();
        return true;
    }();
    Q_UNUSED(registered);
    return QDBusConnection::sessionBus();
}

QDBusMessage method(const QString& path, const char* interface, const char* name) {
    return QDBusMessage::createMethodCall(Service, path, QString::fromLatin1(interface),
                                          QString::fromLatin1(name));
}

// Turns the shared deadline into a timeout for one call. An expired deadline gives a NoReply error
// without sending anything. A deadline that never expires (negative remaining time) gives -1, the
// bus's default timeout. Otherwise the remaining milliseconds are used, capped at INT_MAX: with
// 1500 ms left, the call waits at most 1500 ms.
QDBusMessage call(const QDBusMessage& message, const QDeadlineTimer& deadline) {
    const qint64 left = deadline.remainingTime();
    if (left == 0)
        return message.createErrorReply(QDBusError::NoReply, QStringLiteral("Timed out"));
    return bus().call(message, QDBus::Block,
                      left < 0 ? -1 : static_cast<int>(std::min<qint64>(left, INT_MAX)));
}

// Only a true reply with at least the expected number of arguments counts, so the at() calls that
// follow stay in range.
bool answered(const QDBusMessage& reply, int arguments) {
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= arguments;
}

// A session without transport encryption: the bus is the user's own.
std::optional<QDBusObjectPath> openSession(const QDeadlineTimer& deadline) {
    QDBusMessage open = method(ServicePath, "org.freedesktop.Secret.Service", "OpenSession");
    // The plain algorithm takes an empty variant as input. The reply's second argument is the
    // session path; the first is the algorithm output, unused here.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage reply = call(open, deadline);
    if (!answered(reply, 2))
        return std::nullopt;
    return qdbus_cast<QDBusObjectPath>(reply.arguments().at(1));
}

void closeSession(const QDBusObjectPath& session) {
    // Sent without waiting for an answer, so closing uses none of the deadline.
    bus().send(method(session.path(), "org.freedesktop.Secret.Session", "Close"));
}

} // namespace

SecretServiceKey::Found SecretServiceKey::Read(const QDeadlineTimer& deadline, QByteArray* key) {
    if (!bus().isConnected())
        return Found::NoService;
    QDBusMessage search = method(ServicePath, "org.freedesktop.Secret.Service", "SearchItems");
    search << QVariant::fromValue(keyAttributes());
    const QDBusMessage found = call(search, deadline);
    // Only these two errors mean that nobody owns the service name. Any other error, or a timeout,
    // is reported as Unavailable below.
    if (found.type() == QDBusMessage::ErrorMessage &&
        (found.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
         found.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")))
        return Found::NoService;
    if (!answered(found, 2))
        return Found::Unavailable;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));
    // SearchItems lists unlocked and locked matches separately. When only locked items match, the
    // key exists but cannot be read without an unlock prompt.
    if (unlocked.isEmpty())
        return locked.isEmpty() ? Found::NoEntry : Found::Unavailable;

    const auto session = openSession(deadline);
    if (!session)
        return Found::Unavailable;
    // When several unlocked items match, the first one is read.
    QDBusMessage get = method(unlocked.first().path(), "org.freedesktop.Secret.Item", "GetSecret");
    get << QVariant::fromValue(*session);
    const QDBusMessage reply = call(get, deadline);
    // Closed straight after GetSecret, whether or not it answered.
    closeSession(*session);
    if (!answered(reply, 1))
        return Found::Unavailable;
    // Decoding aborts on any error, so a damaged value is reported as Unavailable and never yields
    // a partial key.
    const auto decoded =
        QByteArray::fromBase64Encoding(qdbus_cast<ServiceSecret>(reply.arguments().at(0)).value,
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return Found::Unavailable;
    *key = decoded.decoded;
    return Found::Key;
}

bool SecretServiceKey::Write(const QByteArray& key, const QDeadlineTimer& deadline) {
    if (!bus().isConnected())
        return false;
    const auto session = openSession(deadline);
    if (!session)
        return false;
    Attributes attributes = keyAttributes();
    // Read searches on server and user only, so this extra attribute does not keep it from finding
    // the item.
    attributes.insert(QStringLiteral("type"), QStringLiteral("base64"));
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"),
         QStringLiteral("Telvoro data protection key")},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)},
    };
    QDBusMessage create =
        method(DefaultCollection, "org.freedesktop.Secret.Collection", "CreateItem");
    // Never replaces an item: a key in use must not be overwritten.
    create << properties
           << QVariant::fromValue(
                  ServiceSecret{*session, {}, key.toBase64(), QStringLiteral("text/plain")})
           << false;
    const QDBusMessage reply = call(create, deadline);
    closeSession(*session);
    if (!answered(reply, 2))
        return false;
    // CreateItem answers with the new item's path and a prompt path; "/" in either means none.
    const auto prompt = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1));
    if (prompt.path() != NoPath) {
        // The collection is locked; its unlock prompt is not shown at start.
        bus().send(method(prompt.path(), "org.freedesktop.Secret.Prompt", "Dismiss"));
        return false;
    }
    // Success only when the service named a created item.
    return qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path() != NoPath;
}

} // namespace telvoro
