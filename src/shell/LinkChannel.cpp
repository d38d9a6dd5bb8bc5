/*
 * Lets a second start of the program pass a link to the running one over a Unix-domain stream
 * socket in a folder only this user can enter. Listen binds the socket and watches it with a
 * QSocketNotifier. accept hands each waiting connection from a peer of the same user to a
 * LinkConnection, which reads one newline-ended line and emits the channel's linkReceived with it.
 * Send is the other side: it connects, retrying until its deadline, and writes the link plus a
 * newline. Both sides take the path from SocketPath, and MaxLineBytes bounds the line at both
 * ends.
 */
#include "shell/LinkChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Plain Unix-domain sockets rather than QLocalServer: the network module and the libraries it
// pulls in would otherwise load with every start of the program.
namespace telvoro {
namespace {

// A real folder (no link) of this user that nobody else may enter.
bool isPrivateFolder(const QString& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder fails the S_ISDIR test.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    // The temporary folder is shared: a folder of our own, made 0700; one that someone
    // else made, or made open, is not used.
    const QString own = QDir::tempPath() + QStringLiteral("/telvoro-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? own : QString();
}

// The peer runs as this user; checked on every connection, whatever the folder allows.
bool peerIsThisUser(int fd) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    // SO_PEERCRED gives the credentials of the process at the other end of the connected socket.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::getuid();
}

// False when the path does not fit a socket address.
bool socketAddress(const QByteArray& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero of sun_path; the address was zeroed above,
    // so that byte is already in place.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// A connection that says nothing is not kept for long.
constexpr int ReadTimeoutMs = 5000;

// One accepted connection: reads a single line, then closes.
class LinkConnection : public QObject {
public:
    LinkConnection(int fd, LinkChannel* channel)
        : QObject(channel), fd_(fd), notifier_(fd, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this, channel] { read(channel); });
        QTimer::singleShot(ReadTimeoutMs, this, &LinkConnection::finish);
        // Data may already be waiting when the connection is accepted, so a first read runs at
        // once instead of waiting for the notifier.
        read(channel);
    }
    ~LinkConnection() override { closeSocket(); }

private:
    void closeSocket() {
        if (fd_ < 0)
            return;
        // The notifier is disabled before the descriptor closes, so it stops watching a descriptor
        // that is closed or may be reused.
        notifier_.setEnabled(false);
        ::close(fd_);
        fd_ = -1;
    }
    void finish() {
        closeSocket();
        deleteLater();
    }
    void read(LinkChannel* channel) {
        if (fd_ < 0)
            return;
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The socket is non-blocking: EAGAIN means everything sent so far has been read, and
            // the notifier calls again when more arrives. End of stream or any other error ends
            // the connection without a link.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                finish();
                return;
            }
            line_.append(buffer, n);
            const qsizetype end = line_.indexOf('\n');
            // One line per connection, newline included within the bound.
            if (end >= 0 && end < LinkChannel::MaxLineBytes) {
                const QString link = QString::fromUtf8(line_.left(end));
                // The socket is closed and the deletion only scheduled before the signal, so this
                // object stays valid while the slots run.
                finish();
                emit channel->linkReceived(link);
                return;
            }
            // A newline past the bound, or more than MaxLineBytes buffered with no newline, ends
            // the connection without a link.
            if (end >= 0 || line_.size() > LinkChannel::MaxLineBytes) {
                finish();
                return;
            }
        }
    }

    int fd_;
    QSocketNotifier notifier_;
    QByteArray line_;
};

} // namespace

LinkChannel::LinkChannel(QObject* parent) : QObject(parent) {}

LinkChannel::~LinkChannel() {
    Close();
}

QString LinkChannel::SocketPath() {
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/Quandra Phone-%1.socket").arg(::getuid());
}

bool LinkChannel::Listen() {
    const QString path = SocketPath();
    if (path.isEmpty()) {
        qWarning("Telvoro: no private folder for the link channel; links go unheard");
        return false;
    }
    // Closing first lets a repeated Listen replace the earlier socket rather than keep both open.
    Close();
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address;
    if (!socketAddress(file, address)) {
        qWarning("Telvoro: the link channel cannot listen: the socket path is too long");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qWarning("Telvoro: the link channel cannot listen: %s", std::strerror(errno));
        return false;
    }
    // Only the lock's holder gets here: a socket file that exists is a dead copy's.
    ::unlink(file.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(file.constData(), 0600) != 0 || ::listen(fd, 16) != 0) {
        qWarning("Telvoro: the link channel cannot listen: %s", std::strerror(errno));
        ::close(fd);
        ::unlink(file.constData());
        return false;
    }
    listenFd_ = fd;
    listenPath_ = file;
    listener_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listener_, &QSocketNotifier::activated, this, &LinkChannel::accept);
    return true;
}

void LinkChannel::Close() {
    if (listenFd_ < 0)
        return;
    // The notifier is deleted before the descriptor it watches is closed; the socket file is then
    // unlinked so a later Send finds no stale path.
    delete listener_;
    listener_ = nullptr;
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(listenPath_.constData());
    listenPath_.clear();
}

void LinkChannel::accept() {
    for (;;) {
        // Runs until accept4 fails, which on this non-blocking socket happens with EAGAIN once the
        // queue is empty, so one notifier signal takes every waiting connection.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        new LinkConnection(fd, this);
    }
}

bool LinkChannel::Send(const QString& link, int waitMs) {
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    // A line that would exceed the receiver's bound is refused here rather than cut short there.
    const QByteArray line = link.toUtf8() + '\n';
    if (line.size() > MaxLineBytes)
        return false;
    sockaddr_un address;
    if (!socketAddress(QFile::encodeName(path), address))
        return false;
    const QDeadlineTimer deadline(waitMs);
    // Waits in poll for the given events only until the shared deadline; an interrupted poll
    // resumes with the time left.
    const auto waitFor = [&deadline](int fd, short events) {
        pollfd p{fd, events, 0};
        int r;
        do
            r = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        while (r < 0 && errno == EINTR);
        return r > 0 && (p.revents & events) != 0;
    };
    int fd = -1;
    // Each failed attempt closes its socket, and after a 100 ms pause a fresh socket tries again
    // until the deadline; with waitMs 1000 that is roughly ten attempts.
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        // A full backlog: the running copy accepts soon.
        if (errno == EAGAIN && waitFor(fd, POLLOUT)) {
            int error = 0;
            socklen_t size = sizeof error;
            // Once poll reports the socket writable, SO_ERROR tells whether the pending connection
            // actually succeeded.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                break;
        }
        ::close(fd);
        if (deadline.hasExpired())
            return false;
        // The running copy may not listen yet.
        QThread::msleep(100);
    }
    qsizetype written = 0;
    while (written < line.size()) {
        // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE; send fails with EPIPE
        // instead, and the loop ends.
        const ssize_t n = ::send(fd, line.constData() + written,
                                 static_cast<size_t>(line.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT))
            continue;
        break;
    }
    ::close(fd);
    // True only when the whole line, newline included, was sent.
    return written == line.size();
}

} // namespace telvoro
