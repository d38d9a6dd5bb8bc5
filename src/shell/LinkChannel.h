#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace telvoro {

// How a second copy of the program hands a telephone link to the running one: a local socket
// beside the single-instance lock, in a folder only this user can enter. The running copy
// listens; a second copy sends one line (the link, UTF-8) and ends. Connections from another
// user are dropped unread.
class LinkChannel : public QObject {
    Q_OBJECT
public:
    explicit LinkChannel(QObject* parent = nullptr);
    ~LinkChannel() override;

    // The socket's path: in $XDG_RUNTIME_DIR when that is a folder only this user can
    // enter, else in such a folder of our own in the temporary folder (made here). Empty when
    // neither can be had.
    static QString SocketPath();
    // Listens on SocketPath(), replacing a socket file a dead copy left; only the holder of
    // the single-instance lock calls it. False when it cannot listen.
    bool Listen();
    // Stops listening and removes the socket file: done while the lock is still held, so a
    // copy that takes the lock next keeps its own socket.
    void Close();
    // Hands `link` to the running copy, waiting up to `waitMs` for it to listen (it may
    // still be starting). False when no copy took it.
    static bool Send(const QString& link, int waitMs);

    // Longest line taken, in bytes; a longer one drops the connection.
    static constexpr int MaxLineBytes = 4096;

signals:
    void linkReceived(const QString& link);

private:
    void accept();

    int listenFd_ = -1;
    QByteArray listenPath_;
    QSocketNotifier* listener_ = nullptr;
};

} // namespace telvoro
