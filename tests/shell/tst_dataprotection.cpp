// Where the data protection key is found, made or refused: a real headless Secret Service
// on a private bus, and the key file alone.
#include "shell/DataProtection.h"
#include "shell/Failure.h"
#include "support/SecretServiceBus.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace telvoro;

namespace {

// The attributes that name the key's Secret Service entry; keyLookup adds "type"/"base64" when
// storing it and looks it up by these alone.
const QStringList KeyEntry = {"server", "Telvoro", "user", "data-protection-key"};

// Missing or unreadable files read as empty, which the key checks compare against.
QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One private Secret Service bus serves the whole test case; each row of keyLookup stops the
// keyring and starts, fills, locks or pauses it again. DBUS_SESSION_BUS_ADDRESS is set to that bus
// or unset before each DataProtection is made.
class TestDataProtection : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    std::unique_ptr<test::SecretServiceBus> bus_;

    QString keyFile() const { return dirs_.dataDir() + "/protection.key"; }

private slots:
    void initTestCase() {
        // The bus runs under the isolated root and is started once; a failed start stops every
        // test with the bus's last error.
        bus_ = std::make_unique<test::SecretServiceBus>(dirs_.root());
        QVERIFY2(bus_->start(), qPrintable(bus_->lastError()));
    }

    void cleanupTestCase() { bus_.reset(); }

    // A keyring value ending in ", marked" also creates the keyring marker file, meaning an
    // earlier run kept the key in the keyring. For example "no bus: key file read" copies the old
    // key into the file, so the old blob opens and the file remains the key's home; "locked,
    // empty" finds no entry anywhere and makes a key file.
    void keyLookup_data() {
        // keyring: "no bus", "no service", "empty", "holds key", "locked", "locked, empty",
        // "not answering", "damaged entry". keyFile: "absent", "holds key", "unreadable" (holds
        // the key but cannot be read).
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<QString>("keyFile");
        // "keyring", "file": where the key is afterwards; "none": nothing may be created.
        QTest::addColumn<QString>("keyHome");
        QTest::addColumn<bool>("oldBlobReadable");

        QTest::newRow("no bus: key file made") << "no bus"
                                               << "absent"
                                               << "file" << false;
        QTest::newRow("no bus: key file read") << "no bus"
                                               << "holds key"
                                               << "file" << true;
        QTest::newRow("no bus: key file unreadable") << "no bus"
                                                     << "unreadable"
                                                     << "none" << false;
        // A key the keyring held in an earlier run is not replaced by a key file.
        QTest::newRow("no bus, key in the keyring: nothing made") << "no bus, marked"
                                                                  << "absent"
                                                                  << "none" << false;
        QTest::newRow("no Secret Service, key in the keyring: nothing made") << "no service, marked"
                                                                             << "absent"
                                                                             << "none" << false;
        QTest::newRow("no Secret Service: key file made") << "no service"
                                                          << "absent"
                                                          << "file" << false;
        QTest::newRow("no entry: made in the keyring") << "empty"
                                                       << "absent"
                                                       << "keyring" << false;
        QTest::newRow("key in the keyring") << "holds key"
                                            << "absent"
                                            << "keyring" << true;
        QTest::newRow("key file first, keyring not asked") << "not answering"
                                                           << "holds key"
                                                           << "file" << true;
        QTest::newRow("key file unreadable, keyring not asked") << "holds key"
                                                                << "unreadable"
                                                                << "none" << false;
        QTest::newRow("keyring locked") << "locked"
                                        << "absent"
                                        << "none" << false;
        QTest::newRow("keyring not answering") << "not answering"
                                               << "absent"
                                               << "none" << false;
        QTest::newRow("keyring entry damaged") << "damaged entry"
                                               << "absent"
                                               << "none" << false;
        // No entry anywhere, but the keyring cannot take one: the file holds the new key.
        QTest::newRow("locked keyring without entry") << "locked, empty"
                                                      << "absent"
                                                      << "file" << false;
    }
    void keyLookup() {
        QFETCH(QString, keyring);
        QFETCH(QString, keyFile);
        QFETCH(QString, keyHome);
        QFETCH(bool, oldBlobReadable);
        // The suffix is noted and removed so the rest of the test sees one of the plain keyring
        // states.
        const bool marked = keyring.endsWith(", marked");
        keyring.remove(", marked");

        // The key of an earlier run and a password it protected.
        const QString oldKeyFile = dirs_.root() + "/old.key";
        QFile::remove(oldKeyFile);
        // The key written to old.key here and the blob it makes stand for an earlier run; oldKey's
        // bytes go into the key file or the keyring entry, depending on the row.
        const QByteArray oldBlob = DataProtection(oldKeyFile, false).Protect("s3cret");
        const QByteArray oldKey = fileContent(oldKeyFile);

        QFile::remove(this->keyFile());
        if (keyFile != "absent")
            QVERIFY(QFile::copy(oldKeyFile, this->keyFile()));
        std::unique_ptr<test::UnreadableFile> unreadable;
        if (keyFile == "unreadable")
            unreadable = std::make_unique<test::UnreadableFile>(this->keyFile());

        bus_->stopKeyring();
        if (keyring != "no service" && keyring != "no bus")
            QVERIFY2(bus_->startKeyring(), qPrintable(bus_->lastError()));
        // The stored entry holds the old key base64-encoded, so these rows' keyring can open
        // oldBlob once it answers.
        if (keyring == "holds key" || keyring == "locked" || keyring == "not answering")
            QVERIFY2(bus_->store(KeyEntry + QStringList{"type", "base64"}, oldKey.toBase64()),
                     qPrintable(bus_->lastError()));
        // An entry under the same attributes whose value is not the old key.
        if (keyring == "damaged entry")
            QVERIFY(bus_->store(KeyEntry + QStringList{"type", "base64"}, "bm90IGEga2V5"));
        // Taken before locking or pausing, so the unavailable branch can check that nothing was
        // added or rewritten.
        const QByteArray entryBefore = bus_->lookup(KeyEntry);
        const int entriesBefore = bus_->count(KeyEntry);
        if (keyring != "no bus" && keyring != "no service")
            QCOMPARE(entriesBefore, keyring == "empty" || keyring == "locked, empty" ? 0 : 1);
        if (keyring.startsWith("locked"))
            QVERIFY2(bus_->lockKeyring(), qPrintable(bus_->lastError()));
        if (keyring == "not answering")
            bus_->pauseKeyring(true);
        if (keyring == "no bus")
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8());

        DataProtection protection(this->keyFile());
        // Any marker left by an earlier row is removed, so only the marked rows have one.
        QFile::remove(protection.KeyringMarkerFile());
        if (marked)
            QVERIFY(QFile(protection.KeyringMarkerFile()).open(QIODevice::WriteOnly));
        protection.FindKey(1000);
        // Resumed right after FindKey, so the checks below show the outcome was kept for the run
        // even though the keyring would answer now.
        bus_->pauseKeyring(false);
        // The user is told when a key is out of reach and can be mended.
        QCOMPARE(!protection.Problem().isEmpty(), marked || keyFile == "unreadable");

        const bool available = keyHome != "none";
        QCOMPARE(protection.KeyUnavailable(), !available);
        DataProtection::Unreadable why{};
        // why tells a blob this key cannot open (NotOurs) from one no key could be tried on
        // (KeyUnavailable).
        const auto old = protection.Unprotect(oldBlob, &why);
        QCOMPARE(old.has_value(), oldBlobReadable);
        if (oldBlobReadable)
            QCOMPARE(*old, QString("s3cret"));
        else
            QCOMPARE(why, available ? DataProtection::Unreadable::NotOurs
                                    : DataProtection::Unreadable::KeyUnavailable);

        // With no key, Protect throws and neither the key file nor the keyring entries change; for
        // locked keyrings only the entry count is compared.
        if (!available) {
            // Remembered for the run, though the keyring answers again; nothing is made.
            QVERIFY_THROWS_EXCEPTION(Failure, protection.Protect("new"));
            QVERIFY(protection.KeyUnavailable());
            unreadable.reset();
            QCOMPARE(QFileInfo::exists(this->keyFile()), keyFile != "absent");
            QCOMPARE(fileContent(this->keyFile()), keyFile == "absent" ? QByteArray() : oldKey);
            if (keyring != "no bus" && keyring != "no service") {
                QCOMPARE(bus_->count(KeyEntry), entriesBefore);
                if (!keyring.startsWith("locked"))
                    QCOMPARE(bus_->lookup(KeyEntry), entryBefore);
            }
            return;
        }

        // A second instance finds the same key: it was made once and kept where it belongs.
        const QByteArray blob = protection.Protect("new");
        DataProtection again(this->keyFile());
        again.FindKey(1000);
        QCOMPARE(again.Unprotect(blob).value_or("(none)"), QString("new"));
        // The key file exists only when the file is the key's home, and the marker only when the
        // keyring is.
        QCOMPARE(QFileInfo::exists(this->keyFile()), keyHome == "file");
        QCOMPARE(QFileInfo::exists(protection.KeyringMarkerFile()), keyHome == "keyring");
        if (keyHome == "keyring") {
            QCOMPARE(bus_->count(KeyEntry), 1);
            if (keyring == "holds key")
                QCOMPARE(bus_->lookup(KeyEntry), entryBefore);
        } else if (keyring != "no bus" && keyring != "no service") {
            QCOMPARE(bus_->count(KeyEntry), entriesBefore);
        }
    }

    // Another user who can read the key file has the key; one who can write its folder can
    // swap it. Such a file is refused, kept as it is, and the user is told.
    void keyFileMustBePrivate_data() {
        // A key is accepted only when its file is 0600 or 0400, its folder is 0700, it is owned by
        // the user and is no link; the problem text names the file for file faults and the folder
        // for folder modes.
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<bool>("symlink");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0600 in 0700") << 0600 << 0700 << false << false << true;
        QTest::newRow("0400 in 0700") << 0400 << 0700 << false << false << true;
        QTest::newRow("readable by the group") << 0640 << 0700 << false << false << false;
        QTest::newRow("readable by all") << 0644 << 0700 << false << false << false;
        QTest::newRow("folder open to others") << 0600 << 0755 << false << false << false;
        QTest::newRow("folder writable by the group") << 0600 << 0770 << false << false << false;
        QTest::newRow("another owner") << 0600 << 0700 << true << false << false;
        QTest::newRow("a link to the key") << 0600 << 0700 << false << true << false;
    }
    void keyFileMustBePrivate() {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(bool, otherOwner);
        QFETCH(bool, symlink);
        QFETCH(bool, accepted);
        if (otherOwner && ::geteuid() != 0)
            QSKIP("giving the file to another user needs root");
        // Without a bus only the key file is considered.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString folder = dirs_.root() + "/keys";
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // The folder is 0700 while the key is made; its row's mode is set only after the file's
        // own mode and owner.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        const QString key = folder + "/protection.key";
        // For the link row the key is made in elsewhere.key and the expected path becomes a link
        // to it.
        const QString real = symlink ? folder + "/elsewhere.key" : key;
        const QByteArray blob = DataProtection(real, false).Protect("s3cret");
        const QByteArray keyBytes = fileContent(real);
        if (symlink)
            QVERIFY(QFile::link(real, key));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), static_cast<mode_t>(fileMode)) == 0);
        if (otherOwner)
            QVERIFY(::chown(QFile::encodeName(real).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(folderMode)) ==
                0);

        // e.g. "folder open to others" (0600 in 0755): the key is refused, the blob does not open,
        // and the problem names the folder.
        DataProtection protection(key);
        protection.FindKey(1000);
        QCOMPARE(protection.KeyUnavailable(), !accepted);
        QCOMPARE(protection.Problem().isEmpty(), accepted);
        QCOMPARE(protection.Unprotect(blob).has_value(), accepted);
        if (!accepted) {
            QVERIFY2(protection.Problem().contains(
                         symlink || fileMode != 0600 || otherOwner ? key : folder),
                     qPrintable(protection.Problem()));
            QVERIFY_THROWS_EXCEPTION(Failure, protection.Protect("new"));
            // A refused file is left with exactly the bytes it had.
            QCOMPARE(fileContent(real), keyBytes);
        }
        // The folder goes back to 0700 at the end of every accepted row too, before the next row
        // clears it.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
    }

    // Protect's result is "v1:" plus base64; the sealed bytes are decoded, one bit of byte 5 is
    // flipped, and the result re-encoded. The blob must not open and must be reported as NotOurs;
    // why starts at KeyUnavailable so the check shows Unprotect set it. The key itself stays
    // available.
    void tamperedBlobReadsEmpty() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QFile::remove(keyFile());
        DataProtection protection(keyFile());
        QByteArray sealed = QByteArray::fromBase64(protection.Protect("s3cret").mid(3));
        sealed[5] = char(sealed[5] ^ 0x01);
        DataProtection::Unreadable why = DataProtection::Unreadable::KeyUnavailable;
        QVERIFY(!protection.Unprotect("v1:" + sealed.toBase64(), &why).has_value());
        QCOMPARE(why, DataProtection::Unreadable::NotOurs);
        QVERIFY(!protection.KeyUnavailable());
    }
};

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
