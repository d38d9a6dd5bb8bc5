/*
 * Runs a private session D-Bus daemon and on it a GNOME keyring with only its secrets component,
 * so tests can store, look up, count, lock and stall secrets away from the user's session. start()
 * must come first, because it records the bus address that run() and the keyring receive as
 * DBUS_SESSION_BUS_ADDRESS. The helpers reach the service through the dbus-send and secret-tool
 * commands, each run as a separate process with a 10 s limit.
 */
#include "support/SecretServiceBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>

namespace telvoro::test {
namespace {

const QString SecretsName = QStringLiteral("org.freedesktop.secrets");
const QString SecretsPath = QStringLiteral("/org/freedesktop/secrets");

// No service directories: nothing is started on demand.
const QByteArray BusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Polls every 50 ms until the condition holds; with the default 10000 ms that is about 200 tries
// before it gives up with false.
template <typename Condition> bool waitFor(Condition condition, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

// "name", "value", ... as secret-tool takes them, or as a dbus-send dictionary.
QString dictionary(const QStringList& attributes) {
    // {"user", "1001", "app", "x"} becomes "dict:string:string:user,1001,app,x", the form
    // dbus-send reads as a string-to-string dictionary.
    return QStringLiteral("dict:string:string:") + attributes.join(u',');
}

} // namespace

SecretServiceBus::SecretServiceBus(const QString& workDir) : workDir_(workDir) {}

SecretServiceBus::~SecretServiceBus() {
    stopKeyring();
    stop(bus_);
}

bool SecretServiceBus::start() {
    const QString socketDir = workDir_ + QStringLiteral("/bus");
    QDir().mkpath(socketDir);
    QFile config(workDir_ + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        lastError_ = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // %1 becomes the socket folder: with unix:dir the daemon makes its socket there, and
    // --print-address=1 writes the full address as its first output line.
    config.write(QString::fromLatin1(BusConfig).arg(socketDir).toUtf8());
    config.close();
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForReadyRead(10000)) {
        lastError_ = QStringLiteral("dbus-daemon did not start: ") + bus_.errorString();
        return false;
    }
    address_ = QString::fromUtf8(bus_.readLine().trimmed());
    return !address_.isEmpty();
}

bool SecretServiceBus::run(const QString& program, const QStringList& args, const QByteArray& input,
                           QByteArray* output) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    p.setProcessEnvironment(env);
    p.start(program, args);
    // The input is written before the write channel closes, so a tool that reads standard input,
    // such as secret-tool store, sees its end.
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        lastError_ = program + QStringLiteral(" did not finish");
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        lastError_ = program + QStringLiteral(": ") + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

bool SecretServiceBus::secretServiceOnBus() const {
    QByteArray out;
    // NameHasOwner answers with a boolean; "boolean true" in the printed reply means some process
    // owns the secrets name.
    return run(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                QStringLiteral("string:") + SecretsName},
               {}, &out) &&
           out.contains("boolean true");
}

bool SecretServiceBus::startKeyring() {
    stopKeyring();
    // Removing the keyring files makes each start create a fresh login collection under the
    // password written below, rather than opening one left by an earlier run.
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings")).removeRecursively();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    keyring_.setProcessEnvironment(env);
    keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --unlock takes the login password on standard input and creates the login collection.
    keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                    QStringLiteral("--components=secrets")});
    if (!keyring_.waitForStarted(10000)) {
        lastError_ =
            QStringLiteral("gnome-keyring-daemon did not start: ") + keyring_.errorString();
        return false;
    }
    keyring_.write("test-password");
    keyring_.waitForBytesWritten(5000);
    keyring_.closeWriteChannel();
    // Ready needs both the name being owned and the default alias resolving to a collection path;
    // the name alone does not show that the login collection exists yet.
    const bool ready = waitFor([this] {
        QByteArray out;
        return secretServiceOnBus() &&
               run(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=") + SecretsName, SecretsPath,
                    QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"),
                    QStringLiteral("string:default")},
                   {}, &out) &&
               out.contains("/collection/");
    });
    if (!ready)
        lastError_ = QStringLiteral("the keyring did not come up");
    return ready;
}

void SecretServiceBus::stopKeyring() {
    stop(keyring_);
    // Waits until the name is released, so a following startKeyring cannot take the old daemon for
    // the new one; before start() there is no bus to ask.
    if (!address_.isEmpty())
        waitFor([this] { return !secretServiceOnBus(); });
}

void SecretServiceBus::pauseKeyring(bool paused) {
    if (keyring_.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(keyring_.processId()), paused ? SIGSTOP : SIGCONT);
}

bool SecretServiceBus::lockKeyring() {
    return run(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=") + SecretsName, SecretsPath,
                QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
}

int SecretServiceBus::count(const QStringList& attributes) const {
    QByteArray out;
    if (!run(QStringLiteral("dbus-send"),
             {QStringLiteral("--session"), QStringLiteral("--print-reply"),
              QStringLiteral("--dest=") + SecretsName, SecretsPath,
              QStringLiteral("org.freedesktop.Secret.Service.SearchItems"), dictionary(attributes)},
             {}, &out))
        return -1;
    // SearchItems returns the unlocked and the locked matches as two arrays, and each match prints
    // as one object path, so both are counted; -1 means the call failed.
    return static_cast<int>(out.count("object path \""));
}

bool SecretServiceBus::store(const QStringList& attributes, const QByteArray& secret) {
    return run(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("store"), QStringLiteral("--label=test item")} +
                   attributes,
               secret);
}

QByteArray SecretServiceBus::lookup(const QStringList& attributes) const {
    QByteArray out;
    // The result of run is not checked: the return value is whatever secret-tool printed, empty
    // when it printed nothing.
    run(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + attributes, {},
        &out);
    return out;
}

} // namespace telvoro::test
