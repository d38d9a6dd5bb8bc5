// The network side of LinphonePhone: where the engine listens (bind address and SIP port,
// with a fallback when a stored choice cannot be used), STUN and the outbound proxy.
#include "shell/Failure.h"
#include "telephony/LinphoneLog.h"
#include "telephony/LinphoneMapping.h"
#include "telephony/LinphonePhone.h"
#include "telephony/ServerProbe.h"
#include "telephony/SipSocketWatch.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <linphone++/linphone.hh>
#include <linphone/core.h>

namespace telvoro {
namespace {

std::string std8(const QString& text) {
    return text.toStdString();
}

// The addresses of this machine's running interfaces, link-local ones left out.
QStringList machineAddresses() {
    QStringList addresses;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        if (!nic.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries())
            if (!entry.ip().isLinkLocal())
                addresses.append(entry.ip().toString());
    }
    return addresses;
}

// The address of this machine that packets to that address leave from; empty without a
// route. Connecting a UDP socket sends nothing: the system only picks the route.
QString routeAddressTo(const QHostAddress& target, int port) {
    QUdpSocket probe;
    probe.connectToHost(target, port > 0 ? static_cast<quint16>(port) : 5060);
    if (!probe.waitForConnected(1000))
        return {};
    const QHostAddress local = probe.localAddress();
    return local.isNull() ? QString() : local.toString();
}

// The address of this machine that packets to the server leave from; empty when that
// cannot be told (no server yet, a name that does not resolve, no route).
QString routeAddressTowards(const QString& server) {
    const auto hostPort = sip::ServerHostPort(server);
    if (!hostPort)
        return {};
    QHostAddress target(hostPort->host);
    if (target.isNull()) {
        // Blocks for the lookup, as the engine's own registration does.
        const QList<QHostAddress> found = QHostInfo::fromName(hostPort->host).addresses();
        if (found.isEmpty())
            return {};
        target = found.first();
    }
    return routeAddressTo(target, hostPort->port);
}

} // namespace

QString LinphonePhone::bindAddress(bool* unusable) const {
    const QStringList machine = machineAddresses();
    const QString chosen = sip::UsableBindAddress(config_.ActiveNetworkInterface, machine,
                                                  config_.ServerHost, unusable);
    if (!chosen.isEmpty())
        return chosen;
    // Without a choice only the interface towards the provider listens: on every interface
    // anyone on any network the machine is in could reach the phone.
    const QString proxy = config_.ProxyDomain.trimmed();
    const QString route = routeAddressTowards(proxy.isEmpty() ? config_.ServerHost : proxy);
    return machine.contains(route) ? route : QString();
}

QStringList LinphonePhone::offeredInterfaces() const {
    return sip::OfferedInterfaces(machineAddresses(), config_.ServerHost);
}

int LinphonePhone::wantedPort() const {
    return config_.ListenPort > 0 && config_.ListenPort <= 65535 ? config_.ListenPort : -1;
}

void LinphonePhone::listenSomewhere() {
    // The core starts even when its SIP port is taken, and then never registers. Over TLS
    // nothing listens: the connection to the server carries everything.
    if (config_.Security.tls || core_->getTransportsUsed()->getUdpPort() > 0)
        return;
    auto transports = core_->getTransports();
    transports->setUdpPort(-1);
    socketWatch_->Rest(); // the SIP socket is replaced
    core_->setTransports(transports);
    const int used = core_->getTransportsUsed()->getUdpPort();
    if (used <= 0) {
        releaseCore();
        throw Failure(QStringLiteral("The SIP engine cannot open a SIP port"));
    }
    if (requestedPort_ > 0)
        notices_.append(
            QStringLiteral("SIP port %1 is taken; using port %2").arg(requestedPort_).arg(used));
}

void LinphonePhone::applyNetwork(bool beforeStart) {
    const int port = wantedPort();
    const bool tls = config_.Security.tls;
    // Asked again only when changed: a port found taken at start stays replaced.
    if (beforeStart || port != requestedPort_ || tls != requestedTls_) {
        auto previous = core_->getTransports();
        auto transports = core_->getTransports();
        // Over TLS no SIP port is opened at all: requests come through the connection the
        // engine opens to the server, so nobody else can reach the phone, and nothing is
        // sent in the clear.
        transports->setUdpPort(tls ? 0 : port);
        transports->setTcpPort(0);
        transports->setTlsPort(tls ? LC_SIP_TRANSPORT_DONTBIND : 0);
        transports->setDtlsPort(0);
        socketWatch_->Rest(); // the SIP socket is replaced
        core_->setTransports(transports);
        requestedTls_ = tls;
        // setTransports reports success even when the port cannot be opened; only the
        // transports in use tell.
        if (!beforeStart && !tls && core_->getTransportsUsed()->getUdpPort() <= 0) {
            socketWatch_->Rest();
            core_->setTransports(previous);
            const int kept = core_->getTransportsUsed()->getUdpPort();
            throw Failure(port > 0 ? QStringLiteral("SIP port %1 is in use by another program; "
                                                    "port %2 stays in use")
                                         .arg(port)
                                         .arg(kept)
                                   : QStringLiteral("No free SIP port could be opened; port %1 "
                                                    "stays in use")
                                         .arg(kept));
        }
        requestedPort_ = port;
    }

    auto nat = core_->getNatPolicy() ? core_->getNatPolicy() : core_->createNatPolicy();
    const QString stun = config_.StunServer.trimmed();
    nat->setStunServer(std8(stun));
    nat->enableStun(!stun.isEmpty());
    core_->setNatPolicy(nat);

    if (!account_)
        return;
    learnProviderAddresses();
    auto params = account_->getParams()->clone();
    params->setExpires(config_.RegistrationValue > 0 ? config_.RegistrationValue : 3600);
    std::list<std::shared_ptr<linphone::Address>> routes;
    const QString proxy = config_.ProxyDomain.trimmed();
    if (!proxy.isEmpty()) {
        const QString uri = proxy.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)
                                ? proxy
                                : QStringLiteral("sip:") + proxy;
        if (auto route = core_->createAddress(std8(uri))) {
            if (tls)
                route->setTransport(linphone::TransportType::Tls);
            routes.push_back(route);
        } else {
            qCWarning(lcSip, "Outbound proxy \"%s\" is no SIP address; ignored",
                      qUtf8Printable(proxy));
        }
    }
    const bool proxied = !routes.empty();
    // Over TLS every request goes to the provider's server on the verified connection: a
    // typed address of another host would otherwise be reached by a way in the clear.
    if (!proxied && tls)
        if (auto server = params->getServerAddress())
            routes.push_back(server->clone());
    params->setRoutesAddresses(routes);
    account_->setParams(params);

    if (proxyAuthInfo_) {
        core_->removeAuthInfo(proxyAuthInfo_);
        proxyAuthInfo_.reset();
    }
    if (proxied && !config_.ProxyUser.isEmpty()) {
        proxyAuthInfo_ = linphone::Factory::get()->createAuthInfo(std8(config_.ProxyUser), "",
                                                                  std8(config_.ProxyPass), "", "",
                                                                  routes.front()->getDomain());
        core_->addAuthInfo(proxyAuthInfo_);
    }
    sip::SetLogSecrets({config_.AccountPassword, config_.ProxyPass});
}

void LinphonePhone::learnProviderAddresses() {
    // Looked up again only when the servers changed: calls are refused until a lookup ends.
    const QString servers = config_.ServerHost.trimmed() + u'|' + config_.ProxyDomain.trimmed();
    if (servers == providerServers_)
        return;
    providerServers_ = servers;
    providerAddresses_.clear();
    const int lookup = ++providerLookup_;
    for (const QString& server : {config_.ServerHost, config_.ProxyDomain}) {
        const auto hostPort = sip::ServerHostPort(server);
        if (!hostPort)
            continue;
        const int port = hostPort->port;
        const QHostAddress literal(hostPort->host);
        if (!literal.isNull()) {
            providerAddresses_.append({literal, port});
            continue;
        }
        // Registration takes longer than the lookup; a call before its end is refused.
        QHostInfo::lookupHost(hostPort->host, this, [this, lookup, port](const QHostInfo& info) {
            if (lookup != providerLookup_)
                return;
            if (info.error() != QHostInfo::NoError)
                qCWarning(lcSip, "The SIP server %s could not be looked up: %s",
                          qUtf8Printable(info.hostName()), qUtf8Printable(info.errorString()));
            for (const QHostAddress& address : info.addresses())
                providerAddresses_.append({address, port});
        });
    }
}

bool LinphonePhone::comesThroughProvider(const std::shared_ptr<linphone::Call>& call) const {
    // The core hands out the received request's headers as the call's custom headers; the
    // topmost Via is the hop the INVITE came from.
    const auto remote = call->getRemoteParams();
    const auto source = remote
                            ? sip::ViaSource(QString::fromStdString(remote->getCustomHeader("Via")))
                            : std::nullopt;
    if (!source)
        return false;
    const QHostAddress from(source->host);
    for (const ProviderAddress& provider : providerAddresses_)
        if (provider.address.isEqual(from, QHostAddress::ConvertV4MappedToIPv4) &&
            (provider.port == 0 || provider.port == source->port))
            return true;
    return false;
}

void LinphonePhone::restartForBindAddress() {
    bindRestartPending_ = false;
    if (!core_ || bindAddress() == appliedBindAddress_)
        return;
    for (const Line& line : lines_) {
        if (line.call) {
            bindRestartPending_ = true; // after the last call; never cut calls off
            return;
        }
    }
    // The bind address is read only when the core starts: start a new one.
    const bool wasStarted = account_ != nullptr;
    const bool wasRegistered = registeredOnce_;
    releaseCore();
    try {
        ensureCore();
        if (wasStarted) {
            StartEngine();
            // The same session registering again: no answer is a lost registration to retry.
            registeredOnce_ = wasRegistered;
        }
    } catch (const std::exception& e) {
        // The old core is gone: a signed-in session must learn that nothing is registered.
        if (wasStarted) {
            registrationTimer_.stop();
            registering_ = false;
            failureReported_ = false;
            emitRegistered(QString::fromStdString(e.what()), false);
        }
        throw;
    }
}

QString LinphonePhone::networkFingerprint() const {
    QStringList parts = machineAddresses();
    parts.sort();
    // The server's known addresses only: a name lookup could hang without a network.
    for (const ProviderAddress& provider : providerAddresses_)
        parts.append(u'>' + routeAddressTo(provider.address, provider.port));
    return parts.join(u' ');
}

void LinphonePhone::networkChanged(bool resumed) {
    if (!core_ || !account_)
        return; // nothing registered: the next start looks at the network anew
    const QString fingerprint = networkFingerprint();
    // Other interfaces' comings and goings (a container's bridge, a VPN's routes) change
    // nothing for us.
    if (fingerprint == networkFingerprint_ && !resumed)
        return;
    networkFingerprint_ = fingerprint;
    bool reachable = providerAddresses_.isEmpty();
    for (const ProviderAddress& provider : providerAddresses_)
        reachable = reachable || !routeAddressTo(provider.address, provider.port).isEmpty();
    if (!reachable) {
        if (networkReachable_) {
            qCInfo(lcSip, "No way to the SIP server: waiting for the network");
            networkReachable_ = false;
            core_->setNetworkReachable(false);
            // The core drops the registration without telling when it was not registered.
            registrationLost(QStringLiteral("the network is down"));
            scheduleIterate();
        }
        return;
    }
    if (bindAddress() != appliedBindAddress_) {
        restartForBindAddress(); // registers anew, or waits for the last call
        if (!bindRestartPending_)
            return;
    }
    if (!networkReachable_) {
        // The core registers again by itself once it hears that the network is back.
        networkReachable_ = true;
        core_->setNetworkReachable(true);
        scheduleIterate();
        return;
    }
    // The same way out, but perhaps another network behind it (a new Wi-Fi, a resume).
    settled_ = false; // our own request: its answer is waited for with quick ticks
    if (!registrationLost_)
        emit OnUnRegistered(QStringLiteral("Network changed; registering again"));
    if (account_->getState() != linphone::RegistrationState::Progress)
        account_->refreshRegister();
    scheduleIterate();
}

void LinphonePhone::startServerChecks() {
    QList<ServerProbe::Target> targets;
    for (const ProviderAddress& provider : std::as_const(providerAddresses_))
        targets.append(
            {provider.address, static_cast<quint16>(provider.port > 0 ? provider.port : 5060)});
    if (options_.serverCheckMs > 0)
        serverProbe_->Start(targets, options_.serverCheckMs);
}

void LinphonePhone::registrationLost(const QString& why) {
    serverProbe_->Stop(); // the registration's own retries tell when the server is back
    settled_ = false;
    if (!registrationLost_) {
        registrationLost_ = true;
        qCWarning(lcSip, "Registration lost: %s", qUtf8Printable(why));
        emit OnUnRegistered(sip::RegistrationLostText(why));
    }
    if (!reRegisterTimer_.isActive())
        reRegisterTimer_.start(ReRegisterIntervalMs);
}

void LinphonePhone::retryRegistration() {
    if (!core_ || !account_ || !registrationLost_)
        return;
    // Without a network the core registers by itself once told that it is back.
    if (networkReachable_ && account_->getState() != linphone::RegistrationState::Progress)
        account_->refreshRegister();
    reRegisterTimer_.start(ReRegisterIntervalMs);
    scheduleIterate();
}

bool LinphonePhone::endedUnanswered(const std::shared_ptr<linphone::Call>& call) {
    const auto info = call->getErrorInfo();
    if (!info)
        return false;
    return info->getProtocolCode() == 408 || info->getReason() == linphone::Reason::IOError ||
           info->getReason() == linphone::Reason::NoResponse;
}

} // namespace telvoro
