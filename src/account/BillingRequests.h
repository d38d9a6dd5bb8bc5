#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QObject;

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

// The HTTP side of the billing client, in a module of its own (libtelvoro_billing.so) so
// that the network libraries load at the first account request rather than with the
// program. Header-only: the module needs nothing from the program but Qt.
class BillingRequests {
public:
    using Finished = std::function<void(const AccountTransfer&)>;
    virtual ~BillingRequests() = default;
    // Queues a GET of `address` under `id`; an empty address fails without a transfer.
    virtual void Request(quint64 id, const QUrl& address) = 0;
    virtual bool busy() const = 0;
    virtual void setTimeoutMs(int ms) = 0;
    virtual void setMaxBodyBytes(qint64 bytes) = 0;
};

// The module's entry point: the requests live as a child of `owner`, and every request ends
// with one call of `finished`, from the event loop.
using BillingModuleFactory = BillingRequests* (*)(QObject* owner,
                                                  BillingRequests::Finished finished, int timeoutMs,
                                                  qint64 maxBodyBytes);
inline constexpr const char* BillingModuleName = "libtelvoro_billing.so";
inline constexpr const char* BillingModuleFactoryName = "telvoro_create_billing_requests";

} // namespace telvoro
