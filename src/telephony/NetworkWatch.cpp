/*
 * Watches a netlink routing socket for link, address and route messages, and a wall-clock timer
 * descriptor that is cancelled by clock changes and resumes from suspend. Both restart one
 * single-shot settle timer, whose timeout emits Changed with the resume flag and clears that flag.
 * Where the timer descriptor cannot be armed, a repeating timer compares the boot and monotonic
 * clocks instead, so only one of the two resume checks ever runs. The destructor drops each
 * notifier before closing its descriptor.
 */
#include "telephony/NetworkWatch.h"

#include "telephony/LinphoneLog.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace telvoro {
namespace {

qint64 clockMs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The difference grows only while the machine is suspended: 10 s asleep adds about 10000 to it.
qint64 timeAsleepMs() {
    return clockMs(CLOCK_BOOTTIME) - clockMs(CLOCK_MONOTONIC);
}

} // namespace

NetworkWatch::NetworkWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    // std::exchange reports the resume flag and clears it, so a later burst of ordinary changes is
    // not told as a resume.
    connect(&settle_, &QTimer::timeout, this,
            [this] { emit Changed(std::exchange(resumed_, false)); });

    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                      RTMGRP_IPV6_ROUTE;
    if (socket_ >= 0 &&
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
        notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this,
                &NetworkWatch::readKernelMessages);
    } else {
        qCWarning(lcSip, "Network changes go unnoticed: no routing socket (%s)", ::strerror(errno));
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
    }

    // The baseline is taken before either resume check starts, so the first comparison measures
    // from construction.
    sleptMs_ = timeAsleepMs();
    clockFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (clockFd_ >= 0 && armClockWatch()) {
        clockNotifier_ = std::make_unique<QSocketNotifier>(clockFd_, QSocketNotifier::Read);
        connect(clockNotifier_.get(), &QSocketNotifier::activated, this,
                &NetworkWatch::readClockWatch);
        return;
    }
    if (clockFd_ >= 0)
        ::close(clockFd_);
    clockFd_ = -1;
    resumeCheck_.setInterval(ResumeCheckMs);
    connect(&resumeCheck_, &QTimer::timeout, this, &NetworkWatch::checkResume);
    resumeCheck_.start();
}

NetworkWatch::~NetworkWatch() {
    notifier_.reset();
    if (socket_ >= 0)
        ::close(socket_);
    clockNotifier_.reset();
    if (clockFd_ >= 0)
        ::close(clockFd_);
}

bool NetworkWatch::armClockWatch() {
    // A wall-clock time that never comes: the descriptor only ever reports the cancel that a
    // clock change or a resume brings.
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    return ::timerfd_settime(clockFd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never,
                             nullptr) == 0;
}

void NetworkWatch::readClockWatch() {
    uint64_t expirations = 0;
    // ECANCELED: the clock was set or the machine resumed; reading clears it.
    if (::read(clockFd_, &expirations, sizeof expirations) < 0 && errno != ECANCELED)
        return;
    if (!armClockWatch())
        qCWarning(lcSip, "Resumes from suspend go unnoticed: %s", ::strerror(errno));
    // Clock sets and resumes both land here; only a resume moves the boot clock past the monotonic
    // one, so a mere clock set updates the baseline and emits nothing.
    checkResume();
}

void NetworkWatch::readKernelMessages() {
    // What changed is looked at by the engine itself; the messages only say when.
    char buffer[8192];
    bool any = false;
    // Drains the nonblocking socket until recv reports no more data, so one activation consumes
    // every queued message.
    for (;;) {
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got > 0) {
            any = true;
            continue;
        }
        // ENOBUFS: the kernel dropped messages for us; something changed all the same.
        if (got < 0 && errno == ENOBUFS) {
            any = true;
            continue;
        }
        break;
    }
    // Restarting the single-shot timer postpones Changed with every message: a burst whose last
    // message arrives at time t yields a single Changed at t + 500 ms.
    if (any)
        settle_.start();
}

void NetworkWatch::checkResume() {
    const qint64 slept = timeAsleepMs();
    // A suspend stops the monotonic clock but not the boot clock.
    if (slept - sleptMs_ > 1000) {
        qCInfo(lcSip, "Resumed after %lld s asleep", (slept - sleptMs_) / 1000);
        resumed_ = true;
        settle_.start();
    }
    sleptMs_ = slept;
}

} // namespace telvoro
