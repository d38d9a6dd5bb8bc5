#include "shell/LinkChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvoro {
namespace {

// A real folder (no link) of this user that nobody else may enter.
bool isPrivateFolder(const QString& path) {
    struct stat st {};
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
bool peerIsThisUser(const QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    const int fd = static_cast<int>(socket->socketDescriptor());
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::getuid();
}

// A connection that says nothing is not kept for long.
constexpr int ReadTimeoutMs = 5000;

} // namespace

LinkChannel::LinkChannel(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &LinkChannel::accept);
}

LinkChannel::~LinkChannel() = default;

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
    // Only the lock's holder gets here: a socket file that exists is a dead copy's.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        qWarning("Telvoro: the link channel cannot listen: %s", qPrintable(server_->errorString()));
        return false;
    }
    return true;
}

void LinkChannel::Close() {
    server_->close();
}

void LinkChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(ReadTimeoutMs, socket, &QLocalSocket::abort);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void LinkChannel::read(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxLineBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(MaxLineBytes + 1);
    // One line per connection.
    socket->abort();
    if (!line.endsWith('\n'))
        return;
    emit linkReceived(QString::fromUtf8(line.chopped(1)));
}

bool LinkChannel::Send(const QString& link, int waitMs) {
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    const QByteArray line = link.toUtf8() + '\n';
    if (line.size() > MaxLineBytes)
        return false;
    const QDeadlineTimer deadline(waitMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        // The running copy may not listen yet.
        QThread::msleep(100);
    }
    socket.write(line);
    socket.flush();
    while (socket.bytesToWrite() > 0 &&
           socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
    }
    const bool sent = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
}

} // namespace telvoro
