// tools/install-deps.sh against other machines' package states: a dpkg status file made from
// this machine's, less some packages, plus others marked installed (a GNOME desktop whose
// audio is PipeWire's pulse server). apt only simulates there; what it would install and
// remove is read from its plan. On this machine, without systemd, a Kamailio service that
// the package's init script starts is stopped and disabled, and a Kamailio the user runs
// stays. apt-get, invoke-rc.d and update-rc.d are test doubles there (fake-admin.sh).
#include "support/SipFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

const QString Script = QStringLiteral(TELVORO_SOURCE_DIR "/tools/install-deps.sh");

QString runTool(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    p.waitForFinished(120000);
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString packageOf(const QString& stanza) {
    static const QRegularExpression name(QStringLiteral("^Package: (\\S+)"),
                                         QRegularExpression::MultilineOption);
    return name.match(stanza).captured(1);
}

// "Inst name [old] (version ..." lines of an apt plan: name → version.
QMap<QString, QString> planned(const QString& plan,
                               const QString& action = QStringLiteral("Inst")) {
    QMap<QString, QString> packages;
    const QRegularExpression line('^' + action +
                                      QStringLiteral(" (\\S+) (?:\\[[^]]*\\] )?\\((\\S+)"),
                                  QRegularExpression::MultilineOption);
    auto it = line.globalMatch(plan);
    while (it.hasNext()) {
        const auto m = it.next();
        packages.insert(m.captured(1), m.captured(2));
    }
    return packages;
}

// Status-file entries for these packages (name → version) as installed, from apt's records.
QStringList installedStanzas(const QMap<QString, QString>& packages) {
    static const QStringList fields = {"Package",     "Source",     "Version",    "Architecture",
                                       "Multi-Arch",  "Priority",   "Section",    "Depends",
                                       "Pre-Depends", "Recommends", "Breaks",     "Conflicts",
                                       "Replaces",    "Provides",   "Maintainer", "Description"};
    QStringList versions = {QStringLiteral("show"), QStringLiteral("--no-all-versions")};
    for (auto it = packages.begin(); it != packages.end(); ++it)
        versions << it.key() + u'=' + it.value();
    QStringList stanzas;
    for (const QString& record :
         runTool(QStringLiteral("apt-cache"), versions).split(QStringLiteral("\n\n"))) {
        QStringList lines;
        for (const QString& line : record.split(u'\n'))
            if (fields.contains(line.section(u':', 0, 0))) {
                lines << line;
                if (line.startsWith(QStringLiteral("Package:")))
                    lines << QStringLiteral("Status: install ok installed");
            }
        if (!lines.isEmpty())
            stanzas << lines.join(u'\n');
    }
    return stanzas;
}

} // namespace

class TestInstallDeps : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString bin_; // apt-get, invoke-rc.d and update-rc.d: the test double

    // A dpkg folder whose status is this machine's less `drop`, plus everything apt would
    // install for `alsoInstalled`, plus `extra` entries.
    QString makeDpkgDir(const QString& name, const QStringList& drop,
                        const QStringList& alsoInstalled, const QString& extra = {}) {
        const QString dpkgDir = dir_.filePath(name);
        QDir().mkpath(dpkgDir);
        QFile machine(QStringLiteral("/var/lib/dpkg/status"));
        if (!machine.open(QIODevice::ReadOnly))
            return {};
        QMap<QString, QString> stanzas;
        for (const QString& stanza :
             QString::fromUtf8(machine.readAll()).split(QStringLiteral("\n\n")))
            if (!packageOf(stanza).isEmpty() && !drop.contains(packageOf(stanza)))
                stanzas.insert(packageOf(stanza), stanza.trimmed());
        const auto write = [&] {
            QFile status(dpkgDir + QStringLiteral("/status"));
            if (!status.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            status.write((QStringList(stanzas.values()).join(QStringLiteral("\n\n")) + "\n\n" +
                          extra + (extra.isEmpty() ? "" : "\n\n"))
                             .toUtf8());
            return true;
        };
        if (!write())
            return {};
        if (!alsoInstalled.isEmpty()) {
            const QString plan =
                runTool(QStringLiteral("apt-get"),
                        QStringList{"-s", "install", "--no-install-recommends", "-o",
                                    "Dir::State::status=" + dpkgDir + "/status"} +
                            alsoInstalled);
            const QMap<QString, QString> added = planned(plan);
            if (!added.contains(alsoInstalled.first()))
                return {};
            for (const QString& stanza : installedStanzas(added))
                stanzas.insert(packageOf(stanza), stanza);
            if (!write())
                return {};
        }
        return dpkgDir;
    }

    struct Run {
        int code = -1;
        QString out, err;
        QStringList adminCalls;
    };

    Run run(const QString& job, const QString& dpkgDir, bool simulate,
            const QMap<QString, QString>& env = {}) {
        const QString log = dir_.filePath(QStringLiteral("admin.log"));
        QFile::remove(log);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("PATH", bin_ + u':' + e.value("PATH"));
        e.insert("FAKE_ADMIN_LOG", log);
        e.insert("TELVORO_DEPS_DPKG_DIR", dpkgDir);
        if (simulate)
            e.insert("TELVORO_DEPS_SIMULATE", "1");
        for (auto it = env.begin(); it != env.end(); ++it)
            e.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("bash"), {Script, job});
        Run r;
        if (!p.waitForFinished(180000))
            return r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        QFile f(log);
        if (f.open(QIODevice::ReadOnly))
            r.adminCalls = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return r;
    }

private slots:
    void initTestCase() {
        // apt plans from its package lists, which a trimmed machine may not have.
        if (runTool(QStringLiteral("apt-cache"),
                    {QStringLiteral("show"), QStringLiteral("pipewire-audio")})
                .isEmpty())
            QSKIP("apt has no package lists here (apt-get update)");
        QVERIFY(dir_.isValid());
        bin_ = dir_.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin_));
        for (const char* tool : {"apt-get", "invoke-rc.d", "update-rc.d"})
            QVERIFY(QFile::link(QStringLiteral(TELVORO_SOURCE_DIR "/tests/tools/fake-admin.sh"),
                                bin_ + u'/' + QLatin1String(tool)));
    }

    void choosesWithoutRemoving_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QStringList>("drop");
        QTest::addColumn<QStringList>("alsoInstalled");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("installs");
        QTest::addColumn<QStringList>("leaves");
        QTest::addColumn<QStringList>("named"); // in the error message

        const QStringList noPulse = {"pulseaudio", "pulseaudio-utils"};
        const QStringList pipewireDesktop = {"pipewire-audio"};
        QTest::newRow("tests on a PipeWire desktop")
            << "--test" << noPulse << pipewireDesktop << QString() << 0
            << QStringList{"pulseaudio-utils"} << QStringList{"pulseaudio"} << QStringList();
        // The tests' TLS module goes with the Kamailio it belongs to.
        QTest::newRow("demo on a PipeWire desktop")
            << "--run"
            << (noPulse + QStringList{"kamailio", "kamailio-extra-modules", "kamailio-tls-modules",
                                      "xdotool"})
            << pipewireDesktop << QString() << 0
            << QStringList{"kamailio", "kamailio-extra-modules"}
            << QStringList{"pulseaudio", "pulseaudio-utils", "xdotool"} << QStringList();
        QTest::newRow("tests with no sound server")
            << "--test" << noPulse << QStringList() << QString() << 0
            << QStringList{"pulseaudio", "pulseaudio-utils"} << QStringList() << QStringList();
        // A package of the user's that cannot stay beside one the tests need.
        QTest::newRow("a package would go")
            << "--test" << QStringList{"sox"} << QStringList()
            << QStringLiteral("Package: desktop-sound-extras\nStatus: install ok installed\n"
                              "Version: 1.0\nArchitecture: all\nConflicts: sox\n"
                              "Maintainer: Nobody <nobody@example.invalid>\n"
                              "Description: stands in for a desktop package")
            << 1 << QStringList() << QStringList{"sox"}
            << QStringList{"installing sox would remove: desktop-sound-extras"};
    }

    void choosesWithoutRemoving() {
        QFETCH(QString, job);
        QFETCH(QStringList, drop);
        QFETCH(QStringList, alsoInstalled);
        QFETCH(QString, extra);
        QFETCH(int, code);
        QFETCH(QStringList, installs);
        QFETCH(QStringList, leaves);
        QFETCH(QStringList, named);

        const QString dpkgDir = makeDpkgDir(QTest::currentDataTag(), drop, alsoInstalled, extra);
        QVERIFY(!dpkgDir.isEmpty());
        const Run r = run(job, dpkgDir, true);
        QVERIFY2(r.code == code, qPrintable(r.err));
        for (const QString& text : named)
            QVERIFY2(r.err.contains(text), qPrintable(r.err));
        // apt only ever simulated, and never planned to remove anything.
        QVERIFY(!r.adminCalls.isEmpty());
        for (const QString& call : r.adminCalls)
            QVERIFY2(call.startsWith(QStringLiteral("apt-get -s ")), qPrintable(call));
        QVERIFY2(!r.out.contains(QRegularExpression(QStringLiteral("^Remv "),
                                                    QRegularExpression::MultilineOption)),
                 qPrintable(r.out));
        const QMap<QString, QString> inst = planned(r.out);
        for (const QString& package : installs)
            QVERIFY2(inst.contains(package), qPrintable(package + u'\n' + r.out));
        for (const QString& package : leaves)
            QVERIFY2(!inst.contains(package), qPrintable(package + u'\n' + r.out));
        if (code != 0)
            QVERIFY2(inst.isEmpty(), qPrintable(r.out));
    }

    // With everything there, apt is not run at all.
    void nothingMissingRunsNoApt() {
        const QString dpkgDir = makeDpkgDir(QStringLiteral("complete"), {}, {});
        QVERIFY(!dpkgDir.isEmpty());
        for (const char* job : {"--run", "--test"}) {
            const Run r = run(QLatin1String(job), dpkgDir, false);
            QCOMPARE(r.code, 0);
            QCOMPARE(r.adminCalls, QStringList());
            QCOMPARE(r.out + r.err, QString());
        }
    }

    // This machine has no systemd. Kamailio's init script starts the service when
    // /etc/default/kamailio enables it; the script stops that daemon and disables the
    // service, and leaves the Kamailio a user (or the demo) runs alone.
    void kamailioServiceLeftStoppedWithoutSystemd() {
        if (::geteuid() != 0)
            QSKIP("installs as root only");
        if (QFileInfo::exists(QStringLiteral("/run/systemd/system")))
            QSKIP("this machine runs systemd");
        if (QFileInfo::exists(QStringLiteral("/run/kamailio/kamailio.pid")))
            QSKIP("a Kamailio service runs on this machine");
        telvoro::test::SipFixture sip;
        QVERIFY2(sip.startServer(), qPrintable(sip.lastError()));

        const QString dpkgDir =
            makeDpkgDir(QStringLiteral("no-kamailio"),
                        {"kamailio", "kamailio-extra-modules", "kamailio-tls-modules"}, {});
        QVERIFY(!dpkgDir.isEmpty());
        const Run r =
            run(QStringLiteral("--run"), dpkgDir, false,
                {{"FAKE_KAMAILIO_PORT", QString::number(telvoro::test::SipFixture::FreePort())}});
        const QString calls = r.adminCalls.join(u'\n');
        // The daemon the double started, whatever the script did.
        static const QRegularExpression started(QStringLiteral("^kamailio daemon (\\d+)$"),
                                                QRegularExpression::MultilineOption);
        const pid_t service = started.match(calls).captured(1).toInt();
        const auto stopService = qScopeGuard([&] {
            if (service > 0 && ::kill(service, SIGKILL) == 0)
                QFile::remove(QStringLiteral("/run/kamailio/kamailio.pid"));
        });
        QVERIFY2(r.code == 0, qPrintable(r.err + calls));
        QVERIFY2(calls.contains(QStringLiteral("apt-get install -y -q --no-remove")),
                 qPrintable(calls));
        QVERIFY2(service > 0, qPrintable(calls));
        QVERIFY2(calls.contains(QStringLiteral("invoke-rc.d kamailio stop")), qPrintable(calls));
        QVERIFY2(calls.contains(QStringLiteral("update-rc.d kamailio disable")), qPrintable(calls));
        QVERIFY2(r.err.contains(QStringLiteral("system service is disabled and not running")),
                 qPrintable(r.err));
        // No Kamailio service process is left (a zombie waiting for init counts as gone).
        QFile stat(QStringLiteral("/proc/%1/stat").arg(service));
        if (stat.open(QIODevice::ReadOnly))
            QVERIFY2(stat.readAll().split(')').last().trimmed().startsWith('Z'),
                     "the service still runs");
        // The user's own Kamailio still serves: a party registers at it.
        QVERIFY2(sip.startParty(QStringLiteral("1002")) >= 0, qPrintable(sip.lastError()));
    }
};

QTEST_GUILESS_MAIN(TestInstallDeps)
#include "tst_installdeps.moc"
