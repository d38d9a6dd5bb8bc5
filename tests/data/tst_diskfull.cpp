// A full disk under the program's files (a small tmpfs in a private mount namespace, so
// nothing is mounted for the rest of the machine): a history row, a settings write, the
// database at start or the account file that does not fit is said to the user, the file
// written before stays as it was, and once there is room again writing works.
#include "../account/TinyHttpServer.h"
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "ui/history/HistoryView.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace telvoro;

namespace {

bool g_privateMounts = false;

// A tmpfs of `kib` KiB over `dir` for the life of the object.
class SmallDisk {
public:
    SmallDisk(const QString& dir, int kib) : dir_(dir) {
        QDir().mkpath(dir);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0,
                           options.constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

    // Takes every free block; true when the disk is full.
    bool fill() {
        const int fd = ::open(QFile::encodeName(filler()).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        // The last partial page as well.
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
        return full;
    }
    void makeRoom() { QFile::remove(filler()); }

private:
    QString filler() const { return dir_ + "/.filler"; }
    QString dir_;
    bool mounted_ = false;
};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDiskFull : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::ScriptedMainWindow win_;
    QStringList failures_;

    TfrmMain* w() const { return win_.window(); }
    const MainView& v() const { return win_.view(); }
    QString database() const { return dirs_.dataDir() + "/apn.mdb"; }

    // An incoming call from `number` on line 1, answered and ended by the caller.
    void call(const QString& number) {
        test::ScriptedPhone* phone = win_.phone();
        emit phone->OnIncomingCall("sip:" + number + "@h", 1);
        v().CallBtn->click();
        emit phone->OnEstablishedCall("Connected", 1);
        QVERIFY(w()->calls()->CurrentLineRecord().Connected);
        emit phone->OnClearedCall("Call ended", 0, 1);
        QTRY_VERIFY(w()->calls()->CurrentLineIdle());
    }

    QStringList storedNumbers() const {
        return test::QueryValue(database(), "SELECT group_concat(RemoteNumber, ',') FROM "
                                            "(SELECT RemoteNumber FROM CallHistory ORDER BY rowid)")
            .split(',', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase() {
        if (!g_privateMounts)
            QSKIP("needs a private mount namespace (run as root)");
        SetFailureSink([this](const QString& t) { failures_.append(t); });
    }

    void init() { failures_.clear(); }
    void cleanup() { win_.closeWindow(); }

    void historyRowOnAFullDisk() {
        SmallDisk disk(dirs_.dataDir(), 512);
        QVERIFY(disk.mounted());
        win_.open();
        w()->BuildSignedInView();
        QVERIFY(win_.showSignedIn());
        call("1002");
        QCOMPARE(storedNumbers(), QStringList{"1002"});
        const int shown = w()->historyView()->entryCount(0);

        QVERIFY(disk.fill());
        call("1003");
        QVERIFY2(v().stbPanel->text().startsWith(
                     "The call could not be saved in the history: database or disk is full"),
                 qPrintable(v().stbPanel->text()));
        // No entry for a row that is not in the file; the line is free for the next call.
        QCOMPARE(w()->historyView()->entryCount(0), shown);
        QVERIFY(failures_.isEmpty());

        disk.makeRoom();
        call("1004");
        QCOMPARE(w()->historyView()->entryCount(0), shown + 1);
        win_.closeWindow();
        QCOMPARE(test::QueryValue(database(), "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(storedNumbers(), QStringList({"1002", "1004"}));
    }

    void settingsOnAFullDisk() {
        const QString storeDir = QFileInfo(SettingsStore::DefaultFile()).absolutePath();
        SmallDisk disk(storeDir, 256);
        QVERIFY(disk.mounted());
        win_.open();
        w()->BuildSignedInView();
        SettingsStore* store = win_.store();
        store->WriteText(SettingsStore::SettingsKey, "Usrname", "1001");
        store->WriteBool(SettingsStore::SettingsKey, "RememberMe", false);
        const QByteArray before = ReadAll(store->file());
        QVERIFY(!before.isEmpty());
        w()->show();

        QVERIFY(disk.fill());
        const int descriptors = QDir("/proc/self/fd").count();
        v().chRM->setChecked(true);
        v().btnLogin->click();
        QCOMPARE(failures_.size(), 1);
        QVERIFY2(failures_[0].startsWith("Cannot write the settings store: cannot write " +
                                         store->file()) &&
                     failures_[0].endsWith("No space left on device"),
                 qPrintable(failures_[0]));
        // The action stopped there: no request is on its way.
        QVERIFY(!v().pnWt->isVisible());
        QCOMPARE(ReadAll(store->file()), before);
        QVERIFY(QJsonDocument::fromJson(before).isObject());
        QCOMPARE(QDir(storeDir).entryList({"settings.json.*"}, QDir::Files),
                 QStringList{"settings.json.lock"});
        QCOMPARE(QDir("/proc/self/fd").count(), descriptors);

        disk.makeRoom();
        failures_.clear();
        v().btnLogin->click();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
        QCOMPARE(store->ReadBool(SettingsStore::SettingsKey, "RememberMe"), true);
        QCOMPARE(store->ReadText(SettingsStore::SettingsKey, "Usrname"), QString("1001"));
    }

    // No room for a new database at start: the message says what to do about it, and the
    // next start with room makes the file.
    void databaseOnAFullDiskAtStart() {
        SmallDisk disk(dirs_.dataDir(), 512);
        QVERIFY(disk.mounted());
        QVERIFY(disk.fill());
        win_.open();
        w()->BuildSignedInView();
        // The database, then the engine configuration's defaults.
        QCOMPARE(failures_.size(), 2);
        QVERIFY2(failures_[0].contains("database or disk is full") &&
                     failures_[0].endsWith("Make room on the disk and start the program again."),
                 qPrintable(failures_[0]));
        QVERIFY2(failures_[1].startsWith("Cannot write the engine configuration") &&
                     failures_[1].endsWith("No space left on device"),
                 qPrintable(failures_[1]));
        QVERIFY(!w()->localData().db.IsOpen());

        disk.makeRoom();
        failures_.clear();
        win_.open();
        w()->BuildSignedInView();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
        QVERIFY(w()->localData().db.IsOpen());
    }

    // The reply is accepted but inf.ini cannot be replaced: the sign-in goes on with what the
    // file held, and the failure is said once it has.
    void accountFileOnAFullDisk() {
        SmallDisk disk(dirs_.dataDir(), 512);
        QVERIFY(disk.mounted());
        test::TinyHttpServer billing;
        billing.answer = [](QTcpSocket* socket, const QByteArray&) {
            test::TinyHttpServer::Reply(socket, "200 OK",
                                        "Array\n(\n    [username] => 1001\n    [firstname] => "
                                        "New\n    [credit] => 5\n    [currency] => EUR\n)\n");
        };
        QFile provider(dirs_.providerFile());
        QVERIFY(provider.open(QIODevice::WriteOnly | QIODevice::Truncate));
        provider.write("[Provider]\nSipHost=127.0.0.1:5999\nWebBase=" + billing.base() + "\n");
        provider.close();
        const QString infIni = dirs_.dataDir() + "/inf.ini";
        const QByteArray before = "[user]Array\nusername=1001\nfirstname=Old\ncredit=7\n";
        QFile earlier(infIni);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(before);
        earlier.close();
        win_.open();
        w()->BuildSignedInView();
        w()->show();

        QVERIFY(disk.fill());
        v().chRM->setChecked(false);
        v().edtUsername->setText("1001");
        v().btnLogin->click();
        QTRY_COMPARE_WITH_TIMEOUT(failures_.size(), 1, 10000);
        QVERIFY2(failures_[0].startsWith("The account file could not be saved (cannot write " +
                                         infIni) &&
                     failures_[0].endsWith("No space left on device)."),
                 qPrintable(failures_[0]));
        QCOMPARE(ReadAll(infIni), before);
        QCOMPARE(v().lblName->text(), QString("Old "));
        QVERIFY(win_.phone()->calls.contains("StartEngine"));
        QCOMPARE(QDir(dirs_.dataDir()).entryList({"inf.ini*"}, QDir::Files),
                 QStringList{"inf.ini"});
    }
};

int main(int argc, char** argv) {
    // Mounts made here stay in this process: a mount namespace of its own, entered before
    // any thread starts, with nothing passed back to the machine's.
    g_privateMounts = ::unshare(CLONE_NEWNS) == 0 &&
                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QApplication app(argc, argv);
    TestDiskFull test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskfull.moc"
