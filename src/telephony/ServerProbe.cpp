/*
 * Sends SIP OPTIONS datagrams to every target from a UDP socket of its own and reports when the
 * server stops answering. Each interval_ tick runs ask, which binds the socket on first use, sends
 * one request per target and starts waiting_; a reply carrying this run's call id stops waiting_
 * and resets the miss count. On a waiting_ timeout noAnswer asks again at once until misses
 * timeouts in a row, then emits Unanswered; interval_ keeps running.
 */
#include "telephony/ServerProbe.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>

namespace telvoro {

ServerProbe::ServerProbe(QObject* parent) : QObject(parent) {
    waiting_.setSingleShot(true);
    connect(&interval_, &QTimer::timeout, this, &ServerProbe::ask);
    connect(&waiting_, &QTimer::timeout, this, &ServerProbe::noAnswer);
    connect(&socket_, &QUdpSocket::readyRead, this, &ServerProbe::readAnswers);
}

void ServerProbe::Start(const QList<Target>& targets, int intervalMs, int answerMs, int misses) {
    Stop();
    targets_ = targets;
    misses_ = misses;
    waiting_.setInterval(answerMs);
    if (targets_.isEmpty())
        return;
    // A fresh random call id per Start: replies to an earlier run's requests no longer match in
    // readAnswers.
    callId_ = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    interval_.start(intervalMs);
}

void ServerProbe::Stop() {
    interval_.stop();
    waiting_.stop();
    missed_ = 0;
    socket_.close();
}

void ServerProbe::AskNow() {
    if (interval_.isActive() && !waiting_.isActive())
        ask();
}

void ServerProbe::ask() {
    if (socket_.state() != QAbstractSocket::BoundState &&
        !socket_.bind(targets_.first().address.protocol() == QAbstractSocket::IPv6Protocol
                          ? QHostAddress::AnyIPv6
                          : QHostAddress::AnyIPv4,
                      0))
        return; // no socket now; asked again at the next interval
    ++sequence_;
    const QByteArray local = QByteArray::number(socket_.localPort());
    for (const Target& target : std::as_const(targets_)) {
        // IPv6 literals go in brackets in the URI, as in sip:[::1]:5060, so the port's colon stays
        // apart from the address.
        const QByteArray host = target.address.protocol() == QAbstractSocket::IPv6Protocol
                                    ? '[' + target.address.toString().toLatin1() + ']'
                                    : target.address.toString().toLatin1();
        const QByteArray uri = "sip:" + host + ':' + QByteArray::number(target.port);
        const QByteArray request =
            "OPTIONS " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP 0.0.0.0:" + local +
            ";rport;branch=z9hG4bK-" + callId_ + '-' + QByteArray::number(sequence_) +
            "\r\nMax-Forwards: 70\r\nFrom: <sip:probe@invalid>;tag=" + callId_ + "\r\nTo: <" + uri +
            ">\r\nCall-ID: " + callId_ + "\r\nCSeq: " + QByteArray::number(sequence_) +
            " OPTIONS\r\nContent-Length: 0\r\n\r\n";
        socket_.writeDatagram(request, target.address, target.port);
    }
    // A repeat ask from noAnswer finds the single-shot waiting_ stopped and restarts it; an
    // interval ask while still waiting keeps the earlier deadline.
    if (!waiting_.isActive())
        waiting_.start();
}

void ServerProbe::readAnswers() {
    bool answered = false;
    while (socket_.hasPendingDatagrams()) {
        const QByteArray reply = socket_.receiveDatagram().data();
        // Only an answer to one of our own asks counts.
        answered = answered || (reply.startsWith("SIP/2.0 ") && reply.contains(callId_));
    }
    if (answered) {
        waiting_.stop();
        missed_ = 0;
    }
}

void ServerProbe::noAnswer() {
    // With misses 2: the first timeout sets missed_ to 1 and asks again; the second reaches 2 and
    // emits.
    if (++missed_ < misses_) {
        ask(); // once more at once: a single lost datagram is no gone server
        return;
    }
    missed_ = 0;
    emit Unanswered();
}

} // namespace telvoro
