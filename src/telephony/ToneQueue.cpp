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
    keys_.append(key);
    if (!timer_->isActive())
        timer_->start(TickMs);
}

void ToneQueue::timerSendDialToneTimer() {
    if (keys_.isEmpty()) {
        timer_->stop();
        return;
    }
    const QString key = keys_.first();
    bool sent = false;
    try {
        if (!headInNumber_) {
            hooks_.appendToNumber(key);
            headInNumber_ = true;
        }
        phone_.SendKeyTone(key);
        sent = true;
    } catch (const std::exception& e) {
        qWarning("The key tone %s was not sent: %s", qPrintable(key), e.what());
    }
    // With no call left the tone has nowhere to go; the key is in the number already.
    if (sent || !hooks_.lineHasCall()) {
        hooks_.focusNumber();
        keys_.removeFirst();
        headInNumber_ = false;
    }
    hooks_.numberChanged();
    if (keys_.isEmpty())
        timer_->stop();
    else
        timer_->start(sent || !headInNumber_ ? TickMs : RetryMs);
}

} // namespace telvoro
