#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QJsonObject;

namespace telvoro {

class DataProtection;

// The per-user settings store: key paths and value names compared without regard to case
// ("\" and "/" alike, a trailing separator names the same key), typed values, one small file
// read anew on every access and replaced atomically under a lock (0600). A store that cannot
// be read or written, or a value of an unexpected type, throws telvoro::Failure.
class SettingsStore {
public:
    enum class Type { Boolean, Integer, Text, Binary };

    // `file` defaults to $XDG_CONFIG_HOME/QuandraPhone/settings.json.
    explicit SettingsStore(DataProtection* protection = nullptr, QString file = {});

    static QString DefaultFile();
    // Why protected values cannot be read, for the user; empty when they can.
    QString ProtectionProblem() const;
    static inline const QString RootKey = QStringLiteral("Software\\QuandraPhone\\");
    static inline const QString SettingsKey = QStringLiteral("Software\\QuandraPhone\\Settings");

    // Opens `key`, creating it (and the keys above it) when missing.
    void OpenKey(const QString& key);
    bool KeyExists(const QString& key) const;
    bool ValueExists(const QString& key, const QString& name) const;

    // Absent values read as false, 0 and empty text.
    bool ReadBool(const QString& key, const QString& name) const;
    int ReadInteger(const QString& key, const QString& name) const;
    QString ReadText(const QString& key, const QString& name) const;
    // Unprotected text; a value that cannot be unprotected reads as empty, and sets
    // `unavailable` when that is only for now (the key cannot be had). A plain-text value
    // written by an earlier version is read as stored.
    QString ReadProtected(const QString& key, const QString& name,
                          bool* unavailable = nullptr) const;

    void WriteBool(const QString& key, const QString& name, bool value);
    void WriteInteger(const QString& key, const QString& name, int value);
    void WriteText(const QString& key, const QString& name, const QString& value);
    // False, with the stored value left as it was, when the key cannot be had for now.
    bool WriteProtected(const QString& key, const QString& name, const QString& value);
    void DeleteValue(const QString& key, const QString& name);

    // Convenience for the Settings key, where almost every value lives.
    bool Exists(const QString& name) const { return ValueExists(SettingsKey, name); }
    bool Bool(const QString& name) const { return ReadBool(SettingsKey, name); }
    QString Text(const QString& name) const { return ReadText(SettingsKey, name); }

    QString file() const { return file_; }

private:
    QByteArray load() const;
    // Read, change, write back under the store's lock.
    void modify(const std::function<void(QJsonObject&)>& change);
    bool findValue(const QString& key, const QString& name, Type* type, QByteArray* raw) const;
    void writeValue(const QString& key, const QString& name, Type type, const QByteArray& raw);

    DataProtection* protection_;
    QString file_;
};

} // namespace telvoro
