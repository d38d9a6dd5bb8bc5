#include "telephony/ToneQueue.h"

#include "shell/NamedTimer.h"
#include "telephony/SipPhone.h"

#include <QLoggingCategory>
#include <exception>

namespace telvoro {

ToneQueue::ToneQueue(SipPhone& phone, Hooks hooks, QObject* parent)
    : QObject(parent), phone_(phone), hooks_(std::move(hooks)),
      timer_(NamedTimer(this, "timerSendDialTone", TickMs, false)) {
    // The hidden working control that keeps the queue.
    setObjectName(QStringLiteral("memoDialTone"));
    // Keys follow each other at a steady pace, not a coarse timer's.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ToneQueue::timerSendDialToneTimer);
}

void ToneQueue::QueueDialKey(const QString& key) {
    if (hooks_.callTalking()) {
        keys_.append(key);
        if (!timer_->isActive())
            timer_->start(TickMs);
        return;
    }
    // Keys from a call that has just ended go first, in the order typed.
    Flush();
    putIntoNumber(key);
    hooks_.focusNumber();
    hooks_.numberChanged();
    playHere(key);
}

void ToneQueue::Flush() {
    if (inNumber_ == keys_.size())
        return;
    for (qsizetype i = inNumber_; i < keys_.size(); ++i)
        putIntoNumber(keys_.at(i));
    inNumber_ = keys_.size();
    hooks_.focusNumber();
    hooks_.numberChanged();
}

void ToneQueue::Clear() {
    keys_.clear();
    inNumber_ = 0;
    timer_->stop();
}

void ToneQueue::putIntoNumber(const QString& key) {
    try {
        hooks_.appendToNumber(key);
    } catch (const std::exception& e) {
        qWarning("The key %s was not put into the number: %s", qPrintable(key), e.what());
    }
}

void ToneQueue::playHere(const QString& key) {
    // With no call to take it the engine only plays the tone here; a failure loses nothing.
    try {
        phone_.SendKeyTone(key);
    } catch (const std::exception& e) {
        qWarning("The key tone %s was not played: %s", qPrintable(key), e.what());
    }
}

void ToneQueue::timerSendDialToneTimer() {
    if (keys_.isEmpty()) {
        timer_->stop();
        return;
    }
    const QString key = keys_.first();
    bool sent = false;
    try {
        if (inNumber_ == 0) {
            hooks_.appendToNumber(key);
            inNumber_ = 1;
        }
        phone_.SendKeyTone(key);
        sent = true;
    } catch (const std::exception& e) {
        qWarning("The key tone %s was not sent: %s", qPrintable(key), e.what());
    }
    // With no call left the tone has nowhere to go; the key is in the number already.
    const bool served = sent || !hooks_.callTalking();
    if (served) {
        hooks_.focusNumber();
        keys_.removeFirst();
        --inNumber_;
    }
    hooks_.numberChanged();
    if (keys_.isEmpty())
        timer_->stop();
    else
        timer_->start(served ? TickMs : RetryMs);
}

} // namespace telvoro
