// Where the data protection key is found, made or refused: a real headless Secret Service
// on a private bus, and the key file alone.
#include "shell/DataProtection.h"
#include "shell/Failure.h"
#include "support/SecretServiceBus.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <memory>

using namespace telvoro;

namespace {

const QStringList KeyEntry = {"server", "Telvoro", "user", "data-protection-key"};

QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDataProtection : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    std::unique_ptr<test::SecretServiceBus> bus_;

    QString keyFile() const { return dirs_.dataDir() + "/protection.key"; }

private slots:
    void initTestCase() {
        bus_ = std::make_unique<test::SecretServiceBus>(dirs_.root());
        QVERIFY2(bus_->start(), qPrintable(bus_->lastError()));
    }

    void cleanupTestCase() { bus_.reset(); }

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

        // The key of an earlier run and a password it protected.
        const QString oldKeyFile = dirs_.root() + "/old.key";
        QFile::remove(oldKeyFile);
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
        if (keyring == "holds key" || keyring == "locked" || keyring == "not answering")
            QVERIFY2(bus_->store(KeyEntry + QStringList{"type", "base64"}, oldKey.toBase64()),
                     qPrintable(bus_->lastError()));
        if (keyring == "damaged entry")
            QVERIFY(bus_->store(KeyEntry + QStringList{"type", "base64"}, "bm90IGEga2V5"));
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
        protection.FindKey(1000);
        bus_->pauseKeyring(false);

        const bool available = keyHome != "none";
        QCOMPARE(protection.KeyUnavailable(), !available);
        DataProtection::Unreadable why{};
        const auto old = protection.Unprotect(oldBlob, &why);
        QCOMPARE(old.has_value(), oldBlobReadable);
        if (oldBlobReadable)
            QCOMPARE(*old, QString("s3cret"));
        else
            QCOMPARE(why, available ? DataProtection::Unreadable::NotOurs
                                    : DataProtection::Unreadable::KeyUnavailable);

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
        QCOMPARE(QFileInfo::exists(this->keyFile()), keyHome == "file");
        if (keyHome == "keyring") {
            QCOMPARE(bus_->count(KeyEntry), 1);
            if (keyring == "holds key")
                QCOMPARE(bus_->lookup(KeyEntry), entryBefore);
        } else if (keyring != "no bus" && keyring != "no service") {
            QCOMPARE(bus_->count(KeyEntry), entriesBefore);
        }
    }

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

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
