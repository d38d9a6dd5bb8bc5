// The README's demo as a user runs it, on a private virtual display and private ports: the
// program signs in, the user signs out (the program restarts), the new copy signs in again
// against the same provider, and once the last copy has ended the script has stopped all it
// started. A port that is taken stops the script before it starts anything.
#include "shell/DataProtection.h"
#include "shell/SettingsStore.h"
#include "support/RunningProgram.h"
#include "support/SipFixture.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>
#include <csignal>
#include <unistd.h>

using namespace telvoro;

namespace {

QByteArray readProcFile(pid_t pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray environmentValue(pid_t pid, const QByteArray& name) {
    for (const QByteArray& entry : readProcFile(pid, "environ").split('\0'))
        if (entry.startsWith(name + '='))
            return entry.mid(name.size() + 1);
    return {};
}

// Distinct free ports on 127.0.0.1; the party's port has its next port free too.
QList<quint16> freePorts(int count, int withNext) {
    QList<quint16> ports;
    QSet<quint16> taken;
    while (ports.size() < count) {
        const bool nextToo = ports.size() == withNext;
        const quint16 port = test::SipFixture::FreePort(nextToo);
        if (port == 0 || taken.contains(port) || (nextToo && taken.contains(port + 1)))
            continue;
        taken.insert(port);
        if (nextToo)
            taken.insert(port + 1);
        ports.append(port);
    }
    return ports;
}

} // namespace

class TestDemoProviderE2E : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    const QString script_ = QStringLiteral(TELVORO_SOURCE_DIR "/tools/demo-provider.sh");
    // The demo takes every copy of its program file that starts after it for one of its own;
    // other tests run the build's program at the same time. So the demo runs a program file
    // of its own: a build folder inside the build tree (where the program finds its files)
    // with a link to the program and to everything else it needs.
    const QString buildDir_ = QStringLiteral(TELVORO_BINARY_DIR "/tests/tools/demo-build-%1")
                                  .arg(QCoreApplication::applicationPid());
    QString program_;

    bool makeBuildDir() {
        const QString real = QStringLiteral(TELVORO_BINARY_DIR);
        QDir().mkpath(buildDir_ + "/app");
        QDir().mkpath(buildDir_ + "/tools/provider-sim");
        bool ok = QFile::link(real + "/tools/provider-sim/telvoro-provider-sim",
                              buildDir_ + "/tools/provider-sim/telvoro-provider-sim");
        for (const QFileInfo& f : QDir(real + "/app").entryInfoList(QDir::Files)) {
            const QString to = buildDir_ + "/app/" + f.fileName();
            ok = ok && (f.fileName() == "telvoro"
                            ? ::link(QFile::encodeName(f.filePath()), QFile::encodeName(to)) == 0
                            : QFile::link(f.filePath(), to));
        }
        program_ = QFileInfo(buildDir_ + "/app/telvoro").canonicalFilePath();
        return ok;
    }
    QString tmpDir_;
    QString homeDir_;
    std::unique_ptr<QProcess> demo_;
    QProcessEnvironment displayEnv_;

    QProcessEnvironment scriptEnvironment(const QMap<QString, quint16>& ports) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display of our own: the script starts its virtual display, as on a server.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                                 "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert("TMPDIR", tmpDir_);
        for (auto it = ports.begin(); it != ports.end(); ++it)
            env.insert(it.key(), QString::number(it.value()));
        return env;
    }

    void startDemo(const QProcessEnvironment& env) {
        demo_ = std::make_unique<QProcess>();
        demo_->setProcessEnvironment(env);
        demo_->setStandardOutputFile(dirs_.root() + "/demo.out");
        demo_->setStandardErrorFile(dirs_.root() + "/demo.err");
        demo_->start(QStringLiteral("bash"), {script_, buildDir_});
        QVERIFY2(demo_->waitForStarted(), qPrintable(demo_->errorString()));
    }

    QString demoErrors() const {
        QFile f(dirs_.root() + "/demo.err");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Every process that runs with this test's private home: the script and all it started
    // (each inherits the environment), the test itself left out.
    QList<pid_t> processesOfThisTest() const {
        QList<pid_t> pids;
        const QByteArray home = QFile::encodeName(homeDir_);
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool isPid = false;
            const pid_t pid = entry.toInt(&isPid);
            if (isPid && pid != ::getpid() && environmentValue(pid, "HOME") == home &&
                !readProcFile(pid, "cmdline").isEmpty()) // not a zombie
                pids.append(pid);
        }
        return pids;
    }

    QStringList namesOf(const QList<pid_t>& pids) const {
        QStringList names;
        for (pid_t pid : pids)
            names << QString::fromUtf8(readProcFile(pid, "comm").trimmed());
        return names;
    }

    QList<pid_t> copiesOfTelvoro() const {
        return test::CopiesOf(program_, "HOME", QFile::encodeName(homeDir_));
    }

    // The script's own folder (mktemp under our TMPDIR) holds the servers' files and logs.
    QString workDir() const {
        for (const QFileInfo& dir : QDir(tmpDir_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(dir.filePath() + "/accounts.json"))
                return dir.filePath();
        return {};
    }

    int accountRequests() const {
        QFile log(workDir() + "/provider.log");
        return log.open(QIODevice::ReadOnly)
                   ? static_cast<int>(log.readAll().count("quandraSoftphone/read"))
                   : -1;
    }

    // The contact addresses of user 1001 that Kamailio keeps (registrations it accepted).
    QStringList registeredContacts() const {
        QProcess kamcmd;
        kamcmd.start(QStringLiteral("kamcmd"),
                     {QStringLiteral("-s"), "unix:" + workDir() + "/kamailio/run/kamailio_ctl",
                      QStringLiteral("ul.lookup"), QStringLiteral("location"),
                      QStringLiteral("1001@127.0.0.1")});
        if (!kamcmd.waitForFinished(5000)) {
            kamcmd.kill();
            kamcmd.waitForFinished();
            return {};
        }
        QStringList contacts;
        static const QRegularExpression address(QStringLiteral("Address: (\\S+)"));
        auto it = address.globalMatch(QString::fromUtf8(kamcmd.readAllStandardOutput()));
        while (it.hasNext())
            contacts << it.next().captured(1);
        return contacts;
    }

    // Whether Kamailio holds a registration of 1001 made from one of this process's SIP
    // (UDP) sockets: the socket inodes of its descriptors, found in the kernel's UDP table.
    bool registeredFrom(pid_t pid) const {
        QSet<QByteArray> inodes;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds =
            QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            char target[256] = {};
            const QByteArray link = QFile::encodeName(fdDir + u'/' + fd);
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            const QByteArray text(target, n > 0 ? n : 0);
            if (text.startsWith("socket:[") && text.endsWith(']'))
                inodes.insert(text.mid(8).chopped(1));
        }
        QSet<int> ports;
        for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
            QFile f(QString::fromLatin1(table));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() > 9 && inodes.contains(fields[9]))
                    ports.insert(fields[1].mid(fields[1].lastIndexOf(':') + 1).toInt(nullptr, 16));
            }
        }
        for (const QString& contact : registeredContacts())
            for (int port : ports)
                if (contact.contains(QStringLiteral("@127.0.0.1:%1").arg(port)))
                    return true;
        return false;
    }

    // The visible window on the demo's display with exactly this title, or empty.
    QString window(const QString& title) const {
        return test::VisibleWindow(title, 0, displayEnv_);
    }

    // A remembered sign-in of user 1001 with automatic sign-in, and a random SIP port for
    // the program.
    void rememberAutomaticSignIn() {
        {
            DataProtection protection;
            SettingsStore store(&protection);
            test::RememberAutomaticSignIn(store, "1001", "demo1001");
        }
        QFile cfg(dirs_.dataDir() + "/phoneCfg.ini");
        QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cfg.write("[Phone]\nListenPort=0\n");
    }

    // Waits for the first copy of Telvoro the demo starts and takes its display.
    pid_t firstCopy() {
        (void)QTest::qWaitFor(
            [&] { return copiesOfTelvoro().size() == 1 || demo_->state() == QProcess::NotRunning; },
            30000);
        if (demo_->state() != QProcess::Running || copiesOfTelvoro().size() != 1)
            return 0;
        const pid_t copy = copiesOfTelvoro().first();
        displayEnv_ = QProcessEnvironment::systemEnvironment();
        displayEnv_.insert("DISPLAY", QString::fromLocal8Bit(environmentValue(copy, "DISPLAY")));
        displayEnv_.insert("XAUTHORITY",
                           QString::fromLocal8Bit(environmentValue(copy, "XAUTHORITY")));
        return displayEnv_.value("DISPLAY").isEmpty() ? 0 : copy;
    }

    // The provider settings a copy is pointed at: a file in the demo's own folder naming the
    // demo's ports.
    void checkProviderOf(pid_t copy, const QMap<QString, quint16>& ports) const {
        const QString ini = QString::fromLocal8Bit(environmentValue(copy, "TELVORO_PROVIDER_INI"));
        QVERIFY2(!workDir().isEmpty() && ini.startsWith(workDir() + u'/'), qPrintable(ini));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()),
                 QStringLiteral("[Provider]\nSipHost=127.0.0.1:%1\nWebBase=http://127.0.0.1:%2/\n")
                     .arg(ports["TELVORO_DEMO_SIP_PORT"])
                     .arg(ports["TELVORO_DEMO_WEB_PORT"]));
    }

    static QMap<QString, quint16> demoPorts() {
        const QList<quint16> free = freePorts(4, 2);
        return {{"TELVORO_DEMO_SIP_PORT", free[0]},
                {"TELVORO_DEMO_WEB_PORT", free[1]},
                {"TELVORO_DEMO_PARTY_PORT", free[2]},
                {"TELVORO_DEMO_PARTY_CTRL_PORT", free[3]}};
    }

    QString userProviderFile() const { return dirs_.configDir() + "/Telvoro/provider.ini"; }

    // Stops what is left, by PID: the script first (its trap stops its servers).
    void stopEverything() {
        if (demo_ && demo_->state() != QProcess::NotRunning) {
            demo_->terminate();
            if (!demo_->waitForFinished(20000)) {
                demo_->kill();
                demo_->waitForFinished();
            }
        }
        for (pid_t pid : processesOfThisTest())
            ::kill(pid, SIGKILL);
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xauth", "xdotool", "kamailio", "kamcmd", "baresip", "ss"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() ||
                         QFileInfo::exists(QStringLiteral("/usr/sbin/") + tool),
                     tool);
        QVERIFY(makeBuildDir());
        QVERIFY(!program_.isEmpty());
        // What the demo does to the user's provider settings is part of what is checked.
        QVERIFY(QFile::remove(dirs_.providerFile()));
        tmpDir_ = dirs_.root() + "/tmp";
        homeDir_ = dirs_.root() + "/home";
        QVERIFY(QDir().mkpath(tmpDir_));
        QVERIFY(QDir().mkpath(dirs_.dataDir()));
        // As private as the program makes it: a key file in an open folder is refused.
        QVERIFY(QFile::setPermissions(dirs_.dataDir(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // A failure prints what the program and the servers said, while the script's folder
    // still exists.
    void cleanup() {
        if (QTest::currentTestFailed()) {
            for (const QString& file : {dirs_.root() + "/demo.out", dirs_.root() + "/demo.err",
                                        workDir() + "/kamailio.log"}) {
                QFile f(file);
                if (f.open(QIODevice::ReadOnly))
                    qWarning("--- %s:\n%s", qPrintable(file), f.readAll().right(6000).constData());
            }
        }
        stopEverything();
    }

    void takenPortStopsTheDemoBeforeItStarts_data() {
        QTest::addColumn<QString>("occupied");  // which port a stranger holds
        QTest::addColumn<QString>("protocol");  // "tcp", "udp" or "" for no stranger
        QTest::addColumn<QString>("ctrlOnTls"); // "yes": the party's control port on its TLS port
        QTest::addColumn<QString>("expected");

        QTest::newRow("billing web interface") << "TELVORO_DEMO_WEB_PORT"
                                               << "tcp"
                                               << ""
                                               << "billing web interface";
        QTest::newRow("SIP server over UDP") << "TELVORO_DEMO_SIP_PORT"
                                             << "udp"
                                             << ""
                                             << "the SIP server";
        QTest::newRow("party's TLS listener") << "TLS"
                                              << "tcp"
                                              << ""
                                              << "the remote party's TLS listener";
        QTest::newRow("Telvoro's own SIP port, another softphone") << "phone"
                                                                   << "udp"
                                                                   << ""
                                                                   << "Telvoro's own SIP port";
        QTest::newRow("party's control port on its TLS port")
            << ""
            << ""
            << "yes"
            << "wanted both by the remote party's TLS listener";
    }

    void takenPortStopsTheDemoBeforeItStarts() {
        QFETCH(QString, occupied);
        QFETCH(QString, protocol);
        QFETCH(QString, ctrlOnTls);
        QFETCH(QString, expected);

        const QList<quint16> free = freePorts(5, 2);
        QMap<QString, quint16> ports{{"TELVORO_DEMO_SIP_PORT", free[0]},
                                     {"TELVORO_DEMO_WEB_PORT", free[1]},
                                     {"TELVORO_DEMO_PARTY_PORT", free[2]},
                                     {"TELVORO_DEMO_PARTY_CTRL_PORT", free[3]}};
        if (!ctrlOnTls.isEmpty())
            ports["TELVORO_DEMO_PARTY_CTRL_PORT"] = free[2] + 1;
        // Telvoro's own port as its engine configuration names it.
        const quint16 phonePort = free[4];
        QFile cfg(dirs_.dataDir() + "/phoneCfg.ini");
        QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cfg.write(QStringLiteral("[Phone]\nListenPort=%1\n").arg(phonePort).toLatin1());
        cfg.close();

        quint16 port = 0;
        if (occupied == "TLS")
            port = ports["TELVORO_DEMO_PARTY_PORT"] + 1;
        else if (occupied == "phone")
            port = phonePort;
        else if (!occupied.isEmpty())
            port = ports[occupied];
        QTcpServer tcp;
        QUdpSocket udp;
        if (protocol == "tcp")
            QVERIFY(tcp.listen(QHostAddress::LocalHost, port));
        else if (protocol == "udp")
            QVERIFY(udp.bind(QHostAddress::LocalHost, port));

        startDemo(scriptEnvironment(ports));
        QVERIFY(demo_->waitForFinished(20000));
        const QString errors = demoErrors();
        QCOMPARE(demo_->exitStatus(), QProcess::NormalExit);
        QVERIFY2(demo_->exitCode() != 0, qPrintable(errors));
        QVERIFY2(errors.contains(expected), qPrintable(errors));
        const quint16 named = port ? port : ports["TELVORO_DEMO_PARTY_CTRL_PORT"];
        QVERIFY2(errors.contains(QStringLiteral("port %1 ").arg(named)), qPrintable(errors));
        // Nothing was started, made or written.
        QVERIFY2(processesOfThisTest().isEmpty(),
                 qPrintable(namesOf(processesOfThisTest()).join(' ')));
        QVERIFY(QDir(tmpDir_).isEmpty());
        QVERIFY(!QFileInfo::exists(dirs_.configDir() + "/Telvoro/provider.ini"));
        QFile::remove(dirs_.dataDir() + "/phoneCfg.ini");
    }

    void signOutRestartsAgainstTheRunningDemo() {
        QElapsedTimer clock;
        clock.start();
        const QMap<QString, quint16> ports = demoPorts();
        rememberAutomaticSignIn();
        if (QTest::currentTestFailed())
            return;
        startDemo(scriptEnvironment(ports));

        // The first copy comes up on the script's virtual display and signs in by itself.
        const pid_t first = firstCopy();
        QVERIFY2(first, qPrintable(demoErrors()));
        checkProviderOf(first, ports);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!window("Vexim - 1001").isEmpty(), 30000);
        QCOMPARE(accountRequests(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(registeredFrom(first), qPrintable(registeredContacts().join(' ')),
                                  10000);
        // The virtual display and the servers (comm names are cut to 15 characters).
        const QStringList serverNames = {"Xvfb", "kamailio", "baresip", "telvoro-provide"};
        QList<pid_t> servers;
        for (pid_t pid : processesOfThisTest())
            if (serverNames.contains(namesOf({pid}).value(0)))
                servers.append(pid);
        for (const QString& name : serverNames)
            QVERIFY2(namesOf(servers).contains(name), qPrintable(namesOf(servers).join(' ')));
        qInfo("signed in after %lld ms", clock.elapsed());

        // Sign out through the user menu: the program starts a new copy and ends.
        const QString signedIn = window("Vexim - 1001");
        test::ClickIn(signedIn, 30, 26,
                      displayEnv_); // the user name at the top opens the user menu
        QTest::qWait(500);
        test::Xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")},
                      displayEnv_);
        QTRY_VERIFY_WITH_TIMEOUT(!copiesOfTelvoro().contains(first), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(copiesOfTelvoro().size(), 1, 15000);
        const pid_t second = copiesOfTelvoro().first();
        checkProviderOf(second, ports);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!window("Telvoro").isEmpty(), 15000);
        qInfo("restarted after %lld ms", clock.elapsed());

        // The demo is still there: the script, its display and every server.
        QCOMPARE(demo_->state(), QProcess::Running);
        const QList<pid_t> now = processesOfThisTest();
        for (pid_t pid : servers)
            QVERIFY2(now.contains(pid), qPrintable(QString::number(pid)));
        // After a sign-out the new copy waits for the user.
        QTest::qWait(1500);
        QCOMPARE(accountRequests(), 1);

        // The user signs in again; the billing platform and the SIP server both answer.
        test::ClickIn(window("Telvoro"), 305, 331, displayEnv_); // "Sign in"
        QTRY_VERIFY_WITH_TIMEOUT(!window("Vexim - 1001").isEmpty(), 30000);
        QCOMPARE(accountRequests(), 2);
        QTRY_VERIFY2_WITH_TIMEOUT(registeredFrom(second),
                                  qPrintable(registeredContacts().join(' ')), 10000);
        // A refused registration would have restarted it.
        QTest::qWait(1000);
        QCOMPARE(copiesOfTelvoro(), QList<pid_t>{second});
        qInfo("signed in again after %lld ms", clock.elapsed());

        // The last copy ends: the script stops everything it started and ends too.
        ::kill(second, SIGTERM);
        QVERIFY(demo_->waitForFinished(30000));
        QCOMPARE(demo_->exitStatus(), QProcess::NormalExit);
        QCOMPARE(demo_->exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(processesOfThisTest().isEmpty(),
                                  qPrintable(namesOf(processesOfThisTest()).join(' ')), 10000);
        QVERIFY2(
            QDir(tmpDir_).isEmpty(),
            qPrintable(QDir(tmpDir_).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(' ')));
        QVERIFY(!QFileInfo::exists(userProviderFile()));
        qInfo("everything stopped after %lld ms", clock.elapsed());
    }

    // The demo's provider settings live only while it runs. A provider.ini an older demo
    // run left in the user's folder goes (the ports it names are not the ones of this
    // run); one the user wrote stays as it is. Either way the program signs in against
    // this run's ports.
    void providerSettingsLastOnlyForTheRun_data() {
        QTest::addColumn<QString>("userFile"); // %1, %2: ports where nothing listens
        QTest::addColumn<bool>("removed");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("left by an older demo run")
            << "[Provider]\nSipHost=127.0.0.1:%1\nWebBase=http://127.0.0.1:%2/\n"
            << true;
        QTest::newRow("the user's own")
            << "[Provider]\nSipHost=127.0.0.1:%1\nWebBase=http://127.0.0.1:%2/\n# mine\n"
            << false;
        QTest::newRow("the user's, another host")
            << "[Provider]\nSipHost=sip.example.invalid:%1\nWebBase=http://127.0.0.1:%2/\n"
            << false;
    }

    void providerSettingsLastOnlyForTheRun() {
        QFETCH(QString, userFile);
        QFETCH(bool, removed);
        const QMap<QString, quint16> ports = demoPorts();
        const QList<quint16> stale = freePorts(2, -1);
        const QByteArray written =
            userFile.isEmpty() ? QByteArray() : userFile.arg(stale[0]).arg(stale[1]).toUtf8();
        QFile::remove(userProviderFile());
        if (!userFile.isEmpty()) {
            QVERIFY(QDir().mkpath(dirs_.configDir() + "/Telvoro"));
            QFile f(userProviderFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(written);
        }
        rememberAutomaticSignIn();
        if (QTest::currentTestFailed())
            return;

        startDemo(scriptEnvironment(ports));
        const pid_t copy = firstCopy();
        QVERIFY2(copy, qPrintable(demoErrors()));
        checkProviderOf(copy, ports);
        if (QTest::currentTestFailed())
            return;
        QFile f(userProviderFile());
        if (userFile.isEmpty() || removed) {
            QVERIFY(!f.exists());
        } else {
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), written);
        }
        QFile out(dirs_.root() + "/demo.out");
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll().contains("an earlier demo run wrote it"), removed);
        QTRY_VERIFY_WITH_TIMEOUT(!window("Vexim - 1001").isEmpty(), 30000);

        ::kill(copy, SIGTERM);
        QVERIFY(demo_->waitForFinished(30000));
        // The demo ends with its copy's status, as a shell reports a terminated program.
        QCOMPARE(demo_->exitCode(), 128 + SIGTERM);
        QVERIFY(QDir(tmpDir_).isEmpty());
        QCOMPARE(QFileInfo::exists(userProviderFile()), !userFile.isEmpty() && !removed);
    }

    void cleanupTestCase() {
        stopEverything();
        QDir(buildDir_).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestDemoProviderE2E)
#include "tst_demoprovider_e2e.moc"
