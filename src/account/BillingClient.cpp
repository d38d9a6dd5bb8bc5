#include "account/BillingClient.h"

#include "account/AccountQuery.h"

#include <QMetaEnum>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace telvoro {
namespace {

QString ErrorName(QNetworkReply::NetworkError error) {
    return QString::fromLatin1(
        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

} // namespace

BillingClient::BillingClient(const QString& webBase, QObject* parent)
    : QObject(parent), webBase_(webBase) {
    qRegisterMetaType<AccountTransfer>();
    // Only the provider's server is asked, directly: no proxy from the environment.
    manager_.setProxy(QNetworkProxy::NoProxy);
    // Cookies the server sets are kept in memory for this run and sent back.
    manager_.setCookieJar(new QNetworkCookieJar(&manager_));
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        abortWith(QStringLiteral("no complete answer within %1 ms").arg(timeoutMs_));
    });
}

BillingClient::~BillingClient() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

quint64 BillingClient::RequestAccount(const QByteArray& accountQuery) {
    const quint64 id = ++lastId_;
    queue_.push_back({id, accountQuery});
    // Started from the event loop so that even an immediate failure arrives after we return.
    QMetaObject::invokeMethod(this, &BillingClient::startNext, Qt::QueuedConnection);
    return id;
}

bool BillingClient::busy() const {
    return reply_ || !queue_.empty();
}

void BillingClient::startNext() {
    if (reply_ || queue_.empty())
        return;
    const Pending next = queue_.front();
    queue_.pop_front();
    currentId_ = next.id;
    body_.clear();
    abortReason_.clear();
    if (webBase_.isEmpty()) {
        // No usable provider address: the request goes nowhere, and ends as a failure.
        AccountTransfer transfer;
        transfer.id = next.id;
        transfer.failure = QStringLiteral("no provider web address");
        if (!queue_.empty())
            QMetaObject::invokeMethod(this, &BillingClient::startNext, Qt::QueuedConnection);
        emit finished(transfer);
        return;
    }

    QNetworkRequest request(AccountQuery::AccountAddress(webBase_, next.query));
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    request.setRawHeader("Content-Type", "text/html");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    reply_ = manager_.get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        if (!reply_)
            return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBodyBytes_)
            abortWith(QStringLiteral("reply announced %1 bytes").arg(length.toLongLong()));
    });
    connect(reply_, &QNetworkReply::readyRead, this, &BillingClient::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &BillingClient::onFinished);
    deadline_.start(timeoutMs_);
}

bool BillingClient::takeData() {
    body_ += reply_->read(maxBodyBytes_ + 1 - body_.size());
    return body_.size() <= maxBodyBytes_;
}

QString BillingClient::tooLarge() const {
    return QStringLiteral("reply larger than %1 bytes").arg(maxBodyBytes_);
}

void BillingClient::onReadyRead() {
    if (reply_ && abortReason_.isEmpty() && !takeData())
        abortWith(tooLarge());
}

void BillingClient::abortWith(const QString& failure) {
    if (!reply_ || !abortReason_.isEmpty())
        return;
    abortReason_ = failure;
    reply_->abort(); // finishes the reply: onFinished reports it
}

void BillingClient::onFinished() {
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    if (abortReason_.isEmpty() && !takeData()) // whatever came with the end of the transfer
        abortReason_ = tooLarge();
    reply_ = nullptr;
    deadline_.stop();
    reply->disconnect(this);
    reply->deleteLater();

    AccountTransfer transfer;
    transfer.id = currentId_;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    transfer.transferTookPlace = status.isValid();
    const int code = status.toInt();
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
        QMetaObject::invokeMethod(this, &BillingClient::startNext, Qt::QueuedConnection);
    emit finished(transfer);
}

} // namespace telvoro
