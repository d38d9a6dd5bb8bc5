// The billing module: the HTTP transfers of the billing client, on QNetworkAccessManager.
#include "account/BillingRequests.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace telvoro {
namespace {

// Gives the enumerator's name as Qt's meta-object data spells it, e.g. "HostNotFoundError";
// onFinished uses it as the failure text when no earlier check explains the end.
QString ErrorName(QNetworkReply::NetworkError error) {
    return QString::fromLatin1(
        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// Runs queued GET requests one at a time: Request queues, startNext takes the front entry, the
// reply's signals fill body_, and onFinished reports through finished_ and starts the next; a set
// reply_ means a transfer is running.
class HttpBilling final : public QObject, public BillingRequests {
public:
    HttpBilling(QObject* owner, Finished finished, int timeoutMs, qint64 maxBodyBytes)
        : QObject(owner), finished_(std::move(finished)), timeoutMs_(timeoutMs),
          maxBodyBytes_(maxBodyBytes) {
        // Only the provider's server is asked, directly: no proxy from the environment.
        manager_.setProxy(QNetworkProxy::NoProxy);
        // Cookies the server sets are kept in memory for this run and sent back.
        manager_.setCookieJar(new QNetworkCookieJar(&manager_));
        // Redirects are not followed, so a 3xx answer is reported as a failure by the status check
        // in onFinished.
        manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        deadline_.setSingleShot(true);
        // One shot for the whole transfer: startNext starts it and onFinished stops it.
        connect(&deadline_, &QTimer::timeout, this, [this] {
            abortWith(QStringLiteral("no complete answer within %1 ms").arg(timeoutMs_));
        });
    }
    // Disconnecting first keeps the finished signal that abort emits from reaching onFinished and
    // the callback during destruction.
    ~HttpBilling() override {
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
        }
    }

    void Request(quint64 id, const QUrl& address) override {
        queue_.push_back({id, address});
        // Started from the event loop so that even an immediate failure arrives after the
        // caller returned.
        startLater();
    }
    // Also true between Request and the queued start, while the entry still waits in queue_.
    bool busy() const override { return reply_ || !queue_.empty(); }
    // A new time-out applies from the next transfer, since deadline_ is only started in startNext;
    // a new size limit is read at every check, the running transfer's included.
    void setTimeoutMs(int ms) override { timeoutMs_ = ms; }
    void setMaxBodyBytes(qint64 bytes) override { maxBodyBytes_ = bytes; }

private:
    struct Pending {
        quint64 id;
        QUrl address;
    };

    // Extra queued calls do no harm: startNext returns while a reply runs or when the queue is
    // empty.
    void startLater() {
        QMetaObject::invokeMethod(
            this, [this] { startNext(); }, Qt::QueuedConnection);
    }
    void startNext();
    bool takeData();
    QString tooLarge() const {
        return QStringLiteral("reply larger than %1 bytes").arg(maxBodyBytes_);
    }
    void onReadyRead() {
        if (reply_ && abortReason_.isEmpty() && !takeData())
            abortWith(tooLarge());
    }
    void onFinished();
    // The first reason wins; a later time-out or size check during the abort is ignored.
    void abortWith(const QString& failure) {
        if (!reply_ || !abortReason_.isEmpty())
            return;
        abortReason_ = failure;
        reply_->abort(); // finishes the reply: onFinished reports it
    }

    Finished finished_;
    QNetworkAccessManager manager_;
    std::deque<Pending> queue_;
    QPointer<QNetworkReply> reply_;
    quint64 currentId_ = 0;
    QByteArray body_;
    // Set before aborting: a time-out and an abort both show up as OperationCanceledError.
    QString abortReason_;
    QTimer deadline_;
    int timeoutMs_;
    qint64 maxBodyBytes_;
};

void HttpBilling::startNext() {
    if (reply_ || queue_.empty())
        return;
    const Pending next = queue_.front();
    queue_.pop_front();
    currentId_ = next.id;
    body_.clear();
    abortReason_.clear();
    // Reported without touching the network, in the same form as a failed transfer.
    if (next.address.isEmpty()) {
        // No usable provider address: the request goes nowhere, and ends as a failure.
        AccountTransfer transfer;
        transfer.id = next.id;
        transfer.failure = QStringLiteral("no provider web address");
        // Scheduled before the callback, so a Request made from inside it just joins the queue.
        if (!queue_.empty())
            startLater();
        finished_(transfer);
        return;
    }

    QNetworkRequest request(next.address);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    request.setRawHeader("Content-Type", "text/html");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Keeps the transfer on HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    reply_ = manager_.get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        if (!reply_)
            return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        // An announced size over the limit aborts as soon as the headers arrive, before any body
        // is read: with a limit of 1000, a Content-Length of 5000 gives "reply announced 5000
        // bytes".
        if (length.isValid() && length.toLongLong() > maxBodyBytes_)
            abortWith(QStringLiteral("reply announced %1 bytes").arg(length.toLongLong()));
    });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { onFinished(); });
    deadline_.start(timeoutMs_);
}

bool HttpBilling::takeData() {
    // Reads at most one byte past the limit, enough to detect an excess without buffering it: with
    // a limit of 1000 and 990 bytes kept, up to 11 are read, and 1001 bytes make the result false.
    body_ += reply_->read(maxBodyBytes_ + 1 - body_.size());
    return body_.size() <= maxBodyBytes_;
}

void HttpBilling::onFinished() {
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    if (abortReason_.isEmpty() && !takeData()) // whatever came with the end of the transfer
        abortReason_ = tooLarge();
    // Cleared before finished_ runs, so busy() and startNext see no running transfer.
    reply_ = nullptr;
    deadline_.stop();
    reply->disconnect(this);
    reply->deleteLater();

    AccountTransfer transfer;
    transfer.id = currentId_;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status attribute is only set once an HTTP answer arrived.
    transfer.transferTookPlace = status.isValid();
    const int code = status.toInt();
    // An own abort also ends as OperationCanceledError, so its reason is checked first; a non-2xx
    // status comes before the network error because Qt reports an error for those answers too, so
    // a 404 reads "HTTP status 404".
    if (!abortReason_.isEmpty())
        transfer.failure = abortReason_;
    else if (transfer.transferTookPlace && (code < 200 || code > 299))
        transfer.failure = QStringLiteral("HTTP status %1").arg(code);
    else if (reply->error() != QNetworkReply::NoError)
        transfer.failure = ErrorName(reply->error());
    else if (!transfer.transferTookPlace)
        transfer.failure = QStringLiteral("no HTTP status");
    transfer.ok = transfer.failure.isEmpty();
    if (transfer.ok)
        transfer.body = QString::fromUtf8(body_);
    body_.clear();
    abortReason_.clear();

    if (!queue_.empty())
        startLater();
    finished_(transfer);
}

} // namespace
} // namespace telvoro

// The client becomes a child of owner, which deletes it with itself; the caller only gets the
// interface pointer.
extern "C" Q_DECL_EXPORT telvoro::BillingRequests*
telvoro_create_billing_requests(QObject* owner, telvoro::BillingRequests::Finished finished,
                                int timeoutMs, qint64 maxBodyBytes) {
    return new telvoro::HttpBilling(owner, std::move(finished), timeoutMs, maxBodyBytes);
}
