// A crashed copy leaves no core file: the memory holds the protection key and passwords.
// A plain process crashed the same way shows that this machine writes core files at all.
#include "shell/SingleInstance.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace telvoro;

class TestCrashFile : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;

    // Starts `program` in `dir` with core files allowed without limit, as a user's shell
    // with `ulimit -c unlimited` would.
    static std::unique_ptr<QProcess> startCrashable(const QString& program, const QStringList& args,
                                                    const QString& dir) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setChildProcessModifier([] {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &unlimited);
        });
        p->start(program, args);
        return p;
    }

    static QStringList coreFiles(const QString& dir) {
        return QDir(dir).entryList({"core*"}, QDir::Files);
    }

    // Crashes `p` with SIGSEGV and waits for it to end: killed by the signal, or (in a
    // sanitizer build, whose handler reports the signal) ended with a failure code.
    static bool crash(QProcess& p) {
        ::kill(static_cast<pid_t>(p.processId()), SIGSEGV);
        return p.waitForFinished(20000) &&
               (p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0);
    }

private slots:
    void crashedCopyLeavesNoCoreFile() {
        const QString plainDir = dirs_.root() + "/plain";
        const QString programDir = dirs_.root() + "/program";
        QVERIFY(QDir().mkpath(plainDir) && QDir().mkpath(programDir));

        auto plain = startCrashable("sleep", {"30"}, plainDir);
        QVERIFY(plain->waitForStarted());
        QVERIFY(crash(*plain));
        if (coreFiles(plainDir).isEmpty())
            QSKIP("this machine writes no core files into the working folder "
                  "(see /proc/sys/kernel/core_pattern)");

        auto program =
            startCrashable(QStringLiteral(TELVORO_BINARY_DIR "/app/telvoro"), {}, programDir);
        QVERIFY(program->waitForStarted());
        // Running for real: it holds the single-instance lock.
        QTRY_VERIFY_WITH_TIMEOUT(!SingleInstance().Acquire(0), 10000);
        QVERIFY(crash(*program));
        QCOMPARE(coreFiles(programDir), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCrashFile)
#include "tst_crashfile.moc"
