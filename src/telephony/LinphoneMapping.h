#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace telvoro::sip {

// Pure translations between the engine interface's values and liblinphone's, kept apart
// from the core so they can be tested without one.

// A playback or record gain of 0-100 as decibels; 50 leaves the signal unchanged.
float VolumeToGainDb(int level);

// A meter reading in dBm0 as the 0-32767 level of OnVolumeUpdated (0 for silence or NaN).
int MeterLevel(float dbm0);

// The registration texts of OnRegistered: exactly RegistrationSuccessText on success,
// something else on every failure.
QString RegistrationFailedText(int sipCode, const QString& phrase);
QString RegistrationTimedOutText(const QString& server, int seconds);
// When no TLS connection to the server came about.
QString SecureConnectionFailedText(const QString& server);
// True when a registration that had succeeded failed in a way that may pass by itself: no
// answer (0, 408), or the server or a proxy in trouble (5xx, 6xx but 603 and 604). The
// account is then registered again; a refusal (403, 404, ...) stays a failed registration.
bool RegistrationMayRecover(int sipCode);
// What OnUnRegistered says while such a registration is being tried again.
QString RegistrationLostText(const QString& reason);

// A SIP address as typed ("sip:..." or "sips:..." as given, "user@host" with "sip:" put in
// front); empty for a bare number, which the engine dials as sip:<number>@<server>.
std::optional<QString> FullSipAddress(const QString& number);

// One codec of the configuration's catalogue as liblinphone payload types: the MIME type
// and, when only one rate is meant, the clock rate (0: every rate of that MIME type).
struct PayloadMatch {
    QString mimeType;
    int clockRate = 0;
};
// Empty when the name is no audio payload (video codecs, the DTMF entry, unknown names).
std::optional<PayloadMatch> PayloadForCodec(const QString& codecName);
// The catalogue entry that stands for RFC 4733 telephone events.
bool IsDtmfCodec(const QString& codecName);

// An address usable as bind address: an IPv4 or IPv6 literal of this machine; anything
// else (empty, the "Use selected speaker" item) means every interface.
QString BindAddressFor(const QString& networkInterface);

// True when the SIP server's host ("host", "host:port", "[v6]:port") is this machine.
bool IsLoopbackHost(const QString& serverHost);

// The addresses the user may choose as network interface: a loopback address reaches only
// this machine, so it is offered only when the server is on this machine too.
QStringList OfferedInterfaces(const QStringList& machineAddresses, const QString& serverHost);

// The bind address for the chosen network interface: its address while it is one of the
// offered ones, else every interface (empty). `unusable` tells when a chosen address could
// not be taken (gone after a network change, or loopback for a distant server).
QString UsableBindAddress(const QString& networkInterface, const QStringList& machineAddresses,
                          const QString& serverHost, bool* unusable);

// A host and port as SIP names them; port 0 when none is given.
struct HostPort {
    QString host;
    int port = 0;
};
// Where a request came from, read from its topmost Via as the engine's SIP stack leaves it:
// the stack writes the packet's real source address as "received" when the Via names
// another host, and the real source port as "rport" when the sender asked for it. Empty
// when the header cannot be read.
std::optional<HostPort> ViaSource(const QString& via);
// The host and port of a server as configured ("host", "host:port", "[v6]:port", also with
// "sip:", a user part or parameters); empty when no host is given.
std::optional<HostPort> ServerHostPort(const QString& server);

// Text of OnEstablishedCall: "Call established", and what is encrypted when something is.
QString EstablishedCallText(bool srtpMedia, bool tlsSignalling);

// Texts of OnClearedCall.
// How a call ended. Elsewhere: another device of the same account answered or declined it
// while it rang here.
enum class EndCause {
    LocalHangUp,
    LocalDecline,
    RemoteHangUp,
    RemoteCancel,
    AnsweredElsewhere,
    DeclinedElsewhere,
    Failure
};
QString ClearedCallText(EndCause cause, int sipCode, const QString& phrase);

// Replaces each secret and every digest response in a log line by "***".
QString ScrubSecrets(QString line, const QStringList& secrets);

} // namespace telvoro::sip
