// The Debian package as a user gets it: made by tools/package.sh from a /usr build, its
// desktop entry and the autostart entry the program writes pass desktop-file-validate,
// lintian finds nothing at warning level, and installed with dpkg into a throwaway root (a
// private mount namespace with overlays on /usr, /etc and dpkg's database) the program
// starts, finds its translations and engine module where it was built to, signs in with the
// machine's provider settings and takes a call from the test servers.
#include "shell/Autostart.h"
#include "shell/DataProtection.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/ProviderSimProcess.h"
#include "support/RunningProgram.h"
#include "support/SipFixture.h"
#include "support/TestEnv.h"
#include "telephony/PhoneConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <unistd.h>

using namespace telvoro;

namespace {

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("timed out: ") + program};
    }
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return {code, QString::fromUtf8(p.readAll())};
}

QString readGzip(const QString& path) {
    return run(QStringLiteral("gzip"), {"-dc", path}).output;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::SipFixture sip_;
    test::ProviderSimProcess sim_{dirs_.root()};
    QString deb_;
    QString root_;       // the package unpacked, for looking at its files
    QByteArray program_; // the installed program, to find the paths compiled into it

    // A window of the program with the process id `pid` titled `title`.
    static QString waitForWindow(qint64 pid, const QString& title, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const QString window = test::VisibleWindow(title, pid);
            if (!window.isEmpty())
                return window;
            QTest::qWait(200);
        }
        return {};
    }

private slots:
    void initTestCase() {
        for (const char* tool :
             {"cmake", "cpack", "dpkg-deb", "lintian", "desktop-file-validate", "xdotool", "gzip"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        // The package is made as a user would make it; the build for it sits beside this one
        // (so the compiler cache serves it) and is kept for the next run.
        QStringList args{QStringLiteral(TELVORO_PACKAGE_BUILD_DIR)};
        if (!QStringLiteral(TELVORO_COMPILER_LAUNCHER).isEmpty())
            args << QStringLiteral("-DCMAKE_CXX_COMPILER_LAUNCHER=" TELVORO_COMPILER_LAUNCHER)
                 << QStringLiteral("-DCMAKE_C_COMPILER_LAUNCHER=" TELVORO_COMPILER_LAUNCHER);
        const Run package =
            run(QStringLiteral(TELVORO_SOURCE_DIR "/tools/package.sh"), args, 540000);
        QVERIFY2(package.exitCode == 0, qPrintable(package.output));
        deb_ = package.output.trimmed().section(u'\n', -1);
        QVERIFY2(deb_.endsWith(".deb") && QFileInfo::exists(deb_), qPrintable(package.output));
        root_ = dirs_.root() + "/unpacked";
        const Run unpack = run(QStringLiteral("dpkg-deb"), {"-x", deb_, root_});
        QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
        QFile program(root_ + "/usr/bin/telvoro");
        QVERIFY(program.open(QIODevice::ReadOnly));
        program_ = program.readAll();
    }

    // The program looks for its files only at the paths compiled into it: every one of them
    // is a /usr path (or /etc) the package fills.
    void filesLieWhereTheProgramLooks_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("data") << "/usr/share/telvoro"
                              << QStringList{"Lang.ini", "ring.wav", "ringback.wav",
                                             "provider.ini"};
        QTest::newRow("modules") << "/usr/lib/" TELVORO_LIBRARY_ARCHITECTURE "telvoro"
                                 << QStringList{"libtelvoro_linphone.so", "libtelvoro_billing.so"};
        QTest::newRow("machine's provider") << "/etc/telvoro" << QStringList{"provider.ini"};
    }
    void filesLieWhereTheProgramLooks() {
        QFETCH(QString, dir);
        QFETCH(QStringList, files);
        // Compiled in as a UTF-16 literal, ended by a zero.
        const QString compiledIn = dir + QChar(0);
        QVERIFY2(program_.contains(QByteArray(reinterpret_cast<const char*>(compiledIn.utf16()),
                                              compiledIn.size() * 2)),
                 qPrintable(dir));
        for (const QString& file : files)
            QVERIFY2(QFileInfo(root_ + dir + u'/' + file).isFile(), qPrintable(dir + u'/' + file));
        // Nothing of the program lies beside it.
        QCOMPARE(QDir(root_ + "/usr/bin").entryList(QDir::Files), QStringList{"telvoro"});
    }

    // A package from a build for another prefix would not find its files: cpack refuses it.
    void otherPrefixIsRefused() {
        if (QStringLiteral(TELVORO_INSTALL_PREFIX) == "/usr")
            QSKIP("this build is for /usr");
        const Run cpack =
            run(QStringLiteral("cpack"), {"-G", "DEB", "-B", dirs_.root() + "/refused", "--config",
                                          QStringLiteral(TELVORO_BINARY_DIR "/CPackConfig.cmake")});
        QVERIFY(cpack.exitCode != 0);
        QVERIFY2(cpack.output.contains("tools/package.sh"), qPrintable(cpack.output));
        QVERIFY(QDir(dirs_.root() + "/refused").entryList({"*.deb"}).isEmpty());
    }

    void controlFields() {
        const Run conffiles = run(QStringLiteral("dpkg-deb"), {"-I", deb_, "conffiles"});
        QCOMPARE(conffiles.output.trimmed(), QString("/etc/telvoro/provider.ini"));
        const Run depends = run(QStringLiteral("dpkg-deb"), {"-f", deb_, "Depends"});
        QCOMPARE(depends.exitCode, 0);
        // From the libraries the program and its engine module link, and what is loaded at
        // run time and comes with nothing else...
        for (const char* package :
             {"libqt6widgets6", "liblinphone", "libsodium", "libqt6svg6", "fonts-roboto-unhinted"})
            QVERIFY2(depends.output.contains(QLatin1String(package)),
                     qPrintable(QLatin1String(package) + " not in " + depends.output));
        // ... but nothing the libraries bring in already.
        for (const char* package : {"qt6-qpa-plugins", "libpulse0"})
            QVERIFY2(!depends.output.contains(QLatin1String(package)),
                     qPrintable(QLatin1String(package) + " in " + depends.output));
    }

    void manualPageNamesVersionAndFiles() {
        const QString page = readGzip(root_ + "/usr/share/man/man1/telvoro.1.gz");
        QVERIFY2(page.contains("\"Telvoro " TELVORO_VERSION "\""), qPrintable(page));
        for (const char* file :
             {"settings.json", "protection.key", "apn.mdb", "phoneCfg.ini", "inf.ini",
              "Quandra Phone.lock", "autostart/QuandraPhone.desktop", "TELVORO_PROVIDER_INI",
              "~/.config/Telvoro/provider.ini", "/etc/telvoro/provider.ini",
              "/usr/share/telvoro/provider.ini", "/usr/share/telvoro/Lang.ini",
              "/usr/share/telvoro/ring.wav",
              "/usr/lib/" TELVORO_LIBRARY_ARCHITECTURE "telvoro/libtelvoro_linphone.so",
              "/usr/lib/" TELVORO_LIBRARY_ARCHITECTURE "telvoro/libtelvoro_billing.so"})
            QVERIFY2(page.contains(QLatin1String(file)), file);
    }

    void lintianFindsNothing() {
        const Run lintian = run(QStringLiteral("lintian"),
                                {"--fail-on", "warning", "--tag-display-limit", "0", deb_}, 240000);
        QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.output));
        for (const QString& line : lintian.output.split(u'\n'))
            QVERIFY2(!line.startsWith("W:") && !line.startsWith("E:"), qPrintable(line));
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

    void installedProgramTakesACall() {
        if (::geteuid() != 0)
            QSKIP("installing the package into a throwaway root needs root (unshare -m)");
        const Run probe = run(QStringLiteral("unshare"), {"-m", "true"}, 10000);
        if (probe.exitCode != 0)
            QSKIP(qPrintable("unshare -m is not allowed here: " + probe.output));

        QVERIFY2(sip_.startServer() && sip_.startAudio(), qPrintable(sip_.lastError()));
        sim_.setAccounts({{"1001", test::SipFixture::PasswordOf("1001")}});
        QVERIFY2(sim_.start(), qPrintable(sim_.lastError()));
        const int peer = sip_.startParty(QStringLiteral("1002"));
        QVERIFY2(peer >= 0, qPrintable(sip_.lastError()));

        // The user has no provider of their own: the machine's is used. Signed in
        // automatically, in Spanish, answering by itself.
        QVERIFY(QFile::remove(dirs_.providerFile()));
        {
            DataProtection protection;
            SettingsStore store(&protection);
            test::RememberAutomaticSignIn(store, "1001", test::SipFixture::PasswordOf("1001"));
            store.WriteText(SettingsStore::SettingsKey, "DefaultLang", "Spanish");
        }
        PhoneConfig cfg;
        cfg.ListenPort = 0;
        cfg.AutoAnswerEnabled = true;
        cfg.Store(Paths::DataFile("phoneCfg.ini"));

        const QString work = dirs_.root() + "/overlay";
        QString script = QStringLiteral("set -e\n");
        for (const char* dir : {"usr", "etc", "var/lib/dpkg"})
            script += QStringLiteral("mkdir -p '%1/upper/%2' '%1/work/%2'\n"
                                     "mount -t overlay overlay -o lowerdir=/%2,upperdir='%1/"
                                     "upper/%2',workdir='%1/work/%2' /%2\n")
                          .arg(work, QLatin1String(dir));
        script += QStringLiteral("dpkg -i '%1' >'%2/dpkg.log' 2>&1 || { cat '%2/dpkg.log'; "
                                 "exit 1; }\n"
                                 "printf '[Provider]\\nSipHost=%3\\nWebBase=%4\\n' "
                                 ">/etc/telvoro/provider.ini\n"
                                 "cd / && exec /usr/bin/telvoro\n")
                      .arg(deb_, dirs_.root(), sip_.serverHost(), sim_.webBase());

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("PULSE_SERVER", sip_.audioServer());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral("unshare"), {"-m", "sh", "-c", script});
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        auto stop = qScopeGuard([&program] {
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished();
            }
        });

        // Signed in at the machine's provider's billing platform: the signed-in window
        // carries the user.
        const QString window = waitForWindow(pid, "Vexim - 1001", 60000);
        QVERIFY2(!window.isEmpty(), "the installed program did not sign in");
        // Its translations: the sound volume window opens with its Spanish title.
        test::ClickIn(window, 91, 516);
        QVERIFY2(!waitForWindow(pid, "Volumen de sonido", 10000).isEmpty(),
                 "no sound volume window in Spanish");
        // Its engine module: the peer's call is answered, once the program has registered
        // (until then the server knows no 1001).
        QJsonObject established;
        QElapsedTimer clock;
        clock.start();
        while (established.isEmpty() && clock.elapsed() < 30000) {
            QVERIFY(sip_.command(peer, "dial", "sip:1001@" + sip_.serverHost()));
            QElapsedTimer attempt;
            attempt.start();
            while (established.isEmpty() && attempt.elapsed() < 15000 &&
                   sip_.takeEvents(peer, "CALL_CLOSED").isEmpty())
                established = sip_.waitEvent(peer, "CALL_ESTABLISHED", 200);
        }
        QVERIFY2(!established.isEmpty(), "the installed program did not answer the call");
        QVERIFY(sip_.command(peer, "hangup"));
        QVERIFY(program.state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
