/*
 * Runs the external programs of SIP tests as child processes inside one private temporary
 * directory: a Kamailio registrar, baresip parties driven over their TCP control port, and a
 * PulseAudio or PipeWire sound server. Each start method writes configuration files, some filled
 * from templates under TELVORO_SIP_FIXTURES, launches the program through launch(), and polls
 * until the program answers or a deadline passes. Failures return false or -1 and leave a message
 * in lastError_. Parties are addressed by their index in parties_; command(), waitEvent() and
 * takeEvents() all read through pump(), which fills that party's queues from its control socket.
 * stopAll() stops the parties, then the server, then the sound server, signalling whole process
 * groups.
 */
#include "support/SipFixture.h"

#include "support/TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <csignal>
#include <sys/prctl.h>

#ifndef TELVORO_SIP_FIXTURES
#error "TELVORO_SIP_FIXTURES must name tests/fixtures/sip"
#endif

namespace telvoro::test {

// Per-party state, held by shared_ptr in parties_ so an index stays valid while the list grows;
// only startParty() creates one.
struct SipFixture::Party {
    std::unique_ptr<QProcess> process;
    // TCP connection to baresip's control port; it stays null until launch succeeds, and
    // command(), waitEvent() and takeEvents() refuse a party without it.
    std::unique_ptr<QTcpSocket> control;
    // Bytes read from the control socket that do not yet form a whole netstring; pump() keeps the
    // unfinished tail here for the next read.
    QByteArray buffer;
    // Messages whose "event" field is true, oldest first; waitEvent() and takeEvents() remove the
    // ones they return.
    QList<QJsonObject> events;
    // Replies to commands; pump() only appends, so command() scans all of them for its own token
    // and startParty() reads the last one.
    QList<QJsonObject> responses;
    // Incremented before each command, so the first command of a party carries token "1" and no
    // two commands of one party share a token.
    int token = 0;
    std::pair<quint16, quint16> rtpPorts;
};

namespace {

// Reads the template and replaces each "@KEY@" marker with its value, e.g. "@SIP_PORT@" becomes
// "5080"; an empty result means the file could not be opened, which callers treat as a failure.
QString fillTemplate(const QString& name, const QList<std::pair<QString, QString>>& values) {
    QFile file(QStringLiteral(TELVORO_SIP_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    for (const auto& [key, value] : values)
        text.replace(u'@' + key + u'@', value);
    return text;
}

// True only when the file could be opened (truncated) and every UTF-8 byte of the text was
// written.
bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

// A SIP OPTIONS to the server; any answer means it is up.
bool answersOptions(quint16 port) {
    // Bound to an OS-chosen port, which goes into the Via header so the reply comes back to this
    // socket.
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return false;
    const QString request =
        QStringLiteral("OPTIONS sip:127.0.0.1:%1 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bK-probe%3\r\n"
                       "Max-Forwards: 70\r\nFrom: <sip:probe@127.0.0.1>;tag=probe\r\n"
                       "To: <sip:127.0.0.1:%1>\r\nCall-ID: probe-%3@127.0.0.1\r\n"
                       "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n")
            .arg(port)
            .arg(socket.localPort())
            .arg(QRandomGenerator::global()->generate());
    socket.writeDatagram(request.toUtf8(), QHostAddress::LocalHost, port);
    // Each probe waits at most 200 ms; the caller's loop supplies the retries.
    if (!socket.waitForReadyRead(200))
        return false;
    // Sized from the pending datagram, so exactly one reply is read and checked for a SIP status
    // line.
    QByteArray reply(static_cast<int>(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(reply.data(), reply.size());
    return reply.startsWith("SIP/2.0 ");
}

} // namespace

SipFixture::SipFixture() {
    // For looking into the logs of a failed run.
    if (qEnvironmentVariableIsSet("TELVORO_KEEP_TEST_DIRS"))
        dir_.setAutoRemove(false);
    // Owner-only access, since the directory will hold subscriber passwords, TLS keys and sockets.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

SipFixture::~SipFixture() {
    // Stops every party, the server and the sound server in the same order as an explicit
    // stopAll().
    stopAll();
}

quint16 SipFixture::FreePort(bool nextToo) {
    // Up to 50 tries; 0 is returned when none gives a port free on both UDP and TCP.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QUdpSocket udp;
        // Port 0 lets the OS pick an unused UDP port; the TCP check below then tests that same
        // number.
        if (!udp.bind(QHostAddress::LocalHost, 0))
            continue;
        const quint16 port = udp.localPort();
        // Ports above 65000 are skipped, which also keeps port + 1 in range for nextToo.
        if (port > 65000)
            continue;
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, port))
            continue;
        // The sockets for port + 1 only test the port and close when this block ends.
        if (nextToo) {
            QUdpSocket udp2;
            QTcpServer tcp2;
            if (!udp2.bind(QHostAddress::LocalHost, port + 1) ||
                !tcp2.listen(QHostAddress::LocalHost, port + 1))
                continue;
        }
        return port;
    }
    return 0;
}

// Returns a process the caller owns (it is wrapped in a unique_ptr); whether it started is checked
// afterwards with readyOrFail().
QProcess* SipFixture::launch(const QString& program, const QStringList& args,
                             const QString& logFile, const QStringList& env) {
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(args);
    // stdout truncates the log file and stderr appends to it, so both streams end up in one file
    // per run.
    process->setStandardOutputFile(logFile);
    process->setStandardErrorFile(logFile, QIODevice::Append);
    process->setStandardInputFile(QProcess::nullDevice());
    // An empty env inherits the test's environment unchanged; otherwise the system environment is
    // copied and each "KEY=VALUE" entry, split at its first '=', is added or replaced.
    if (!env.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : env)
            e.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        process->setProcessEnvironment(e);
    }
    // Should the test process die, its helpers go with it. Each helper leads a process group
    // of its own, so stopping it also reaches the workers it forked (Kamailio's children).
    process->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    process->start();
    return process;
}

// A process that never started or has already finished is left alone.
void SipFixture::stopProcess(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // launch() made the child a process-group leader, so its PID is also the group ID and the
    // negative value signals the whole group.
    const auto group = static_cast<pid_t>(process->processId());
    ::kill(-group, SIGTERM);
    // SIGTERM first with 3 s to exit, then SIGKILL with 1 s more.
    if (!process->waitForFinished(3000)) {
        ::kill(-group, SIGKILL);
        process->waitForFinished(1000);
    }
    // Workers that outlived their leader.
    ::kill(-group, SIGKILL);
}

bool SipFixture::readyOrFail(QProcess* process, const QString& what) {
    if (process->waitForStarted(3000))
        return true;
    lastError_ = QStringLiteral("%1 did not start: %2").arg(what, process->errorString());
    return false;
}

QString SipFixture::serverHost() const {
    return QStringLiteral("127.0.0.1:%1").arg(serverPort_);
}

QString SipFixture::tlsServerHost() const {
    return QStringLiteral("localhost:%1").arg(tlsPort_);
}

QString SipFixture::trustedAuthority() const {
    return certificates_ ? certificates_->authority() : QString();
}

bool SipFixture::startServer(Tls tls, bool keepPort) {
    // A restart replaces the running Kamailio; with keepPort the new one binds the same port.
    stopServer();
    const QString base = dir_.path() + QStringLiteral("/kamailio");
    QDir().mkpath(base + QStringLiteral("/db"));
    QDir().mkpath(base + QStringLiteral("/run"));
    if (!keepPort || serverPort_ == 0)
        serverPort_ = FreePort();
    tlsPort_ = 0;
    QStringList defines;
    QString tlsConfig;
    if (tls != Tls::Off) {
        // Certificates are made once per fixture and reused by later TLS starts, so
        // trustedAuthority() stays the same across restarts.
        if (!certificates_) {
            auto made = std::make_unique<TestCertificates>();
            if (!made->make(dir_.path() + QStringLiteral("/pki"))) {
                lastError_ = made->lastError();
                return false;
            }
            certificates_ = std::move(made);
        }
        // The old Kamailio has just released serverPort_, so FreePort() can hand that same number
        // back; looping keeps the two ports distinct.
        do
            tlsPort_ = FreePort();
        while (tlsPort_ == serverPort_);
        tlsConfig = base + QStringLiteral("/tls.cfg");
        // The same protocol and verification settings go into both the server and the client
        // section.
        const QString side = QStringLiteral(
            "method = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n");
        if (!writeFile(tlsConfig, QStringLiteral("[server:default]\n") + side +
                                      QStringLiteral("private_key = %1\ncertificate = %2\n\n")
                                          .arg(certificates_->serverKey(),
                                               certificates_->serverCertificate(
                                                   tls == Tls::TrustedCertificate)) +
                                      QStringLiteral("[client:default]\n") + side)) {
            lastError_ = QStringLiteral("cannot write the Kamailio TLS configuration");
            return false;
        }
        // Passes WITH_TLS as a define to Kamailio's configuration.
        defines << QStringLiteral("-A") << QStringLiteral("WITH_TLS");
    }

    QString subscribers = QStringLiteral(
        "id(int,auto) username(string) domain(string) password(string) ha1(string,null) "
        "ha1b(string,null)\n");
    for (int user = 1001; user <= 1010; ++user)
        subscribers += QStringLiteral("%1:%2:127.0.0.1:%3::\n")
                           .arg(user - 1000)
                           .arg(user)
                           .arg(PasswordOf(QString::number(user)));
    // With TLS off, TLS_PORT is "0" and TLS_CONFIG is empty.
    const QString cfg = fillTemplate(QStringLiteral("kamailio.cfg.in"),
                                     {{QStringLiteral("SIP_PORT"), QString::number(serverPort_)},
                                      {QStringLiteral("DOMAIN"), QStringLiteral("127.0.0.1")},
                                      {QStringLiteral("RUN_DIR"), base + QStringLiteral("/run")},
                                      {QStringLiteral("DB_DIR"), base + QStringLiteral("/db")},
                                      {QStringLiteral("TLS_PORT"), QString::number(tlsPort_)},
                                      {QStringLiteral("TLS_CONFIG"), tlsConfig}});
    // An empty cfg means the template could not be read; it is checked first so nothing is written
    // in that case.
    if (cfg.isEmpty() || !writeFile(base + QStringLiteral("/db/subscriber"), subscribers) ||
        !writeFile(base + QStringLiteral("/db/version"),
                   QStringLiteral("id(int,auto) table_name(string) table_version(int)\n"
                                  "0:subscriber:7\n")) ||
        !writeFile(base + QStringLiteral("/kamailio.cfg"), cfg)) {
        lastError_ = QStringLiteral("cannot write the Kamailio configuration");
        return false;
    }
    kamailio_.reset(
        launch(QStringLiteral("kamailio"),
               QStringList{QStringLiteral("-f"), base + QStringLiteral("/kamailio.cfg"),
                           QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-Y"),
                           base + QStringLiteral("/run"), QStringLiteral("-m"),
                           QStringLiteral("32"), QStringLiteral("-M"), QStringLiteral("4")} +
                   defines,
               base + QStringLiteral("/kamailio.log")));
    // A Kamailio that fails to start leaves kamailio_ set; the next stopServer() or stopAll()
    // handles it.
    if (!readyOrFail(kamailio_.get(), QStringLiteral("Kamailio")))
        return false;
    // Probes about every 20 ms (plus up to 200 ms per unanswered probe) for 5 s, and stops early
    // if Kamailio exits.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (kamailio_->state() == QProcess::NotRunning)
            break;
        if (answersOptions(serverPort_))
            return true;
        QThread::msleep(20);
    }
    lastError_ = QStringLiteral("Kamailio did not answer; see %1/kamailio.log").arg(base);
    return false;
}

void SipFixture::stopServer() {
    stopProcess(kamailio_.get());
    kamailio_.reset();
}

namespace {

// PipeWire without a desktop: a core with the two devices, a pulse server in front of it and
// WirePlumber to link streams, its device monitors off so that no real card is touched.
const char* PipeWireCore = R"(
context.properties = { core.daemon = true core.name = pipewire-0 support.dbus = false }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert
                     audiotestsrc = audiotestsrc/libspa-audiotestsrc support.* = support/libspa-support }
context.modules = [
    { name = libpipewire-module-protocol-native } { name = libpipewire-module-access }
    { name = libpipewire-module-metadata } { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node } { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory } { name = libpipewire-module-profiler }
]
context.objects = [
    { factory = spa-node-factory args = { factory.name = support.node.driver
        node.name = Dummy-Driver priority.driver = 20000 } }
    { factory = adapter args = { factory.name = support.null-audio-sink node.name = speaker
        media.class = Audio/Sink audio.position = [ MONO ] audio.rate = 16000 } }
    { factory = adapter args = { factory.name = audiotestsrc node.name = microphone
        media.class = Audio/Source live = true } }
]
)";
// Configuration of a second PipeWire instance that serves the pulse protocol; %1 is the pulse
// directory, so its socket is run/native, the same path the PulseAudio script uses and
// audioServer() returns.
const char* PipeWirePulse = R"(
context.properties = { support.dbus = false }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
    { name = libpipewire-module-protocol-native } { name = libpipewire-module-access }
    { name = libpipewire-module-client-node } { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata } { name = libpipewire-module-protocol-pulse }
]
pulse.properties = { server.address = [ "unix:%1/run/native" ] }
)";

} // namespace

bool SipFixture::startAudio() {
    // Returns at once while the last started sound process still runs, so repeated calls start
    // nothing new.
    if (!audio_.empty() && audio_.back()->state() != QProcess::NotRunning)
        return true;
    const QString base = dir_.path() + QStringLiteral("/pulse");
    // The WirePlumber directories lie under home because XDG_CONFIG_HOME points there in the
    // environment below.
    for (const char* sub :
         {"run", "home/wireplumber/main.lua.d", "home/wireplumber/bluetooth.lua.d", "state"})
        QDir().mkpath(base + u'/' + QLatin1String(sub));
    QFile::setPermissions(base + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Everything private: the desktop's own sound server and session bus stay untouched.
    const QStringList env = {
        QStringLiteral("HOME=") + base + QStringLiteral("/home"),
        QStringLiteral("XDG_RUNTIME_DIR=") + base + QStringLiteral("/run"),
        QStringLiteral("PIPEWIRE_RUNTIME_DIR=") + base + QStringLiteral("/run"),
        QStringLiteral("XDG_STATE_HOME=") + base + QStringLiteral("/state"),
        QStringLiteral("XDG_CONFIG_HOME=") + base + QStringLiteral("/home"),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + base + QStringLiteral("/no-bus")};
    const auto start = [&](const QString& program, const QStringList& args) {
        // Log names carry the process's position in audio_, so the two PipeWire instances write
        // "0-pipewire.log" and "1-pipewire.log".
        const QString log = base + QStringLiteral("/%1-%2.log").arg(audio_.size()).arg(program);
        // The process is kept in audio_ even if it fails to start, so stopAll() still stops it.
        audio_.emplace_back(launch(program, args, log, env));
        return readyOrFail(audio_.back().get(), program);
    };
    // PulseAudio where it is installed; else PipeWire (a PipeWire desktop has no PulseAudio).
    bool started = false;
    if (!QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
        // Serves the pulse protocol on run/native without authentication, with a 16 kHz null sink
        // "speaker" and a 440 Hz sine source "microphone" as defaults.
        const QString script =
            QStringLiteral(
                "load-module module-native-protocol-unix auth-anonymous=1 socket=%1/run/native\n"
                "load-module module-null-sink sink_name=speaker rate=16000\n"
                "load-module module-sine-source source_name=microphone frequency=440 "
                "rate=16000\nset-default-sink speaker\nset-default-source microphone\n")
                .arg(base);
        if (!writeFile(base + QStringLiteral("/default.pa"), script)) {
            lastError_ = QStringLiteral("cannot write the PulseAudio script");
            return false;
        }
        started =
            start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("-F"), base + QStringLiteral("/default.pa"),
                   QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                   QStringLiteral("--log-target=stderr")});
    } else {
        // WirePlumber's device monitors are switched off through its Lua configuration.
        const QString off = QStringLiteral("alsa_monitor.enabled = false\n"
                                           "v4l2_monitor.enabled = false\n"
                                           "libcamera_monitor.enabled = false\n");
        if (!writeFile(base + QStringLiteral("/core.conf"), QString::fromUtf8(PipeWireCore)) ||
            !writeFile(base + QStringLiteral("/pulse.conf"),
                       QString::fromUtf8(PipeWirePulse).arg(base)) ||
            !writeFile(base + QStringLiteral("/home/wireplumber/main.lua.d/90-private.lua"), off) ||
            !writeFile(base + QStringLiteral("/home/wireplumber/bluetooth.lua.d/90-private.lua"),
                       QStringLiteral("bluez_monitor.enabled = false\n"))) {
            lastError_ = QStringLiteral("cannot write the PipeWire configuration");
            return false;
        }
        started = start(QStringLiteral("pipewire"), {QStringLiteral("-c"), base + "/core.conf"});
        // The pulse instance and WirePlumber connect to the core, so its pipewire-0 socket is
        // awaited for up to 5 s; after that they are started regardless.
        const QDeadlineTimer core(5000);
        while (started && !core.hasExpired() && !QFile::exists(base + "/run/pipewire-0"))
            QThread::msleep(20);
        started = started &&
                  start(QStringLiteral("pipewire"), {QStringLiteral("-c"), base + "/pulse.conf"}) &&
                  start(QStringLiteral("wireplumber"), {});
    }
    if (!started)
        return false;
    // On both paths the pulse socket is awaited while the last started process is running, for up
    // to 5 s.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && audio_.back()->state() == QProcess::Running) {
        if (QFile::exists(base + QStringLiteral("/run/native")))
            return true;
        QThread::msleep(20);
    }
    lastError_ = QStringLiteral("the sound server did not come up; see the logs in %1").arg(base);
    return false;
}

QString SipFixture::audioServer() const {
    // The same socket path that both sound server setups create.
    return QStringLiteral("unix:") + dir_.path() + QStringLiteral("/pulse/run/native");
}

int SipFixture::startParty(const PartyOptions& options) {
    // The index is the party's position in parties_, taken before the party is appended.
    const int index = static_cast<int>(parties_.size());
    const QString base = dir_.path() + QStringLiteral("/party%1").arg(index);
    QDir().mkpath(base);
    const QString tone = base + QStringLiteral("/tone.wav");
    // baresip's file source wants 8 kHz mono 16-bit.
    const int soxStatus = QProcess::execute(
        QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
         QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), tone,
         QStringLiteral("synth"), QStringLiteral("120"), QStringLiteral("sine"),
         QString::number(options.toneHz), QStringLiteral("vol"), QStringLiteral("0.5")});
    if (soxStatus != 0) {
        lastError_ = QStringLiteral("sox could not make the tone file");
        return -1;
    }
    const quint16 sipPort = FreePort(true); // baresip also takes the next port
    quint16 controlPort = FreePort();
    // The control port must differ from the SIP port and the port after it.
    while (controlPort == sipPort || controlPort == sipPort + 1)
        controlPort = FreePort();
    // Spreads parties over RTP ranges of 20 ports: for SIP port 41234, 41234 % 2000 = 1234, 1234 *
    // 20 + 20000 = 44680, so the range is 44680-44699.
    const quint16 rtpBase = static_cast<quint16>(20000 + (sipPort % 2000) * 20);
    QString cfg = fillTemplate(
        QStringLiteral("baresip-config.in"),
        {{QStringLiteral("SIP_PORT"), QString::number(sipPort)},
         {QStringLiteral("CTRL_PORT"), QString::number(controlPort)},
         {QStringLiteral("TONE_WAV"), tone},
         {QStringLiteral("SOUND_OUT"), options.soundDevice.isEmpty()
                                           ? QStringLiteral("aubridge,discard")
                                           : QStringLiteral("alsa,") + options.soundDevice},
         {QStringLiteral("RTP_PORTS"), QStringLiteral("%1-%2").arg(rtpBase).arg(rtpBase + 19)}});
    // Each append checks that cfg is not empty, so a template that could not be read still fails
    // below.
    if (options.recordReceived && !cfg.isEmpty()) {
        QDir().mkpath(base + QStringLiteral("/received"));
        cfg += QStringLiteral("module\t\t\tsndfile.so\nsnd_path\t\t%1/received\n").arg(base);
    }
    QString contacts;
    for (const QString& contact : options.contacts)
        contacts += QStringLiteral("<%1>;presence=p2p\n").arg(contact);
    if (!options.contacts.isEmpty() && !cfg.isEmpty())
        cfg += QStringLiteral("module\t\t\tcontact.so\nmodule\t\t\tpresence.so\n");
    if (options.srtp && !cfg.isEmpty())
        cfg += QStringLiteral("module\t\t\tsrtp.so\n");
    if (!options.soundDevice.isEmpty() && !cfg.isEmpty())
        cfg += QStringLiteral("module\t\t\talsa.so\n");
    QString accounts;
    for (const QString& user : options.users) {
        const QString name = options.displayName.isEmpty()
                                 ? QString()
                                 : u'"' + options.displayName + QStringLiteral("\" ");
        accounts +=
            QStringLiteral("%1<sip:%2@127.0.0.1:%3>;auth_pass=%4;answermode=%5;regint=600%6\n")
                .arg(name, user)
                .arg(serverPort_)
                .arg(PasswordOf(user),
                     options.autoAnswer ? QStringLiteral("auto") : QStringLiteral("manual"),
                     options.srtp ? QStringLiteral(";mediaenc=srtp-mand") : QString());
    }
    if (cfg.isEmpty() || !writeFile(base + QStringLiteral("/config"), cfg) ||
        !writeFile(base + QStringLiteral("/accounts"), accounts) ||
        !writeFile(base + QStringLiteral("/contacts"), contacts)) {
        lastError_ = QStringLiteral("cannot write the baresip configuration");
        return -1;
    }
    // The RTP range is kept for rtpPorts(), from rtpBase to rtpBase + 19.
    auto party = std::make_shared<Party>();
    party->rtpPorts = {rtpBase, static_cast<quint16>(rtpBase + 19)};
    // PULSE_SERVER is set only when a sound device is given, pointing baresip's ALSA output at the
    // private sound server.
    party->process.reset(
        launch(QStringLiteral("baresip"), {QStringLiteral("-f"), base},
               base + QStringLiteral("/baresip.log"),
               options.soundDevice.isEmpty()
                   ? QStringList()
                   : QStringList{QStringLiteral("PULSE_SERVER=") + audioServer()}));
    // Appended before the start check, so a party that fails still has an index and is stopped by
    // stopAll().
    parties_.append(party);
    if (!readyOrFail(party->process.get(), QStringLiteral("baresip")))
        return -1;
    party->control = std::make_unique<QTcpSocket>();
    const QDeadlineTimer deadline(5000);
    // Retries the connection every 20 ms (plus up to 200 ms per try) while baresip runs; abort()
    // resets the socket between tries.
    while (!deadline.hasExpired() && party->process->state() == QProcess::Running) {
        party->control->connectToHost(QHostAddress::LocalHost, controlPort);
        if (party->control->waitForConnected(200))
            break;
        party->control->abort();
        QThread::msleep(20);
    }
    if (party->control->state() != QAbstractSocket::ConnectedState) {
        lastError_ = QStringLiteral("baresip did not open its control port; see %1").arg(base);
        return -1;
    }
    // Registered when every account shows OK.
    while (!deadline.hasExpired()) {
        if (command(index, QStringLiteral("reginfo"))) {
            const QString data =
                parties_[index]->responses.isEmpty()
                    ? QString()
                    : parties_[index]->responses.last().value(QStringLiteral("data")).toString();
            // Each registered account contributes an "OK" to the reginfo text, so two users need
            // two.
            if (data.count(QStringLiteral("OK")) >= options.users.size())
                return index;
        }
        QThread::msleep(20);
    }
    lastError_ = QStringLiteral("baresip did not register; see %1/baresip.log").arg(base);
    return -1;
}

// Appends all readable bytes, then splits off each complete netstring; an unfinished one stays in
// buffer for the next call.
void SipFixture::pump(Party& party) {
    party.buffer += party.control->readAll();
    // Netstrings: "<length>:<json>,".
    for (;;) {
        const qsizetype colon = party.buffer.indexOf(':');
        // No colon yet, or nothing before it: wait for more bytes.
        if (colon <= 0)
            return;
        bool ok = false;
        const int length = party.buffer.left(colon).toInt(&ok);
        // The whole message plus its trailing comma must be present: for "11:{\"ok\":true}," the
        // colon is at 2, so 2 + 1 + 11 + 1 = 15 bytes are needed.
        if (!ok || party.buffer.size() < colon + 1 + length + 1)
            return;
        const QJsonObject message =
            QJsonDocument::fromJson(party.buffer.mid(colon + 1, length)).object();
        // Drops the length, colon, JSON and trailing comma.
        party.buffer.remove(0, colon + 1 + length + 1);
        if (message.value(QStringLiteral("event")).toBool())
            party.events.append(message);
        else
            party.responses.append(message);
    }
}

// Returns the "ok" field of the reply carrying this command's token; false on a bad index, a
// closed connection or no reply within 3 s.
bool SipFixture::command(int index, const QString& name, const QString& params) {
    if (index < 0 || index >= parties_.size() || !parties_[index]->control)
        return false;
    Party& party = *parties_[index];
    const QString token = QString::number(++party.token);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("command"), name},
                                                      {QStringLiteral("params"), params},
                                                      {QStringLiteral("token"), token}})
                                .toJson(QJsonDocument::Compact);
    // The JSON is framed as a netstring, the format pump() parses.
    party.control->write(QByteArray::number(body.size()) + ':' + body + ',');
    party.control->flush();
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        pump(party);
        // Earlier replies stay in responses, so the unique token is what picks this command's
        // reply.
        for (const QJsonObject& reply : std::as_const(party.responses))
            if (reply.value(QStringLiteral("token")).toString() == token)
                return reply.value(QStringLiteral("ok")).toBool();
        // Blocks up to 50 ms for more data, and gives up early once the connection is gone.
        if (!party.control->waitForReadyRead(50) &&
            party.control->state() != QAbstractSocket::ConnectedState)
            return false;
    }
    return false;
}

// Returns the oldest queued event of that type and removes it; other events stay queued, and an
// event already queued is returned even with a zero timeout.
QJsonObject SipFixture::waitEvent(int index, const QString& type, int timeoutMs) {
    if (index < 0 || index >= parties_.size() || !parties_[index]->control)
        return {};
    Party& party = *parties_[index];
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pump(party);
        for (qsizetype i = 0; i < party.events.size(); ++i) {
            if (party.events[i].value(QStringLiteral("type")).toString() == type)
                return party.events.takeAt(i);
        }
        if (deadline.hasExpired())
            return {};
        // The engine under test lives in this thread: keep its timers running.
        QTest::qWait(5);
        // Reads whatever has arrived on the socket without blocking.
        party.control->waitForReadyRead(0);
    }
}

// Does not wait: only data already arrived is read before the matching events are removed.
QList<QJsonObject> SipFixture::takeEvents(int index, const QString& type) {
    QList<QJsonObject> out;
    if (index < 0 || index >= parties_.size() || !parties_[index]->control)
        return out;
    Party& party = *parties_[index];
    party.control->waitForReadyRead(0);
    pump(party);
    // The index only advances when nothing was removed, so consecutive matches are not skipped and
    // order is kept.
    for (qsizetype i = 0; i < party.events.size();) {
        if (party.events[i].value(QStringLiteral("type")).toString() == type)
            out.append(party.events.takeAt(i));
        else
            ++i;
    }
    return out;
}

std::pair<quint16, quint16> SipFixture::rtpPorts(int party) const {
    // An unknown index gives {0, 0}.
    return party >= 0 && party < parties_.size() ? parties_[party]->rtpPorts
                                                 : std::pair<quint16, quint16>{};
}

QString SipFixture::receivedAudioDir(int party) const {
    // Only builds the path; it does not check the index or that the directory exists.
    return dir_.path() + QStringLiteral("/party%1/received").arg(party);
}

// The party stays in parties_, so the indexes of the others do not change.
void SipFixture::stopParty(int index) {
    if (index < 0 || index >= parties_.size())
        return;
    Party& party = *parties_[index];
    // The control socket is closed before the process is stopped.
    if (party.control)
        party.control->abort();
    stopProcess(party.process.get());
}

void SipFixture::stopAll() {
    for (int i = 0; i < parties_.size(); ++i)
        stopParty(i);
    // After this the next startParty() gets index 0 again and rewrites the files in the party0
    // directory.
    parties_.clear();
    stopServer();
    // The session manager and the pulse server before the core they use.
    while (!audio_.empty()) {
        stopProcess(audio_.back().get());
        audio_.pop_back();
    }
}

} // namespace telvoro::test
