/*
 * Helpers for tests that run the program as a process of its own. One seeds the settings store so
 * that the next start signs in by itself, one finds running copies through /proc, and the rest
 * drive X windows with the xdotool command under the given display environment.
 */
#include "support/RunningProgram.h"

#include "shell/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace telvoro::test {

void RememberAutomaticSignIn(SettingsStore& store, const QString& user, const QString& password) {
    const QString key = SettingsStore::SettingsKey;
    store.WriteBool(SettingsStore::RootKey, QStringLiteral("FirstRun"), true);
    store.WriteBool(key, QStringLiteral("RememberMe"), true);
    store.WriteBool(key, QStringLiteral("SignMeAutomatically"), true);
    store.WriteText(key, QStringLiteral("Usrname"), user);
    store.WriteProtected(key, QStringLiteral("Passwd"), password);
}

QList<pid_t> CopiesOf(const QString& program, const QByteArray& name, const QByteArray& value) {
    // /proc/<pid>/exe names the resolved executable, so the program path is resolved too before
    // the two are compared.
    const QString executable = QFileInfo(program).canonicalFilePath();
    const QByteArray entry = name + '=' + value;
    QList<pid_t> pids;
    for (const QString& dir : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = dir.toInt(&isPid);
        // Non-numeric entries are not processes; an exe link that cannot be read gives an empty
        // target and is skipped as well.
        if (!isPid ||
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != executable)
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // The environment is a list of NUL-separated name=value entries and whole entries are
        // compared: with name FOO and value 1, FOO=10 does not match.
        if (environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains(entry))
            pids.append(pid);
    }
    return pids;
}

QString Xdotool(const QStringList& args, const QProcessEnvironment& display) {
    QProcess p;
    p.setProcessEnvironment(display);
    p.start(QStringLiteral("xdotool"), args);
    // A hung xdotool is killed after 5 s and reaped before the empty result is returned.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString VisibleWindow(const QString& title, qint64 pid, const QProcessEnvironment& display) {
    QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
    if (pid != 0)
        args << QStringLiteral("--pid") << QString::number(pid);
    // The title is escaped and anchored, so "Call (1)" matches only that exact title and not a
    // longer one containing it.
    args << QStringLiteral("--name") << u'^' + QRegularExpression::escape(title) + u'$';
    return Xdotool(args, display).section(u'\n', 0, 0);
}

void ClickIn(const QString& window, int x, int y, const QProcessEnvironment& display) {
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")},
            display);
}

} // namespace telvoro::test
