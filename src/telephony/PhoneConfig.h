#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace telvoro {

// How the provider's SIP server is reached; taken from the provider settings at each
// sign-in, never stored in the engine's file.
struct SipSecurity {
    // SIP over TLS, the server's certificate and host name verified, and SRTP required for
    // every call.
    bool tls = false;
    // A PEM file of the authorities trusted for the server in place of the system's.
    QString trustedCertificates;
};

// The engine's configuration object: plain members, loaded from and stored to the
// engine's own INI file. Device and interface lists are filled by the engine from the
// system; the account password is never stored, the proxy password only protected.
class PhoneConfig {
public:
    PhoneConfig();

    // Codec names the engine knows, in their catalogue order.
    static const QStringList& KnownCodecs();
    static QString DefaultCodecOrder();

    // Protection of the proxy password in the file; without it the password is not stored.
    using Protect = std::function<QByteArray(const QString&)>;
    using Unprotect = std::function<QString(const QByteArray&)>;
    void setProtection(Protect protect, Unprotect unprotect);

    // 1 when a configuration was read, 0 when nothing could be loaded.
    int Load(const QString& path);
    // Throws telvoro::Failure when the file cannot be written.
    void Store(const QString& path) const;
    // `order`: names each followed by "|". Named codecs come first, selected, in that order;
    // the others follow unselected. `reserved` is accepted for compatibility and ignored.
    void SetCodecOrder(const QString& order, int reserved);

    int CodecCount() const { return static_cast<int>(codecs_.size()); }
    QString CodecName(int i) const { return codecs_.value(i).name; }
    int CodecSelected(int i) const { return codecs_.value(i).selected ? 1 : 0; }
    // Selected codec names in order.
    QStringList SelectedCodecs() const;

    int PlaybackDeviceCount() const { return static_cast<int>(PlaybackDevices.size()); }
    QString PlaybackDevice(int i) const { return PlaybackDevices.value(i); }
    int RecordDeviceCount() const { return static_cast<int>(RecordDevices.size()); }
    QString RecordDevice(int i) const { return RecordDevices.value(i); }
    int NetworkInterfaceCount() const { return static_cast<int>(NetworkInterfaces.size()); }
    QString NetworkInterface(int i) const { return NetworkInterfaces.value(i); }

    int ListenPort = 5060;
    QString StunServer;
    QString ProxyDomain;
    QString ProxyUser;
    QString ProxyPass;
    bool AutoAnswerEnabled = false;
    bool EchoCancelationEnabled = true;
    bool NoiseReductionEnabled = false;
    bool AutoGainControlEnabled = false;
    QString ActivePlaybackDevice;
    QString ActiveRecordDevice;
    // An address of this machine; empty means every interface.
    QString ActiveNetworkInterface;
    QString ClientIdText;
    QString ServerHost;
    QString AccountUser;
    QString AccountPassword;
    SipSecurity Security;
    // Registration expiry in seconds.
    int RegistrationValue = 300;
    int FirstRunOption = 0;

    // Filled by the engine from the system.
    QStringList PlaybackDevices;
    QStringList RecordDevices;
    QStringList NetworkInterfaces;

private:
    struct Codec {
        QString name;
        bool selected = true;
    };
    QList<Codec> codecs_;
    Protect protect_;
    Unprotect unprotect_;
    // The stored proxy password as it was read, while it could not be unprotected: written
    // back as it is until a new password is set, so storing does not erase it.
    QString unopenedProxyPass_;
};

} // namespace telvoro
