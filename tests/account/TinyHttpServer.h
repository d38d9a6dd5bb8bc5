#pragma once

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace telvoro::test {

// A one-request-per-connection HTTP server on 127.0.0.1 for client tests: records every
// request head as received and hands the socket to `answer` (default: 200 "ok"). Given a
// TLS configuration (key and certificate), it speaks HTTPS as "localhost".
class TinyHttpServer : public QTcpServer {
public:
    using Answer = std::function<void(QTcpSocket*, const QByteArray& head)>;

    explicit TinyHttpServer(const QSslConfiguration& tls = {}) : tls_(tls) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                    socket->setProperty("head", head);
                    const qsizetype end = head.indexOf("\r\n\r\n");
                    if (end < 0 || socket->property("seen").toBool())
                        return;
                    socket->setProperty("seen", true);
                    requests.append(head.left(end + 2));
                    answer(socket, requests.last());
                });
            }
        });
    }

    QByteArray base() const {
        return (tls_.isNull() ? "http://127.0.0.1:" : "https://localhost:") +
               QByteArray::number(serverPort()) + "/base/";
    }

    // Writes a complete answer and closes the connection.
    static void Reply(QTcpSocket* socket, const QByteArray& statusLine, const QByteArray& body,
                      const QByteArray& extraHeaders = {}) {
        socket->write("HTTP/1.1 " + statusLine +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
        socket->disconnectFromHost();
    }

    // The value of header `name` in a recorded request head, or a null array.
    static QByteArray Header(const QByteArray& head, const QByteArray& name) {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

    QList<QByteArray> requests;
    Answer answer = [](QTcpSocket* socket, const QByteArray&) { Reply(socket, "200 OK", "ok"); };

protected:
    void incomingConnection(qintptr descriptor) override {
        if (tls_.isNull())
            return QTcpServer::incomingConnection(descriptor);
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(tls_);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }

private:
    QSslConfiguration tls_;
};

} // namespace telvoro::test
