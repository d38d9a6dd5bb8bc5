/*
 * Finds this process's UDP sockets bound to the SIP port by scanning /proc/self/fd and watches
 * them with read notifiers that fire once per arming. Arm looks the sockets up again when the port
 * differs or any descriptor's inode has changed, then enables the notifiers; a notifier firing
 * disables all of them through Rest before emitting Readable, so the owner must call Arm again to
 * hear the next datagram.
 */
#include "telephony/SipSocketWatch.h"

#include <QDir>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace telvoro {
namespace {

// 0 for a descriptor that is closed or not a socket, so a reused number that now holds something
// else compares unequal in stillTheSame.
ino_t inodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

// The UDP port the descriptor is bound to, 0 for anything else.
int udpPortOf(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM)
        return 0;
    sockaddr_storage address{};
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

} // namespace

SipSocketWatch::SipSocketWatch(QObject* parent) : QObject(parent) {}

SipSocketWatch::~SipSocketWatch() = default;

bool SipSocketWatch::Arm(int port) {
    if (port <= 0) {
        Rest();
        return false;
    }
    // An empty list is looked up anew on every Arm, so sockets the engine opens later are found.
    if (port != port_ || watched_.empty() || !stillTheSame())
        lookUp(port);
    for (Watched& w : watched_)
        w.notifier->setEnabled(true);
    armed_ = !watched_.empty();
    return armed_;
}

void SipSocketWatch::Rest() {
    for (Watched& w : watched_)
        w.notifier->setEnabled(false);
    armed_ = false;
}

bool SipSocketWatch::stillTheSame() const {
    for (const Watched& w : watched_)
        if (inodeOf(w.fd) != w.inode)
            return false;
    return true;
}

void SipSocketWatch::lookUp(int port) {
    watched_.clear();
    port_ = port;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System);
    for (const QString& name : fds) {
        bool number = false;
        const int fd = name.toInt(&number);
        if (!number || udpPortOf(fd) != port)
            continue;
        Watched w;
        w.fd = fd;
        w.inode = inodeOf(fd);
        w.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        w.notifier->setEnabled(false);
        connect(w.notifier.get(), &QSocketNotifier::activated, this, [this] {
            Rest();
            emit Readable();
        });
        watched_.push_back(std::move(w));
    }
}

} // namespace telvoro
