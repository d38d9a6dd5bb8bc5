#pragma once

#include <QProcess>
#include <QString>

namespace telvoro::test {

// The provider simulator on a free port of 127.0.0.1, with an accounts file the test can
// rewrite at any time (it is read on every request) and a request log to count requests.
class ProviderSimProcess {
public:
    explicit ProviderSimProcess(const QString& workDir);
    ~ProviderSimProcess();

    // Starts the simulator; false with a message in lastError() when it did not come up.
    bool start(const QStringList& extraArgs = {});
    bool isRunning() const { return process_.state() == QProcess::Running; }
    // "http://127.0.0.1:<port>/".
    QString webBase() const { return webBase_; }
    // Writes the accounts file: one account per entry of {user, password, credit, version}.
    struct Account {
        QString user;
        QString password;
        QString credit = QStringLiteral("12.3456");
        QString version = QStringLiteral("Vexim-1.0.4");
        QString firstname = QStringLiteral("Ana");
        QString lastname = QStringLiteral("Lima");
    };
    void setAccounts(const QList<Account>& accounts);
    // Account requests served so far.
    int accountRequests() const;
    // Writes provider.ini in the user's config directory pointing at this simulator.
    void writeProviderIni(const QString& configHome, const QString& sipHost) const;
    QString lastError() const { return lastError_; }

private:
    QString workDir_;
    QProcess process_;
    QString webBase_;
    QString lastError_;
};

} // namespace telvoro::test
