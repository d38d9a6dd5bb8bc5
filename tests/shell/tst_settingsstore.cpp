/*
 * Tests SettingsStore, a file-backed store of named values under registry-style key paths, with
 * typed reads and writes and values sealed through DataProtection. Before each test, init removes
 * the default store file, so every test starts empty. The tests check round trips across separate
 * store objects, names that ignore case and separator style, and defaults for absent values. They
 * check that a wrong stored type or a non-JSON file throws Failure. For protected values they
 * cover tampering, an unreadable key file, a foreign key and plain text left by older stores.
 */
#include "shell/DataProtection.h"
#include "shell/Failure.h"
#include "shell/SettingsStore.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace telvoro;

// Gives an empty array when the file cannot be opened, so a missing file compares as empty.
static QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TestSettingsStore : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    const QString key = SettingsStore::SettingsKey;

private slots:
    // Runs before every test slot.
    void init() { QFile::remove(SettingsStore::DefaultFile()); }

    void typedValuesRoundTrip() {
        DataProtection protection;
        SettingsStore store(&protection);
        store.WriteBool(key, "RememberMe", true);
        store.WriteInteger(key, "SoundVolume", -7);
        store.WriteText(key, "Usrname", QString::fromUtf8("Zoë & \"Bob\"\n"));
        store.WriteProtected(key, "Passwd", "s3cret");

        // A second store object sees the values at once: nothing is cached.
        SettingsStore other(&protection);
        QCOMPARE(other.ReadBool(key, "RememberMe"), true);
        QCOMPARE(other.ReadInteger(key, "SoundVolume"), -7);
        QCOMPARE(other.ReadText(key, "Usrname"), QString::fromUtf8("Zoë & \"Bob\"\n"));
        QCOMPARE(other.ReadProtected(key, "Passwd"), QString("s3cret"));
        QVERIFY(!fileContent(store.file()).contains("s3cret"));
        // 0x0077 covers every group and other permission bit in QFileDevice::Permissions, so an
        // empty result means only the owner may touch the file.
        QCOMPARE(QFile::permissions(store.file()) & 0x0077, QFileDevice::Permissions());
    }

    void namesAreCaseInsensitive() {
        SettingsStore store;
        store.WriteText("software/quandraphone/SETTINGS/", "usrNAME", "alice");
        QVERIFY(store.ValueExists(key, "Usrname"));
        QCOMPARE(store.ReadText("Software\\QuandraPhone\\Settings\\", "USRNAME"), QString("alice"));
        store.WriteText(key, "UsrName", "bob");
        QCOMPARE(store.ReadText(key, "usrname"), QString("bob"));
    }

    void absentValuesReadAsDefaults() {
        // This store has no protection object, yet ReadProtected still yields an empty string for
        // an absent value.
        SettingsStore store;
        QVERIFY(!store.ValueExists(key, "RememberMe"));
        QCOMPARE(store.ReadBool(key, "RememberMe"), false);
        QCOMPARE(store.ReadInteger(key, "SoundVolume"), 0);
        QCOMPARE(store.ReadText(key, "Usrname"), QString());
        QCOMPARE(store.ReadProtected(key, "Passwd"), QString());
        store.WriteBool(key, "error", true);
        store.DeleteValue(key, "error");
        QVERIFY(!store.ValueExists(key, "error"));
    }

    void openKeyCreatesKeyAndParents() {
        SettingsStore store;
        // A fresh store lacks even the root. OpenKey creates the key and every parent, but no
        // values.
        QVERIFY(!store.KeyExists(SettingsStore::RootKey));
        store.OpenKey(key);
        QVERIFY(store.KeyExists(SettingsStore::RootKey));
        QVERIFY(store.KeyExists(key));
        QVERIFY(!store.ValueExists(key, "FirstRun"));
    }

    void anyNonZeroBooleanIsTrue() {
        SettingsStore store;
        // ReadBool accepts an integer and treats any non-zero value, here 5, as true.
        store.WriteInteger(key, "error", 5);
        QCOMPARE(store.ReadBool(key, "error"), true);
    }

    void unexpectedTypeFails() {
        SettingsStore store;
        // Reads check the stored type, not the name: text read as a bool throws, and so does an
        // integer read as text.
        store.WriteText(key, "RememberMe", "yes");
        QVERIFY_THROWS_EXCEPTION(Failure, store.ReadBool(key, "RememberMe"));
        store.WriteInteger(key, "Usrname", 3);
        QVERIFY_THROWS_EXCEPTION(Failure, store.ReadText(key, "Usrname"));
    }

    void damagedStoreFails() {
        SettingsStore store;
        QFile f(store.file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A store file that is not JSON makes reads throw instead of falling back to defaults.
        f.write("{ not json");
        f.close();
        QVERIFY_THROWS_EXCEPTION(Failure, store.ReadText(key, "Usrname"));
    }

    void tamperedProtectedValueReadsEmpty() {
        DataProtection protection;
        SettingsStore store(&protection);
        store.WriteProtected(key, "Passwd", "s3cret");
        // Flip one byte of the sealed box inside the stored blob.
        QFile f(store.file());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        // The file maps case-folded key paths to objects whose "values" map holds case-folded
        // names. A protected value's "data" is base64 of "v1:" followed by base64 of the sealed
        // bytes.
        const QString keyId = key.toCaseFolded();
        QJsonObject k = root[keyId].toObject();
        QJsonObject values = k["values"].toObject();
        QJsonObject v = values["passwd"].toObject();
        QByteArray blob = QByteArray::fromBase64(v["data"].toString().toLatin1());
        // mid(3) skips the three-character "v1:" prefix.
        QByteArray sealed = QByteArray::fromBase64(blob.mid(3));
        sealed[sealed.size() - 1] = char(sealed.back() ^ 0x01);
        // The value is rebuilt in the same two-layer encoding, so only the sealed content differs
        // from what was written.
        v["data"] = QString::fromLatin1(("v1:" + sealed.toBase64()).toBase64());
        values["passwd"] = v;
        k["values"] = values;
        root[keyId] = k;
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
        f.close();
        bool unavailable = true;
        QCOMPARE(store.ReadProtected(key, "Passwd", &unavailable), QString());
        QVERIFY(!unavailable);
    }

    void unreadableKeyLeavesProtectedValueAlone() {
        {
            DataProtection protection;
            SettingsStore(&protection).WriteProtected(key, "Passwd", "s3cret");
        }
        SettingsStore plain;
        // These raw bytes are the baseline for checking that a refused write leaves the file
        // untouched.
        const QByteArray before = fileContent(plain.file());
        {
            test::UnreadableFile unreadable(dirs_.dataDir() + "/protection.key");
            DataProtection protection;
            SettingsStore store(&protection);
            bool unavailable = false;
            QCOMPARE(store.ReadProtected(key, "Passwd", &unavailable), QString());
            // An unreadable key sets unavailable, unlike tampering. WriteProtected then returns
            // false and the file stays byte for byte the same, so the old sealed value survives.
            QVERIFY(unavailable);
            QVERIFY(!store.WriteProtected(key, "Passwd", "other"));
            QCOMPARE(fileContent(store.file()), before);
        }
        DataProtection protection;
        QCOMPARE(SettingsStore(&protection).ReadProtected(key, "Passwd"), QString("s3cret"));
    }

    void blobFromAnotherKeyReadsEmpty() {
        // Separate key files give separate keys, so one object cannot open the other's blob.
        // Malformed "v1:" data and input without the prefix yield an empty optional instead of
        // throwing.
        DataProtection mine(dirs_.root() + "/a.key", false);
        DataProtection theirs(dirs_.root() + "/b.key", false);
        const QByteArray blob = theirs.Protect("x");
        QVERIFY(!mine.Unprotect(blob).has_value());
        QVERIFY(!mine.Unprotect("v1:!!garbage").has_value());
        QVERIFY(!mine.Unprotect("plain").has_value());
        QCOMPARE(theirs.Unprotect(blob).value_or(""), QString("x"));
    }

    void plainTextPasswordFromEarlierVersionIsReadThenProtected() {
        DataProtection protection;
        SettingsStore store(&protection);
        store.WriteText(key, "Passwd", "old-plain");
        // A value stored as plain text still reads through ReadProtected, and writing it back with
        // WriteProtected seals it.
        QCOMPARE(store.ReadProtected(key, "Passwd"), QString("old-plain"));
        store.WriteProtected(key, "Passwd", "old-plain");
        QVERIFY(!fileContent(store.file()).contains("old-plain"));
        QCOMPARE(store.ReadProtected(key, "Passwd"), QString("old-plain"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
