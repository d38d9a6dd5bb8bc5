#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;

namespace telvoro {

// Tells when the machine's network may have changed under a running engine: an interface
// going down or up, an address or a route coming or going (the kernel's routing messages),
// or a resume from suspend (the boot clock ran ahead of the monotonic one). A burst of
// changes, as a Wi-Fi switch makes, comes out as one Changed after it has settled.
// Without the kernel's messages (no netlink socket allowed) only resumes are told.
// The kernel tells of a resume as of a change of the wall clock (a timer descriptor armed
// to be cancelled by one), so nothing wakes the program for it while it sleeps; only where
// that descriptor cannot be had are the clocks compared every few seconds.
class NetworkWatch final : public QObject {
    Q_OBJECT
public:
    explicit NetworkWatch(QObject* parent = nullptr);
    ~NetworkWatch() override;

    // How long the network must stay still before Changed; and how often the clocks are
    // compared for a resume where the kernel cannot tell of one.
    static constexpr int SettleMs = 500;
    static constexpr int ResumeCheckMs = 5000;

signals:
    // resumed: after a suspend, when every connection may be gone though nothing changed.
    void Changed(bool resumed);

private:
    void readKernelMessages();
    void checkResume();
    // Arms the clock-change descriptor again; false when it cannot be used.
    bool armClockWatch();
    void readClockWatch();

    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    int clockFd_ = -1;
    std::unique_ptr<QSocketNotifier> clockNotifier_;
    QTimer settle_;
    QTimer resumeCheck_;
    qint64 sleptMs_ = 0; // boot clock minus monotonic clock at the last check
    bool resumed_ = false;
};

} // namespace telvoro
