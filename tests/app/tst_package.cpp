// The Debian package as a user gets it: built with CPack from this build, its desktop entry
// and the autostart entry the program writes pass desktop-file-validate, lintian finds no
// error, the dependencies are computed, and the program unpacked into a throwaway root
// starts from there, from an unrelated current directory, to the login view.
#include "shell/Autostart.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace telvoro;

namespace {

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& args, int timeoutMs = 120000,
        const QString& workDir = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("timed out: ") + program};
    }
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return {code, QString::fromUtf8(p.readAll())};
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    QString packageDir_;
    QString deb_;
    QString root_;

private slots:
    void initTestCase() {
        for (const char* tool :
             {"cpack", "dpkg-deb", "lintian", "desktop-file-validate", "xdotool"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        packageDir_ = dirs_.root() + "/package";
        const Run cpack = run(QStringLiteral("cpack"),
                              {"-G", "DEB", "-B", packageDir_, "--config",
                               QStringLiteral(TELVORO_BINARY_DIR "/CPackConfig.cmake")},
                              300000);
        QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.output));
        const QStringList debs = QDir(packageDir_).entryList({"telvoro_*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        deb_ = packageDir_ + u'/' + debs.first();
        root_ = dirs_.root() + "/root";
        const Run unpack = run(QStringLiteral("dpkg-deb"), {"-x", deb_, root_});
        QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
    }

    void packageHoldsTheProgramAndItsFiles() {
        for (const char* file :
             {"/usr/bin/telvoro", "/usr/share/applications/telvoro.desktop",
              "/usr/share/icons/hicolor/scalable/apps/telvoro.svg",
              "/usr/share/telvoro/provider.ini", "/usr/share/doc/telvoro/copyright"})
            QVERIFY2(QFile::exists(root_ + QLatin1String(file)), file);
        const Run find = run(QStringLiteral("find"), {root_, "-name", "libtelvoro_linphone.so"});
        QVERIFY2(find.output.contains("libtelvoro_linphone.so"), "engine module missing");
    }

    void dependenciesAreComputed() {
        const Run fields = run(QStringLiteral("dpkg-deb"), {"-f", deb_, "Depends"});
        QCOMPARE(fields.exitCode, 0);
        // From the libraries the program and its engine module link...
        for (const char* package : {"libqt6widgets6", "liblinphone", "libsodium"})
            QVERIFY2(fields.output.contains(QLatin1String(package)),
                     qPrintable(QLatin1String(package) + " not in " + fields.output));
        // ... and what it loads at run time.
        for (const char* package : {"qt6-qpa-plugins", "fonts-roboto-unhinted"})
            QVERIFY2(fields.output.contains(QLatin1String(package)), package);
    }

    void lintianFindsNoError() {
        const Run lintian =
            run(QStringLiteral("lintian"), {"--fail-on", "error", "--no-tag-display-limit", deb_});
        QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.output));
    }

    void desktopEntriesValidate() {
        Autostart::Write(root_ + "/usr/bin/telvoro");
        for (const QString& entry :
             {root_ + "/usr/share/applications/telvoro.desktop", Autostart::EntryFile()}) {
            const Run check = run(QStringLiteral("desktop-file-validate"), {entry});
            QVERIFY2(check.exitCode == 0 && check.output.trimmed().isEmpty(),
                     qPrintable(entry + ": " + check.output));
        }
        Autostart::Delete();
    }

    void unpackedProgramStartsToTheLoginView() {
        QProcess program;
        program.setWorkingDirectory(QStringLiteral("/"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(root_ + "/usr/bin/telvoro", {});
        QVERIFY(program.waitForStarted());
        const QString pid = QString::number(program.processId());
        QString window;
        QElapsedTimer clock;
        clock.start();
        while (window.isEmpty() && clock.elapsed() < 20000 &&
               program.state() == QProcess::Running) {
            QTest::qWait(200);
            window = run(QStringLiteral("xdotool"),
                         {"search", "--onlyvisible", "--pid", pid, "--name", "^Telvoro$"}, 5000)
                         .output.trimmed();
        }
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(!window.isEmpty(), "no login window from the unpacked program");
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
