/*
 * Keeps a tree of keys with typed, named values in one JSON file. The root object maps a
 * case-folded key id to an object holding the key's own name and a values object, which maps
 * case-folded value names to {name, type, data}. Every read parses the whole file anew. Every
 * change goes through modify: it takes an exclusive flock on a sibling .lock file, reloads the
 * file, applies the change and writes the file atomically. Protected values are stored as binary
 * produced by DataProtection, and ones stored as text are read back as they are.
 */
#include "shell/SettingsStore.h"

#include "shell/AtomicFile.h"
#include "shell/DataProtection.h"
#include "shell/Failure.h"
#include "shell/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace telvoro {
namespace {

// Reads stop at 4 MiB. A larger file is cut there, and the cut JSON then fails to parse and is
// reported as damaged.
constexpr qint64 MaxStoreSize = 4 * 1024 * 1024;

// Both separators and any trailing ones map to the same id, and case is folded: "Phone/Line/"
// becomes "Phone\Line\", loses the trailing separator and gives "phone\line".
QString keyId(QString key) {
    key.replace(u'/', u'\\');
    while (key.endsWith(u'\\'))
        key.chop(1);
    return key.toCaseFolded();
}

// These names are written into each value's type field, and findValue maps them back by comparing
// against each type's name, so they must stay distinct.
QString typeName(SettingsStore::Type type) {
    switch (type) {
    case SettingsStore::Type::Boolean:
        return QStringLiteral("boolean");
    case SettingsStore::Type::Integer:
        return QStringLiteral("integer");
    case SettingsStore::Type::Text:
        return QStringLiteral("text");
    case SettingsStore::Type::Binary:
        break;
    }
    return QStringLiteral("binary");
}

// Held while a write reads, changes and replaces the file, so two writers never lose
// each other's values.
class StoreLock {
public:
    // O_NOFOLLOW makes the open fail when the lock file is a symlink. Closing the descriptor
    // releases the flock, so the lock lasts as long as this object.
    explicit StoreLock(const QString& storeFile) {
        fd_ = ::open(QFile::encodeName(storeFile + ".lock").constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
            throw Failure(QStringLiteral("Cannot lock the settings store %1").arg(storeFile));
    }
    ~StoreLock() { ::close(fd_); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_ = -1;
};

// A missing or empty file is an empty store. Anything that is not a JSON object throws, so modify
// never writes over a damaged file with a fresh one.
QJsonObject parse(const QByteArray& bytes, const QString& file) {
    if (bytes.isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Failure(
            QStringLiteral("The settings store %1 is damaged: %2").arg(file, error.errorString()));
    return doc.object();
}

} // namespace

// An empty file name selects DefaultFile.
SettingsStore::SettingsStore(DataProtection* protection, QString file)
    : protection_(protection), file_(file.isEmpty() ? DefaultFile() : std::move(file)) {}

QString SettingsStore::DefaultFile() {
    return Paths::ConfigHome() + QStringLiteral("/QuandraPhone/settings.json");
}

QByteArray SettingsStore::load() const {
    QFile f(file_);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("Cannot read the settings store %1: %2").arg(file_, f.errorString()));
    // read() takes room for all it may read up front: ask for no more than the file holds.
    return f.read(qMin(f.size(), MaxStoreSize));
}

void SettingsStore::modify(const std::function<void(QJsonObject&)>& change) {
    // The folder is made before locking because the lock file lives beside the store.
    if (!EnsurePrivateDir(QFileInfo(file_).absolutePath()))
        throw Failure(QStringLiteral("Cannot create the settings store %1").arg(file_));
    // The lock spans read, change and write, so a writer in another process waits and then sees
    // this change.
    StoreLock lock(file_);
    QJsonObject root = parse(load(), file_);
    change(root);
    QString error;
    if (!WriteFileAtomically(file_, QJsonDocument(root).toJson(QJsonDocument::Indented), &error))
        throw Failure(QStringLiteral("Cannot write the settings store: %1").arg(error));
}

void SettingsStore::OpenKey(const QString& key) {
    if (KeyExists(key))
        return;
    // KeyExists is checked outside the lock, but the change tests each prefix again, so a key
    // another writer added meanwhile is kept as it is.
    modify([&](QJsonObject& root) {
        // Keys above it exist implicitly: every prefix is created as well.
        QString path;
        for (const QString& part :
             QString(key).replace(u'/', u'\\').split(u'\\', Qt::SkipEmptyParts)) {
            // For "A/B" this creates "A" and then "A\B", each with its own name and an empty
            // values object.
            path += (path.isEmpty() ? QString() : QStringLiteral("\\")) + part;
            if (!root.contains(keyId(path)))
                root.insert(keyId(path), QJsonObject{{QStringLiteral("name"), path},
                                                     {QStringLiteral("values"), QJsonObject{}}});
        }
    });
}

bool SettingsStore::KeyExists(const QString& key) const {
    return parse(load(), file_).contains(keyId(key));
}

bool SettingsStore::findValue(const QString& key, const QString& name, Type* type,
                              QByteArray* raw) const {
    const QJsonObject values = parse(load(), file_)
                                   .value(keyId(key))
                                   .toObject()
                                   .value(QStringLiteral("values"))
                                   .toObject();
    // Value names are matched without regard to case, like keys.
    const QJsonValue entry = values.value(name.toCaseFolded());
    if (!entry.isObject())
        return false;
    const QJsonObject v = entry.toObject();
    const QString t = v.value(QStringLiteral("type")).toString();
    // An unknown type string leaves *type as the caller passed it.
    for (Type candidate : {Type::Boolean, Type::Integer, Type::Text, Type::Binary})
        if (typeName(candidate) == t)
            *type = candidate;
    // Boolean and Integer both come back as decimal text, so ReadInteger and ReadBool accept
    // either; a missing or non-numeric data field reads as 0.
    const QJsonValue data = v.value(QStringLiteral("data"));
    *raw = *type == Type::Binary ? QByteArray::fromBase64(data.toString().toLatin1())
           : *type == Type::Text ? data.toString().toUtf8()
                                 : QByteArray::number(data.toInt());
    return true;
}

void SettingsStore::writeValue(const QString& key, const QString& name, Type type,
                               const QByteArray& raw) {
    modify([&](QJsonObject& root) {
        QJsonObject k = root.value(keyId(key)).toObject();
        // A new key is named as spelled in this call; an existing key keeps the name it was
        // created with.
        if (k.isEmpty())
            k.insert(QStringLiteral("name"), key);
        QJsonObject values = k.value(QStringLiteral("values")).toObject();
        QJsonValue data;
        switch (type) {
        case Type::Boolean:
        case Type::Integer:
            // Both types are stored as JSON numbers; WriteBool passes "1" or "0".
            data = raw.toInt();
            break;
        case Type::Text:
            data = QString::fromUtf8(raw);
            break;
        case Type::Binary:
            // Binary data, protected values included, is kept as base64 text because JSON has no
            // byte strings.
            data = QString::fromLatin1(raw.toBase64());
            break;
        }
        // Writing a name that differs only in case replaces the old entry, which then takes the
        // new spelling.
        values.insert(name.toCaseFolded(), QJsonObject{{QStringLiteral("name"), name},
                                                       {QStringLiteral("type"), typeName(type)},
                                                       {QStringLiteral("data"), data}});
        k.insert(QStringLiteral("values"), values);
        root.insert(keyId(key), k);
    });
}

bool SettingsStore::ValueExists(const QString& key, const QString& name) const {
    Type type{};
    QByteArray raw;
    return findValue(key, name, &type, &raw);
}

bool SettingsStore::ReadBool(const QString& key, const QString& name) const {
    // Any nonzero integer reads as true; a missing value reads as false.
    return ReadInteger(key, name) != 0;
}

int SettingsStore::ReadInteger(const QString& key, const QString& name) const {
    Type type{};
    QByteArray raw;
    if (!findValue(key, name, &type, &raw))
        return 0;
    // A value of the wrong type throws instead of being converted.
    if (type != Type::Boolean && type != Type::Integer)
        throw Failure(QStringLiteral("Invalid data type for '%1'").arg(name));
    return raw.toInt();
}

QString SettingsStore::ReadText(const QString& key, const QString& name) const {
    Type type{};
    QByteArray raw;
    if (!findValue(key, name, &type, &raw))
        return {};
    if (type != Type::Text)
        throw Failure(QStringLiteral("Invalid data type for '%1'").arg(name));
    return QString::fromUtf8(raw);
}

QString SettingsStore::ReadProtected(const QString& key, const QString& name,
                                     bool* unavailable) const {
    if (unavailable)
        *unavailable = false;
    Type type{};
    QByteArray raw;
    if (!findValue(key, name, &type, &raw))
        return {};
    // A protected value stored as plain Text is returned unchanged.
    if (type == Type::Text)
        return QString::fromUtf8(raw);
    if (type != Type::Binary)
        throw Failure(QStringLiteral("Invalid data type for '%1'").arg(name));
    // why starts as KeyUnavailable, so a store without protection_ also reports the value as
    // unavailable.
    auto why = DataProtection::Unreadable::KeyUnavailable;
    const auto text = protection_ ? protection_->Unprotect(raw, &why) : std::nullopt;
    // unavailable is set only when the key is missing, not when the data itself cannot be
    // decrypted; in both cases an empty text is returned.
    if (unavailable)
        *unavailable = !text && why == DataProtection::Unreadable::KeyUnavailable;
    return text.value_or(QString());
}

QString SettingsStore::ProtectionProblem() const {
    return protection_ ? protection_->Problem() : QString();
}

void SettingsStore::WriteBool(const QString& key, const QString& name, bool value) {
    writeValue(key, name, Type::Boolean, value ? "1" : "0");
}

void SettingsStore::WriteInteger(const QString& key, const QString& name, int value) {
    writeValue(key, name, Type::Integer, QByteArray::number(value));
}

void SettingsStore::WriteText(const QString& key, const QString& name, const QString& value) {
    writeValue(key, name, Type::Text, value.toUtf8());
}

bool SettingsStore::WriteProtected(const QString& key, const QString& name, const QString& value) {
    if (!protection_)
        throw Failure(QStringLiteral("No data protection is available for '%1'").arg(name));
    // Returns false without writing when the key is unavailable, so the stored value stays as it
    // was.
    if (protection_->KeyUnavailable())
        return false;
    writeValue(key, name, Type::Binary, protection_->Protect(value));
    return true;
}

void SettingsStore::DeleteValue(const QString& key, const QString& name) {
    // Checking first avoids locking and rewriting the file when there is nothing to delete.
    if (!ValueExists(key, name))
        return;
    modify([&](QJsonObject& root) {
        QJsonObject k = root.value(keyId(key)).toObject();
        QJsonObject values = k.value(QStringLiteral("values")).toObject();
        values.remove(name.toCaseFolded());
        k.insert(QStringLiteral("values"), values);
        root.insert(keyId(key), k);
    });
}

} // namespace telvoro
