/*
 * Serves a small HTTP/1.1 provider on localhost for tests, with one GET request per connection.
 * onReadyRead gathers the request head in a socket property until the blank line, parses the
 * request line and headers, and stores the masked request line and the cookie names as socket
 * properties. handle then routes by path to the account query, the web panel, a sign-up page, a
 * download or a 404. Every reply built as a Response goes out through send, which closes the
 * connection and logs a line to the log file or to stderr. Options can force a redirect, a status,
 * a delay or a huge streamed body. The accounts JSON file is read again on every lookup.
 */
#include "ProviderSim.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

// A head that grows past this size without a blank line gets its connection aborted.
constexpr qsizetype MaxRequestHead = 16 * 1024;
// Routes are matched exactly against the part of the target before the first "?".
const QByteArray AccountPath = "/quandra/index.php/quandraSoftphone/read";
const QByteArray PanelPath = "/quandra/index.php/authentication/login";
const QByteArray SignUpPath = "/quandra/index.php/signup/add";
const QByteArray DownloadPath = "/quandra/softphone.exe";

// Codes not listed are sent with the phrase "Status".
QByteArray ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The request target with the password digest hidden: after the "|" of the account query and
// in a "password=" parameter.
QByteArray Masked(QByteArray target) {
    // Replaces the bytes from start up to the next "&", or up to the end, with "***", and leaves
    // the target alone when that run is empty. For example, "?l=ana|ABC&x=1" becomes
    // "?l=ana|***&x=1".
    auto maskFrom = [&target](qsizetype start) {
        qsizetype end = target.indexOf('&', start);
        if (end < 0)
            end = target.size();
        if (end > start)
            target.replace(start, end - start, "***");
    };
    // The last plain bar or the last "%7C", whichever comes later, starts the digest; +3 skips the
    // three characters of the encoded bar. toUpper lets "%7c" match too, and since it changes only
    // ASCII letters, the positions still hold in the original.
    if (target.startsWith(AccountPath + "?")) {
        const qsizetype bar = target.lastIndexOf('|');
        const qsizetype encodedBar = target.toUpper().lastIndexOf("%7C");
        if (bar >= 0 || encodedBar >= 0)
            maskFrom(bar > encodedBar ? bar + 1 : encodedBar + 3);
    }
    // Only the first "password=" is masked; +9 skips the name and its "=".
    const qsizetype pw = target.indexOf("password=");
    if (pw >= 0)
        maskFrom(pw + 9);
    return target;
}

// Title and text are HTML-escaped, and the title is used both in the title element and in the
// heading.
QByteArray Page(const QString& title, const QString& text) {
    return QStringLiteral("<!DOCTYPE html>\n<html><head><title>%1</title></head>"
                          "<body><h1>%1</h1><p>%2</p></body></html>\n")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

// Values stay percent-encoded. A pair without "=" or with an empty name is dropped, and a repeated
// name keeps its last value because insert replaces.
QHash<QByteArray, QByteArray> QueryItems(const QByteArray& query) {
    QHash<QByteArray, QByteArray> items;
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0)
            items.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return items;
}

} // namespace

// Nothing is accepted until listen() succeeds.
ProviderSim::ProviderSim(const Options& options, QObject* parent)
    : QObject(parent), options_(options) {
    connect(&server_, &QTcpServer::newConnection, this, &ProviderSim::onNewConnection);
}

// The log file is opened in append mode before listening, so a failure to open it stops start-up;
// on either failure the error pointer is written, so it must not be null. Only the loopback
// address is served.
bool ProviderSim::listen(QString* error) {
    if (!options_.logFile.isEmpty()) {
        logFile_.setFileName(options_.logFile);
        if (!logFile_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            *error = QStringLiteral("cannot open %1").arg(options_.logFile);
            return false;
        }
    }
    if (!server_.listen(QHostAddress::LocalHost, options_.port)) {
        *error = server_.errorString();
        return false;
    }
    return true;
}

// Each line gets a millisecond timestamp and is flushed at once, so anyone following the log sees
// every request as it ends.
void ProviderSim::log(const QString& line) {
    const QByteArray text =
        (QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + line + u'\n')
            .toUtf8();
    if (logFile_.isOpen()) {
        logFile_.write(text);
        logFile_.flush();
    } else {
        std::fputs(text.constData(), stderr);
        std::fflush(stderr);
    }
}

// Every pending connection is taken, and each socket deletes itself once the client has gone.
void ProviderSim::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ProviderSim::onReadyRead(QTcpSocket* socket) {
    // One request per connection; its head is kept in the socket's property until complete.
    if (socket->property("handled").toBool()) {
        socket->readAll();
        return;
    }
    // Bytes from earlier readyRead calls are joined with the new ones, since a head can arrive
    // split over several reads.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > MaxRequestHead)
            socket->abort();
        else
            socket->setProperty("head", head);
        return;
    }
    // The flag is set before parsing, so even a rejected request ends the connection's reading;
    // any bytes after the blank line are ignored.
    socket->setProperty("handled", true);
    // Lines are split on "\n" and trimmed, which removes the trailing "\r"; a request line with
    // anything but three space-separated parts gets a 400.
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3) {
        Response bad;
        bad.status = 400;
        bad.body = Page(QStringLiteral("Bad request"), QString());
        send(socket, bad);
        return;
    }
    // Header names are lowercased for lookup, and a repeated header keeps its last value.
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            headers.insert(lines[i].left(colon).trimmed().toLower(),
                           lines[i].mid(colon + 1).trimmed());
    }
    // The masked request line is kept for the log line that send or sendHuge writes later.
    socket->setProperty(
        "requestLine",
        QString::fromLatin1(requestLine[0] + ' ' + Masked(requestLine[1]) + ' ' + requestLine[2]));
    // Only cookie names are kept, so values never reach the log; "a=1; b=2" is logged as "a,b".
    QStringList cookieNames;
    for (const QByteArray& cookie : headers.value("cookie").split(';')) {
        const QByteArray name = cookie.trimmed().split('=').first();
        if (!name.isEmpty())
            cookieNames << QString::fromLatin1(name);
    }
    socket->setProperty("cookies", cookieNames.join(u','));
    handle(socket, requestLine[0], requestLine[1], headers);
}

void ProviderSim::handle(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                         const QHash<QByteArray, QByteArray>&) {
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    const QByteArray query = question < 0 ? QByteArray() : target.mid(question + 1);
    Response response;
    // The method is checked before the path, so any non-GET request gets 405, even on an unknown
    // path.
    if (method != "GET") {
        response.status = 405;
        response.body = Page(QStringLiteral("Method not allowed"), QString());
    } else if (path == AccountPath) {
        // A huge body takes precedence over the delay and over every other account option.
        if (options_.hugeBody > 0) {
            sendHuge(socket);
            return;
        }
        if (options_.delayMs > 0) {
            // The socket is the timer's context, so the reply is dropped if the socket is deleted
            // before the delay ends.
            QTimer::singleShot(options_.delayMs, socket,
                               [this, socket, query] { send(socket, accountReply(query)); });
            return;
        }
        response = accountReply(query);
    } else if (path == PanelPath) {
        response = webPanel(query);
    } else if (path == SignUpPath) {
        response.body = Page(QStringLiteral("Sign up"),
                             QStringLiteral("New accounts are opened by the provider's staff."));
        response.note = QStringLiteral("sign-up page");
    } else if (path == DownloadPath) {
        response.contentType = "application/octet-stream";
        response.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                          QByteArray("attachment; filename=softphone.exe")));
        response.body = "Demo provider: no program is distributed here.\n";
        response.note = QStringLiteral("download");
    } else {
        response.status = 404;
        response.body = Page(QStringLiteral("Not found"), QString());
    }
    send(socket, response);
}

// The first account with the user name decides: a wrong digest there returns an empty object, even
// if a later entry has the same name. An empty result always comes with why set. A stored "digest"
// takes precedence over "password", whose MD5 is compared as uppercase hex, and the comparison is
// byte-exact, so a lowercase digest fails.
QJsonObject ProviderSim::findAccount(const QString& userName, const QByteArray& digest,
                                     QString* why) {
    QFile file(options_.accountsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1").arg(options_.accountsFile);
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *why = QStringLiteral("accounts file: %1").arg(parseError.errorString());
        return {};
    }
    for (const QJsonValue& value : doc.object().value(QLatin1String("accounts")).toArray()) {
        const QJsonObject account = value.toObject();
        if (account.value(QLatin1String("username")).toString() != userName)
            continue;
        QByteArray expected = account.value(QLatin1String("digest")).toString().toLatin1();
        if (expected.isEmpty())
            expected = QCryptographicHash::hash(
                           account.value(QLatin1String("password")).toString().toLatin1(),
                           QCryptographicHash::Md5)
                           .toHex()
                           .toUpper();
        if (digest != expected) {
            *why = QStringLiteral("wrong password for %1").arg(userName);
            return {};
        }
        return account;
    }
    *why = QStringLiteral("no account %1").arg(userName);
    return {};
}

// A redirect comes before a forced status, and both come before any parsing of the query.
ProviderSim::Response ProviderSim::accountReply(const QByteArray& query) {
    Response response;
    response.contentType = "text/html; charset=utf-8";
    if (!options_.redirectTo.isEmpty()) {
        response.status = 302;
        response.headers.append(qMakePair(QByteArray("Location"), options_.redirectTo));
        response.note = QStringLiteral("redirect");
        return response;
    }
    if (options_.status > 0) {
        response.status = options_.status;
        response.body = Page(QStringLiteral("Status %1").arg(options_.status), QString());
        response.note = QStringLiteral("forced status");
        return response;
    }
    // "l=" user name "|" digest, decoded as a web server decodes a query value (the bar may
    // arrive as "%7C"); a bar inside the user name is always encoded, so the last one splits.
    const QString lValue = QUrl::fromPercentEncoding(query.mid(2));
    // For "l=ana%7C0123" the decoded value is "ana|0123", so the user is "ana" and the digest is
    // "0123".
    const qsizetype bar = lValue.lastIndexOf(u'|');
    if (!query.startsWith("l=") || bar < 0) {
        response.body = "Array\n(\n    [msg] => Bad request\n)\n";
        response.note = QStringLiteral("rejected: malformed query");
        return response;
    }
    const QString userName = lValue.left(bar);
    QString why;
    const QJsonObject account = findAccount(userName, lValue.mid(bar + 1).toLatin1(), &why);
    if (account.isEmpty()) {
        response.body = "Array\n(\n    [msg] => Invalid username or password\n)\n";
        response.note = QStringLiteral("rejected: ") + why;
        return response;
    }
    // A fixed reply for tests that need an odd one.
    if (account.contains(QLatin1String("reply"))) {
        response.body = account.value(QLatin1String("reply")).toString().toUtf8();
        response.note = QStringLiteral("fixed reply for ") + userName;
        return response;
    }
    QByteArray body = "Array\n(\n";
    // Each key gives a "[key] => value" line. A missing version is left out, while other missing
    // keys come out with an empty value. Numbers get up to 12 significant digits, so 12.34 prints
    // as "12.34" and 5 prints as "5".
    for (const char* key : {"username", "firstname", "lastname", "credit", "currency", "version"}) {
        const QJsonValue value = account.value(QLatin1String(key));
        if (value.isUndefined() && qstrcmp(key, "version") == 0)
            continue;
        const QString text =
            value.isDouble() ? QString::number(value.toDouble(), 'g', 12) : value.toString();
        body += QByteArray("    [") + key + "] => " + text.toUtf8() + '\n';
    }
    response.body = body + ")\n";
    response.note = QStringLiteral("accepted ") + userName;
    return response;
}

// The user name is percent-decoded but the password digest is compared as it arrives, so a digest
// containing encoded bytes does not match.
ProviderSim::Response ProviderSim::webPanel(const QByteArray& query) {
    Response response;
    const auto items = QueryItems(query);
    QString why;
    const QJsonObject account =
        findAccount(QUrl::fromPercentEncoding(items.value("user")), items.value("password"), &why);
    if (account.isEmpty()) {
        response.body = Page(QStringLiteral("Web panel"), QStringLiteral("Sign-in failed."));
        response.note = QStringLiteral("web panel refused: ") + why;
        return response;
    }
    const QString name = account.value(QLatin1String("firstname")).toString() + u' ' +
                         account.value(QLatin1String("lastname")).toString();
    response.body = Page(QStringLiteral("Web panel"), QStringLiteral("Welcome, %1.").arg(name));
    response.note =
        QStringLiteral("web panel for ") + account.value(QLatin1String("username")).toString();
    return response;
}

// Content-Length is the body size, and every reply closes the connection. The cookie option adds
// the same Set-Cookie header to every reply, whatever the route.
void ProviderSim::send(QTcpSocket* socket, const Response& response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      ReasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (!options_.setCookie.isEmpty())
        head += "Set-Cookie: " + options_.setCookie + "; Path=/\r\n";
    socket->write(head + "\r\n" + response.body);
    // disconnectFromHost closes only after the queued bytes have been written, so the reply is not
    // cut off.
    socket->disconnectFromHost();
    QString line = u'"' + socket->property("requestLine").toString() + QStringLiteral("\" ") +
                   QString::number(response.status);
    if (!response.note.isEmpty())
        line += u' ' + response.note;
    const QString cookies = socket->property("cookies").toString();
    if (!cookies.isEmpty())
        line += QStringLiteral(" cookies=") + cookies;
    log(line);
}

// The header announces the full length, then the body is topped up whenever less than one block is
// queued. For 150000 bytes, the writes are 65536, 65536 and 18928 as the client reads. The count
// left is kept on the socket, and the connection closes at zero. The log line is written when
// streaming starts, not when it ends.
void ProviderSim::sendHuge(QTcpSocket* socket) {
    // Streamed in blocks as the client takes them, so the simulator itself stays small.
    static constexpr qint64 block = 64 * 1024;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                      QByteArray::number(options_.hugeBody) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    socket->setProperty("left", options_.hugeBody);
    auto pump = [socket] {
        qint64 left = socket->property("left").toLongLong();
        while (left > 0 && socket->bytesToWrite() < block) {
            const qint64 n = qMin(left, block);
            socket->write(QByteArray(n, 'x'));
            left -= n;
        }
        socket->setProperty("left", left);
        if (left == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
    log(u'"' + socket->property("requestLine").toString() +
        QStringLiteral("\" 200 huge body of %1 bytes").arg(options_.hugeBody));
}
