// Which file a restart starts, read from a real running process's /proc entry after its
// program file was left alone, replaced as a package upgrade does it, or removed.
#include "ProgramFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

using namespace telvoro;

namespace {

// Describes what happens to the program file after the process has started. None leaves it alone.
// Upgrade and UpgradeNotStartable both rename a new file over it, the second without owner execute
// permission. Remove deletes it.
enum class Change { None, Upgrade, UpgradeNotStartable, Remove };

// Removes any old target first, because QFile::copy does not overwrite an existing file. The copy
// gets owner read and write, plus owner execute only when startable. Returns false if the copy or
// the permission change fails.
bool copyExecutable(const QString& from, const QString& to, bool startable = true) {
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    if (startable)
        mode |= QFile::ExeOwner;
    return QFile::setPermissions(to, mode);
}

} // namespace

class TestProgramFile : public QObject {
    Q_OBJECT

private slots:
    void programToRestart_data() {
        QTest::addColumn<QString>("fileName");
        // Empty expected means ProgramToRestart must return an empty string; otherwise it is a
        // file name inside the temporary directory.
        QTest::addColumn<Change>("change");
        // Empty: nothing to start.
        QTest::addColumn<QString>("expected");

        QTest::newRow("file in place") << "telvoro" << Change::None << "telvoro";
        QTest::newRow("replaced by an upgrade") << "telvoro" << Change::Upgrade << "telvoro";
        QTest::newRow("replaced by a file that cannot run")
            << "telvoro" << Change::UpgradeNotStartable << "";
        QTest::newRow("removed") << "telvoro" << Change::Remove << "";
        // The kernel adds " (deleted)" to a /proc exe link when the file is gone, so a file whose
        // own name already ends that way must still be found while it is in place.
        QTest::newRow("own name ends like the mark")
            << "telvoro (deleted)" << Change::None << "telvoro (deleted)";
        QTest::newRow("own name ends like the mark, removed")
            << "telvoro (deleted)" << Change::Remove << "";
    }

    void programToRestart() {
        QFETCH(QString, fileName);
        QFETCH(Change, change);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(fileName);
        const QString sleepProgram = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        QVERIFY(!sleepProgram.isEmpty());
        // A copy of sleep stands in for the program, so /proc/<pid>/exe names a file in the
        // temporary directory.
        QVERIFY(copyExecutable(sleepProgram, path));

        QProcess running;
        running.start(path, {QStringLiteral("30")});
        QVERIFY2(running.waitForStarted(), qPrintable(running.errorString()));
        const QString proc = QStringLiteral("/proc/%1/exe").arg(running.processId());

        // A package upgrade writes the new file beside the old one and renames it over.
        const QString next = dir.filePath(QStringLiteral("telvoro.new"));
        switch (change) {
        case Change::None:
            break;
        case Change::Upgrade:
        case Change::UpgradeNotStartable:
            QVERIFY(copyExecutable(QStandardPaths::findExecutable(QStringLiteral("true")), next,
                                   change == Change::Upgrade));
            // std::rename rather than QFile::rename, which refuses an existing target; rename
            // replaces the path in one step, and the running image loses its name.
            QVERIFY(std::rename(QFile::encodeName(next).constData(),
                                QFile::encodeName(path).constData()) == 0);
            break;
        case Change::Remove:
            QVERIFY(QFile::remove(path));
            break;
        }

        // The check on the directory prefix makes sure the rest of the link target is only the
        // file name and any deletion mark.
        const QString image = QFileInfo(proc).symLinkTarget();
        QVERIFY2(image.startsWith(QFileInfo(path).absolutePath() + u'/'), qPrintable(image));
        const QString result = ProgramToRestart(image);
        running.kill();
        running.waitForFinished();
        QCOMPARE(result, expected.isEmpty() ? QString() : dir.filePath(expected));
    }

    // An empty image gives an empty result rather than a path.
    void nothingKnownNothingStarted() { QCOMPARE(ProgramToRestart(QString()), QString()); }
};

QTEST_GUILESS_MAIN(TestProgramFile)
#include "tst_programfile.moc"
