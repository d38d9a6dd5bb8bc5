#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>

class QNetworkReply;

namespace telvoro {

// How one account request ended.
struct AccountTransfer {
    // Identifies the request (the value RequestAccount returned).
    quint64 id = 0;
    // A 2xx reply whose whole body arrived within the bounds.
    bool ok = false;
    // The server answered (a status line arrived), so a transfer took place; the reply timer
    // is armed for these, successful or not.
    bool transferTookPlace = false;
    // The reply body, decoded as UTF-8; empty unless `ok`.
    QString body;
    // Why it failed, for logs (never holds the address, which carries the password digest).
    QString failure;
};

// The HTTP client of the billing web interface: GETs of ProviderWebBase + an account query,
// one at a time (a request that becomes due while one is outstanding waits for it), cookies
// kept for the run, redirects not followed, no proxy. Every request ends with exactly one
// `finished` signal, delivered from the event loop, never from inside RequestAccount.
class BillingClient : public QObject {
    Q_OBJECT
public:
    // A server that has not answered completely after this long counts as a failed request.
    static constexpr int DefaultTimeoutMs = 20000;
    // A reply body larger than this is a failure, not a memory problem.
    static constexpr qint64 DefaultMaxBodyBytes = 1024 * 1024;

    explicit BillingClient(const QString& webBase, QObject* parent = nullptr);
    ~BillingClient() override;

    // Queues a GET of webBase + `accountQuery` (AccountQuery::Build) and returns its id.
    quint64 RequestAccount(const QByteArray& accountQuery);

    // A request is being transferred or waits for its turn.
    bool busy() const;

    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }
    void setMaxBodyBytes(qint64 bytes) { maxBodyBytes_ = bytes; }

signals:
    void finished(const telvoro::AccountTransfer& transfer);

private:
    struct Pending {
        quint64 id;
        QByteArray query;
    };
    void startNext();
    bool takeData();
    QString tooLarge() const;
    void onReadyRead();
    void onFinished();
    void abortWith(const QString& failure);

    QString webBase_;
    QNetworkAccessManager manager_;
    std::deque<Pending> queue_;
    QPointer<QNetworkReply> reply_;
    quint64 currentId_ = 0;
    quint64 lastId_ = 0;
    QByteArray body_;
    // Set before aborting: a time-out and an abort both show up as OperationCanceledError.
    QString abortReason_;
    QTimer deadline_;
    int timeoutMs_ = DefaultTimeoutMs;
    qint64 maxBodyBytes_ = DefaultMaxBodyBytes;
};

} // namespace telvoro

Q_DECLARE_METATYPE(telvoro::AccountTransfer)
