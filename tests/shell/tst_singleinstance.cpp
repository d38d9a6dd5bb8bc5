// Process level: one copy per user, restart hand-over, a killed holder frees the lock, a
// second copy hands its telephone link to the running one through a private socket.
#include "shell/LinkChannel.h"
#include "shell/SingleInstance.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

using namespace telvoro;

class TestSingleInstance : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    const QString program_ = QStringLiteral(TELVORO_BINARY_DIR "/app/telvoro");

    // `predecessor`: started by RestartProgram of that process (its id), else 0.
    std::unique_ptr<QProcess> start(qint64 predecessor = 0, const QString& runtimeDir = {},
                                    const QStringList& arguments = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!runtimeDir.isEmpty())
            env.insert("XDG_RUNTIME_DIR", runtimeDir);
        if (predecessor)
            env.insert(SingleInstance::RestartMarker, QString::number(predecessor));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program_, arguments);
        if (!p->waitForStarted())
            qFatal("cannot start %s", qPrintable(program_));
        return p;
    }

    // True once some process holds the lock.
    static bool lockHeld() {
        SingleInstance probe;
        return !probe.Acquire(0);
    }

    static bool waitUntil(const std::function<bool()>& condition, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!condition()) {
            if (t.elapsed() > ms)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    static void stop(QProcess& p) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }

private slots:
    void secondCopyEndsAtOnce() {
        auto first = start();
        QVERIFY(waitUntil(lockHeld));
        QElapsedTimer t;
        t.start();
        auto second = start();
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }

    // Another runtime folder (a second login of the same user, a changed XDG_RUNTIME_DIR) or
    // none at all: the lock in the user's data folder still finds the running copy.
    void secondCopyWithAnotherRuntimeFolderEnds_data() {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("another folder") << "other";
        QTest::newRow("none (temporary folder)") << "missing";
    }
    void secondCopyWithAnotherRuntimeFolderEnds() {
        QFETCH(QString, runtime);
        const QString other = dirs_.root() + "/runtime-" + runtime;
        if (runtime == "other")
            QVERIFY(QDir().mkpath(other));
        auto first = start();
        QVERIFY(waitUntil(lockHeld));
        auto second = start(0, other);
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }

    void restartedCopyWaitsForTheLock() {
        auto first = start();
        QVERIFY(waitUntil(lockHeld));
        auto successor = start(first->processId());
        QTest::qWait(500);
        QCOMPARE(successor->state(), QProcess::Running);
        // The first copy shuts down; the successor takes over instead of ending.
        first->terminate();
        QVERIFY(first->waitForFinished(5000));
        QTest::qWait(1500);
        QCOMPARE(successor->state(), QProcess::Running);
        QVERIFY(lockHeld());
        stop(*successor);
    }

    // The copy that restarted it (this test here) is slow to let go, longer than a copy
    // without one waits: the successor waits as long as that copy runs, then takes over.
    // Once that copy is gone, a lock still held by some other copy ends it.
    void restartedCopyOutwaitsASlowPredecessor() {
        auto predecessor = std::make_unique<SingleInstance>();
        QVERIFY(predecessor->Acquire());
        auto successor = start(QCoreApplication::applicationPid());
        QVERIFY(!successor->waitForFinished(SingleInstance::RestartWaitMs + 2000));
        predecessor.reset();
        QVERIFY(waitUntil(lockHeld));
        QTest::qWait(300);
        QCOMPARE(successor->state(), QProcess::Running);

        auto orphan = start(successor->processId() + 1000000); // no such process
        QVERIFY(orphan->waitForFinished(SingleInstance::RestartWaitMs + 3000));
        QCOMPARE(orphan->exitCode(), 0);
        QCOMPARE(successor->state(), QProcess::Running);
        stop(*successor);
    }

    void killedHolderFreesTheLock() {
        auto first = start();
        QVERIFY(waitUntil(lockHeld));
        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        QVERIFY(first->waitForFinished(5000));
        QVERIFY(!lockHeld());
        auto next = start();
        QVERIFY(waitUntil(lockHeld));
        QTest::qWait(300);
        QCOMPARE(next->state(), QProcess::Running);
        stop(*next);
    }

    // The running copy here is this test, holding the lock and listening as the program does.
    // A copy started without a link hands nothing over; one started with a link among other
    // arguments hands over that link alone. Both end by themselves at once.
    void secondCopyHandsItsLinkOver() {
        SingleInstance running;
        QVERIFY(running.Acquire(0));
        LinkChannel channel;
        QVERIFY(channel.Listen());
        QSignalSpy received(&channel, &LinkChannel::linkReceived);

        auto plain = start(0, {}, {"--verbose", "/tmp"});
        QVERIFY(plain->waitForFinished(5000));
        QCOMPARE(plain->exitCode(), 0);
        auto withLink = start(0, {}, {"--verbose", "tel:+49%2030-123", "sip:1002@x"});
        QVERIFY(withLink->waitForFinished(5000));
        QCOMPARE(withLink->exitStatus(), QProcess::NormalExit);
        QCOMPARE(withLink->exitCode(), 0);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("tel:+49%2030-123"));
    }

    // The socket lives only in a folder nobody else may enter: the runtime folder when it is
    // one, else a 0700 folder of our own in the temporary folder; never in a folder someone
    // else could have put there.
    void socketFolderIsPrivate_data() {
        QTest::addColumn<QString>("runtime");        // private, open, missing
        QTest::addColumn<QString>("tempFolder");     // ours, link, open
        QTest::addColumn<QString>("expectedFolder"); // runtime, temp, none
        QTest::newRow("private runtime folder") << "private"
                                                << "ours"
                                                << "runtime";
        QTest::newRow("runtime folder open to others") << "open"
                                                       << "ours"
                                                       << "temp";
        QTest::newRow("no runtime folder") << "missing"
                                           << "ours"
                                           << "temp";
        QTest::newRow("temp folder is a link") << "missing"
                                               << "link"
                                               << "none";
        QTest::newRow("temp folder open to others") << "open"
                                                    << "open"
                                                    << "none";
    }
    void socketFolderIsPrivate() {
        QFETCH(QString, runtime);
        QFETCH(QString, tempFolder);
        QFETCH(QString, expectedFolder);
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmpBefore = qgetenv("TMPDIR");
        auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtimeBefore);
            qputenv("TMPDIR", tmpBefore);
        });
        QTemporaryDir root(dirs_.root() + "/socketXXXXXX");
        const QString runtimeDir = root.path() + "/runtime";
        const QString tmp = root.path() + "/tmp";
        QVERIFY(QDir().mkpath(tmp));
        if (runtime != "missing") {
            QVERIFY(QDir().mkpath(runtimeDir));
            QVERIFY(::chmod(QFile::encodeName(runtimeDir), runtime == "open" ? 0755 : 0700) == 0);
        }
        const QString own = tmp + QStringLiteral("/telvoro-%1").arg(::getuid());
        if (tempFolder == "link")
            QVERIFY(QFile::link(runtimeDir, own));
        if (tempFolder == "open") {
            QVERIFY(QDir().mkpath(own));
            QVERIFY(::chmod(QFile::encodeName(own), 0777) == 0);
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
        qputenv("TMPDIR", QFile::encodeName(tmp));

        const QString path = LinkChannel::SocketPath();
        LinkChannel channel;
        if (expectedFolder == "none") {
            QCOMPARE(path, QString());
            QVERIFY(!channel.Listen());
            QVERIFY(!LinkChannel::Send("tel:123", 0));
            return;
        }
        QCOMPARE(QFileInfo(path).path(), expectedFolder == "runtime" ? runtimeDir : own);
        QVERIFY(channel.Listen());
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(QFileInfo(path).path()), &st) == 0);
        QCOMPARE(st.st_mode & 077, 0u);
        QSignalSpy received(&channel, &LinkChannel::linkReceived);
        QVERIFY(LinkChannel::Send("tel:123", 1000));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("tel:123"));
    }

    // A connection hands over one line: the first, whole, and within the bound, however it
    // arrives in pieces. A connection that ends without a whole line hands nothing over.
    void channelTakesOneBoundedLine_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("expected"); // empty: nothing handed over
        const QByteArray longest(LinkChannel::MaxLineBytes - 1, 'a');
        QTest::newRow("whole line") << QList<QByteArray>{"tel:123\n"} << "tel:123";
        QTest::newRow("in pieces") << QList<QByteArray>{"tel:", "12", "3\nrest"} << "tel:123";
        QTest::newRow("two lines") << QList<QByteArray>{"tel:1\ntel:2\n"} << "tel:1";
        QTest::newRow("longest line") << QList<QByteArray>{longest + '\n'} << QString(longest);
        QTest::newRow("line too long") << QList<QByteArray>{longest + "a\n"} << QString();
        QTest::newRow("no end of line") << QList<QByteArray>{"tel:123"} << QString();
        QTest::newRow("nothing said") << QList<QByteArray>{} << QString();
    }
    void channelTakesOneBoundedLine() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, expected);
        LinkChannel channel;
        QVERIFY(channel.Listen());
        QSignalSpy received(&channel, &LinkChannel::linkReceived);
        {
            QLocalSocket socket;
            socket.connectToServer(LinkChannel::SocketPath());
            QVERIFY(socket.waitForConnected(2000));
            for (const QByteArray& piece : pieces) {
                socket.write(piece);
                QVERIFY(socket.waitForBytesWritten(2000));
                QCoreApplication::processEvents();
            }
            socket.disconnectFromServer();
        }
        // A later link arrives after whatever the first connection handed over.
        QVERIFY(LinkChannel::Send("tel:after", 2000));
        QTRY_VERIFY(!received.isEmpty() && received.last().first() == "tel:after");
        QStringList links;
        for (const QList<QVariant>& signal : received)
            links << signal.first().toString();
        const QStringList want =
            expected.isEmpty() ? QStringList{"tel:after"} : QStringList{expected, "tel:after"};
        QCOMPARE(links, want);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
