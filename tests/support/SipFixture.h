#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

class QProcess;
class QTcpSocket;

namespace telvoro::test {

class TestCertificates;

// The outside world of a SIP test, all on 127.0.0.1 and free ports, each program in a
// private directory: Kamailio as registrar (digest auth, users 1001-1010 with password
// "pw" + user), baresip parties that answer by themselves and send a WAV tone, and a
// private sound server as the engine's sound card (null speaker, sine microphone):
// PulseAudio where it is installed, else PipeWire with its pulse server.
// Every process is stopped by its PID in the destructor or in stopAll(), and dies with
// the test process if that crashes.
class SipFixture {
public:
    SipFixture();
    ~SipFixture();
    SipFixture(const SipFixture&) = delete;
    SipFixture& operator=(const SipFixture&) = delete;

    static QString PasswordOf(const QString& user) { return QStringLiteral("pw") + user; }

    // What the server offers on its TLS port besides UDP and TCP on serverPort(): nothing,
    // a certificate for "localhost" from the test authority (trustedAuthority()), or one from
    // an authority nobody trusts.
    enum class Tls { Off, TrustedCertificate, OtherAuthority };

    // Starts Kamailio and waits until it answers. False (with a message in lastError())
    // when it does not come up. keepPort: on the port of the previous run (a restart, its
    // registrations gone).
    bool startServer(Tls tls = Tls::Off, bool keepPort = false);
    void stopServer();
    quint16 serverPort() const { return serverPort_; }
    // "127.0.0.1:<port>", the engine's ServerHost.
    QString serverHost() const;
    quint16 tlsPort() const { return tlsPort_; }
    // "localhost:<TLS port>": the name the server's certificate carries.
    QString tlsServerHost() const;
    // The test authority's certificate (PEM), made by the first start with TLS.
    QString trustedAuthority() const;

    // Starts the private sound server; audioServer() (a pulse server address) is what the
    // engine's audioServer option takes.
    bool startAudio();
    QString audioServer() const;

    struct PartyOptions {
        QStringList users = {QStringLiteral("1002")};
        bool autoAnswer = true;
        QString displayName;
        int toneHz = 1000;
        // Writes the audio each call brings to the party into receivedAudioDir().
        bool recordReceived = false;
        // Contacts (SIP URIs) the party watches the presence of and sends chat messages to
        // (the "message" command goes to the current one).
        QStringList contacts;
        // Calls only with SRTP (SDES keys), on both directions.
        bool srtp = false;
        // An ALSA device ("pulse" reaches the sound server of startAudio()) the party plays
        // its ringback, alerts and calls' sound on, as baresip on a desktop does; empty: it
        // opens no sound device and drops what it receives.
        QString soundDevice;
    };
    // Starts a baresip with one account per user, registered at the server; returns its
    // index, or -1 (see lastError()).
    int startParty(const PartyOptions& options);
    int startParty(const QString& user) {
        PartyOptions o;
        o.users = {user};
        return startParty(o);
    }
    void stopParty(int party);
    // Where a party started with recordReceived puts one WAV file per call
    // ("dump-<time>-dec.wav"), finished when the call closes.
    QString receivedAudioDir(int party) const;
    // The first and last UDP port the party sends and receives a call's sound on.
    std::pair<quint16, quint16> rtpPorts(int party) const;

    // Sends a ctrl_tcp command ("dial", "hangup", "sndcode", "accept", ...); true when
    // baresip answered it as done.
    bool command(int party, const QString& name, const QString& params = {});
    // Waits for an event of that type (e.g. "CALL_ESTABLISHED"); events seen earlier and not
    // yet taken count too. Returns the event, empty on time-out.
    QJsonObject waitEvent(int party, const QString& type, int timeoutMs = 5000);
    // Every event of that type received so far, oldest first (taken from the queue).
    QList<QJsonObject> takeEvents(int party, const QString& type);

    // Stops every process: parties first, then the server and the sound server.
    void stopAll();

    QString dir() const { return dir_.path(); }
    QString lastError() const { return lastError_; }

    // A free UDP and TCP port on 127.0.0.1 (with the next port free too when asked).
    static quint16 FreePort(bool nextToo = false);

private:
    struct Party;
    bool readyOrFail(QProcess* process, const QString& what);
    void pump(Party& party);
    static void stopProcess(QProcess* process);
    QProcess* launch(const QString& program, const QStringList& args, const QString& logFile,
                     const QStringList& env = {});

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> kamailio_;
    std::vector<std::unique_ptr<QProcess>> audio_; // sound server processes, in start order
    quint16 serverPort_ = 0;
    quint16 tlsPort_ = 0;
    std::unique_ptr<TestCertificates> certificates_;
    QList<std::shared_ptr<Party>> parties_;
    QString lastError_;
};

} // namespace telvoro::test
