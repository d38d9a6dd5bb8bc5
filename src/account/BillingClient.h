#pragma once

#include "account/BillingRequests.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace telvoro {

// The HTTP client of the billing web interface: GETs of ProviderWebBase + an account query,
// one at a time (a request that becomes due while one is outstanding waits for it), cookies
// kept for the run, redirects not followed, no proxy. Every request ends with exactly one
// `finished` signal, delivered from the event loop, never from inside RequestAccount. The
// transfers themselves run in the billing module, loaded with the first request.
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

    void setTimeoutMs(int ms);
    int timeoutMs() const { return timeoutMs_; }
    void setMaxBodyBytes(qint64 bytes);

signals:
    void finished(const telvoro::AccountTransfer& transfer);

private:
    // Null when the module cannot be loaded (the reason is in `loadFailure_`).
    BillingRequests* requests();

    QString webBase_;
    BillingRequests* requests_ = nullptr;
    QString loadFailure_;
    quint64 lastId_ = 0;
    int timeoutMs_ = DefaultTimeoutMs;
    qint64 maxBodyBytes_ = DefaultMaxBodyBytes;
};

} // namespace telvoro

Q_DECLARE_METATYPE(telvoro::AccountTransfer)
