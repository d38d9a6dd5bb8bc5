#pragma once

#include <QObject>
#include <memory>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

namespace telvoro {

// Wakes an idle engine the moment a datagram reaches its SIP port: the engine's own sockets
// are only read when it is iterated, and an idle engine is iterated seldom. The sockets are
// found among this process's descriptors by the UDP port they are bound to (both address
// families); Readable comes once, then the watch rests until Arm() again, so a datagram the
// engine leaves unread cannot keep the event loop spinning.
class SipSocketWatch final : public QObject {
    Q_OBJECT
public:
    explicit SipSocketWatch(QObject* parent = nullptr);
    ~SipSocketWatch() override;

    // Watches the UDP sockets bound to `port` (looked up anew when the port or any of the
    // sockets changed since the last time). False when none was found.
    bool Arm(int port);
    // Stops watching until the next Arm().
    void Rest();
    bool Armed() const { return armed_; }

signals:
    void Readable();

private:
    struct Watched {
        int fd = -1;
        ino_t inode = 0; // the socket the descriptor stood for when it was found
        std::unique_ptr<QSocketNotifier> notifier;
    };
    bool stillTheSame() const;
    void lookUp(int port);

    std::vector<Watched> watched_;
    int port_ = 0;
    bool armed_ = false;
};

} // namespace telvoro
