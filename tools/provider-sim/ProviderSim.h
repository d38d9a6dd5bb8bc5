#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A stand-in for the provider's web site on 127.0.0.1: the billing account endpoint, the web
// panel, sign-up and download pages. Accounts come from a JSON file read anew on every
// request, so a test can change a credit between two requests.
class ProviderSim : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 0;
        QString accountsFile;
        QString logFile;       // empty: standard error
        int delayMs = 0;       // wait before answering an account request
        qint64 hugeBody = 0;   // answer account requests with a body of this many bytes
        QByteArray redirectTo; // answer account requests with 302 to this address
        int status = 0;        // answer account requests with this status (and an empty page)
        QByteArray setCookie;  // "name=value" sent with every answer
    };

    explicit ProviderSim(const Options& options, QObject* parent = nullptr);
    bool listen(QString* error);
    quint16 port() const { return server_.serverPort(); }

private:
    struct Response {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString note; // for the log
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                const QHash<QByteArray, QByteArray>& headers);
    Response accountReply(const QByteArray& query);
    Response webPanel(const QByteArray& query);
    QJsonObject findAccount(const QString& userName, const QByteArray& digest, QString* why);
    void send(QTcpSocket* socket, const Response& response);
    void sendHuge(QTcpSocket* socket);
    void log(const QString& line);

    Options options_;
    QTcpServer server_;
    QFile logFile_;
};
