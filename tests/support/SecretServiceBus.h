#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace telvoro::test {

// A private session bus with a headless Secret Service on it (gnome-keyring-daemon, its
// login collection created and unlocked), both stopped by their PIDs with this object.
// Nothing on the bus starts on demand: while the keyring is stopped the bus has no Secret
// Service at all. The keyring keeps its collections under $XDG_DATA_HOME, so use it inside
// IsolatedUserDirs.
class SecretServiceBus {
public:
    explicit SecretServiceBus(const QString& workDir);
    ~SecretServiceBus();
    SecretServiceBus(const SecretServiceBus&) = delete;
    SecretServiceBus& operator=(const SecretServiceBus&) = delete;

    // Starts the bus alone; false with a message in lastError() when it did not come up.
    bool start();
    QString address() const { return address_; }

    // Starts the keyring with empty collections.
    bool startKeyring();
    void stopKeyring();
    // A stopped process keeps its name on the bus and answers nothing.
    void pauseKeyring(bool paused);
    bool lockKeyring();

    // How many items of the keyring have these attributes ("name", "value", ...), locked ones
    // included; -1 when it did not answer.
    int count(const QStringList& attributes) const;
    bool store(const QStringList& attributes, const QByteArray& secret);
    // The secret of an unlocked item, empty when there is none.
    QByteArray lookup(const QStringList& attributes) const;

    QString lastError() const { return lastError_; }

private:
    bool run(const QString& program, const QStringList& args, const QByteArray& input = {},
             QByteArray* output = nullptr) const;
    bool secretServiceOnBus() const;

    QString workDir_;
    QProcess bus_;
    QProcess keyring_;
    QString address_;
    mutable QString lastError_;
};

} // namespace telvoro::test
