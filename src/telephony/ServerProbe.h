#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

namespace telvoro {

// Asks the SIP server now and then whether it is there (an OPTIONS request from a socket of
// its own; any answer counts). A registration only learns that the server went away, or came
// back without it, at its next refresh minutes later; this tells within seconds.
class ServerProbe final : public QObject {
    Q_OBJECT
public:
    struct Target {
        QHostAddress address;
        quint16 port = 5060;
    };

    explicit ServerProbe(QObject* parent = nullptr);

    // Starts asking every intervalMs; Unanswered after `misses` asks in a row got nothing
    // within answerMs. Stop() ends it.
    void Start(const QList<Target>& targets, int intervalMs, int answerMs = 2000, int misses = 2);
    void Stop();
    // Asks at once, not waiting for the interval (when running and not already waiting).
    void AskNow();
    bool IsRunning() const { return interval_.isActive() || waiting_.isActive(); }

signals:
    void Unanswered();

private:
    void ask();
    void readAnswers();
    void noAnswer();

    QList<Target> targets_;
    QUdpSocket socket_;
    QTimer interval_;
    QTimer waiting_;
    QByteArray callId_;
    int misses_ = 2;
    int missed_ = 0;
    quint32 sequence_ = 0;
};

} // namespace telvoro
