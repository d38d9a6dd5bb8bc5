// Process level: one copy per user, restart hand-over, a killed holder frees the lock.
#include "shell/SingleInstance.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <csignal>

using namespace telvoro;

class TestSingleInstance : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    const QString program_ = QStringLiteral(TELVORO_BINARY_DIR "/app/telvoro");

    std::unique_ptr<QProcess> start(bool restarted = false, const QString& runtimeDir = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!runtimeDir.isEmpty())
            env.insert("XDG_RUNTIME_DIR", runtimeDir);
        if (restarted)
            env.insert(SingleInstance::RestartMarker, "1");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program_, {});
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
        auto second = start(false, other);
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }

    void restartedCopyWaitsForTheLock() {
        auto first = start();
        QVERIFY(waitUntil(lockHeld));
        auto successor = start(true);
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
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
