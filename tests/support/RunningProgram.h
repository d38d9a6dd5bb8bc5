#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace telvoro {
class SettingsStore;
} // namespace telvoro

namespace telvoro::test {

// Steps of the tests that run the program itself as a process of its own: what it finds in
// the settings at its start, finding its copies, and its windows driven with xdotool.

// The settings a user leaves who signed in as `user` with "remember" and "sign me
// automatically" ticked, the first-run step done: the next start signs in by itself.
void RememberAutomaticSignIn(SettingsStore& store, const QString& user, const QString& password);

// The running copies of the executable `program` whose environment holds `name`=`value`:
// ours, whether the test started them or another copy did.
QList<pid_t> CopiesOf(const QString& program, const QByteArray& name, const QByteArray& value);

// xdotool with `args` on the display `display` names (DISPLAY, XAUTHORITY); its output, empty
// when it fails or runs longer than 5 s.
QString Xdotool(const QStringList& args,
                const QProcessEnvironment& display = QProcessEnvironment::systemEnvironment());
// The first visible window titled exactly `title` (of the process `pid` unless it is 0);
// empty when there is none.
QString
VisibleWindow(const QString& title, qint64 pid = 0,
              const QProcessEnvironment& display = QProcessEnvironment::systemEnvironment());
// A left click at (x, y) inside the window.
void ClickIn(const QString& window, int x, int y,
             const QProcessEnvironment& display = QProcessEnvironment::systemEnvironment());

} // namespace telvoro::test
