/*
 * Runs the provider simulator as a child process that picks its own port and reports it on its
 * first output line. The accounts file and the request log live in the work directory, so
 * setAccounts, accountRequests and writeProviderIni work through files rather than through the
 * process. start() must succeed before writeProviderIni, because that writes the base address
 * start() read.
 */
#include "support/ProviderSimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <sys/prctl.h>

namespace telvoro::test {

ProviderSimProcess::ProviderSimProcess(const QString& workDir) : workDir_(workDir) {}

ProviderSimProcess::~ProviderSimProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool ProviderSimProcess::start(const QStringList& extraArgs) {
    // The simulator is handed this file at start, so an empty account list is written when the
    // test has set none.
    if (!QFile::exists(workDir_ + QStringLiteral("/accounts.json")))
        setAccounts({});
    // Ends with the test process, also when that crashes.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Port 0 lets the simulator take a free port; the address it really listens on comes back on
    // standard output.
    process_.start(QStringLiteral(PROVIDER_SIM),
                   QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                               QStringLiteral("--accounts"),
                               workDir_ + QStringLiteral("/accounts.json"), QStringLiteral("--log"),
                               workDir_ + QStringLiteral("/sim.log")} +
                       extraArgs);
    // Waits up to 10 s for the first output; a process that fails to launch or stays silent ends
    // here.
    if (!process_.waitForReadyRead(10000)) {
        lastError_ =
            QStringLiteral("the provider simulator did not start: ") + process_.errorString();
        return false;
    }
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("listening on ")) {
        lastError_ = QStringLiteral("unexpected simulator output: ") + QString::fromUtf8(line);
        return false;
    }
    // 13 is the length of "listening on ", so only the base address that follows it is kept.
    webBase_ = QString::fromLatin1(line.mid(13));
    return true;
}

void ProviderSimProcess::setAccounts(const QList<Account>& accounts) {
    QJsonArray list;
    for (const Account& a : accounts)
        list.append(QJsonObject{{"username", a.user},
                                {"password", a.password},
                                {"firstname", a.firstname},
                                {"lastname", a.lastname},
                                {"credit", a.credit},
                                {"currency", "EUR"},
                                {"version", a.version}});
    QFile f(workDir_ + QStringLiteral("/accounts.json"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(QJsonObject{{"accounts", list}}).toJson());
}

int ProviderSimProcess::accountRequests() const {
    QFile f(workDir_ + QStringLiteral("/sim.log"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Each served account request leaves one occurrence of the read path in the log; a log that
    // cannot be opened counts as none.
    return static_cast<int>(f.readAll().count("quandraSoftphone/read"));
}

void ProviderSimProcess::writeProviderIni(const QString& configHome, const QString& sipHost) const {
    QDir().mkpath(configHome + QStringLiteral("/Telvoro"));
    QFile f(configHome + QStringLiteral("/Telvoro/provider.ini"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(
            QStringLiteral("[Provider]\nSipHost=%1\nWebBase=%2\n").arg(sipHost, webBase_).toUtf8());
}

} // namespace telvoro::test
