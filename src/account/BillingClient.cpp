/*
 * Runs account requests through a billing module that is loaded with dlopen on first use.
 * requests() creates the module's request object once and routes each of its completions to the
 * finished signal. RequestAccount numbers every request. The timeout and body limit are kept here
 * so they can be set before the module exists, and they are handed to it when it is created.
 */
#include "account/BillingClient.h"

#include "account/AccountQuery.h"
#include "shell/Paths.h"

#include <QFile>
#include <dlfcn.h>

namespace telvoro {
namespace {

BillingModuleFactory loadModule(QString* failure) {
    // Shared by every client in the process, so once resolved the module is never loaded again.
    static BillingModuleFactory factory = nullptr;
    if (factory)
        return factory;
    const QString path = Paths::ProgramModuleDir() + u'/' + QLatin1String(BillingModuleName);
    // RTLD_NOW resolves all of the module's symbols here, so a missing one fails at load rather
    // than in the middle of a request.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *failure = QStringLiteral("the billing module cannot be loaded: %1")
                       .arg(QString::fromLocal8Bit(::dlerror()));
        return nullptr;
    }
    factory = reinterpret_cast<BillingModuleFactory>(::dlsym(module, BillingModuleFactoryName));
    if (!factory)
        *failure = QStringLiteral("the billing module %1 is not usable").arg(path);
    return factory;
}

} // namespace

BillingClient::BillingClient(const QString& webBase, QObject* parent)
    : QObject(parent), webBase_(webBase) {
    qRegisterMetaType<AccountTransfer>();
}

// The requests are a child of this object and go with it.
BillingClient::~BillingClient() = default;

BillingRequests* BillingClient::requests() {
    // A recorded failure stops further load attempts for this client; every later request then
    // fails with that same reason.
    if (!requests_ && loadFailure_.isEmpty())
        if (BillingModuleFactory factory = loadModule(&loadFailure_))
            requests_ = factory(
                this, [this](const AccountTransfer& transfer) { emit finished(transfer); },
                timeoutMs_, maxBodyBytes_);
    return requests_;
}

quint64 BillingClient::RequestAccount(const QByteArray& accountQuery) {
    // Pre-increment starts ids at 1, so the default id 0 of AccountTransfer never names a request.
    const quint64 id = ++lastId_;
    if (BillingRequests* r = requests()) {
        // An empty web base yields an empty address, which the module fails without a transfer.
        r->Request(id, webBase_.isEmpty() ? QUrl()
                                          : AccountQuery::AccountAddress(webBase_, accountQuery));
        return id;
    }
    // Without the module the request fails, as a request does: later, from the event loop.
    AccountTransfer transfer;
    transfer.id = id;
    transfer.failure = loadFailure_;
    QMetaObject::invokeMethod(
        this, [this, transfer] { emit finished(transfer); }, Qt::QueuedConnection);
    return id;
}

bool BillingClient::busy() const {
    // False until the module has been loaded and created.
    return requests_ && requests_->busy();
}

void BillingClient::setTimeoutMs(int ms) {
    // Stored even without the module, so the value applies when the module is created later.
    timeoutMs_ = ms;
    if (requests_)
        requests_->setTimeoutMs(ms);
}

void BillingClient::setMaxBodyBytes(qint64 bytes) {
    maxBodyBytes_ = bytes;
    if (requests_)
        requests_->setMaxBodyBytes(bytes);
}

} // namespace telvoro
