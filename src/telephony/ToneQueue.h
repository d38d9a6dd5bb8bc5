#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QTimer;

namespace telvoro {

class SipPhone;

// The key-tone queue behind the dial pad and the number field. While a call is talking, keys
// wait here in the order pressed and are served one per tick of timerSendDialTone: each goes
// into the number once and to the engine as a tone once; a send that fails is tried again
// 100 ms later without adding the key to the number a second time, until it goes through or
// no call is left to take it. While no call is talking a key goes into the number at once
// (its tone is only heard here), so what the user typed is what gets dialled.
class ToneQueue : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Replaces any selection of the number field and appends the key at its end.
        std::function<void(const QString& key)> appendToNumber;
        // Focuses the number field with the caret at its end.
        std::function<void()> focusNumber;
        // The number field's change rules.
        std::function<void()> numberChanged;
        // True while a call is talking, so the keys are tones to send into it.
        std::function<bool()> callTalking;
    };

    static constexpr int TickMs = 300;
    static constexpr int RetryMs = 100;

    ToneQueue(SipPhone& phone, Hooks hooks, QObject* parent = nullptr);

    // Takes a key ("0"-"9", "*", "#"): queued while a call is talking (the timer starts when
    // it is not running), else put into the number at once.
    void QueueDialKey(const QString& key);
    // Puts every waiting key into the number now; their tones still follow one per tick.
    void Flush();
    // Forgets every waiting key, tones included.
    void Clear();
    // The keys still waiting, oldest first.
    const QStringList& Keys() const { return keys_; }
    QTimer* timerSendDialTone() const { return timer_; }

    // One tick: serves the key at the head of the queue.
    void timerSendDialToneTimer();

private:
    void putIntoNumber(const QString& key);
    void playHere(const QString& key);

    SipPhone& phone_;
    Hooks hooks_;
    QStringList keys_;
    // How many keys at the head of the queue are in the number already and only owe their
    // tone (the head after a failed send, or every key a flush put into the number).
    qsizetype inNumber_ = 0;
    QTimer* timer_;
};

} // namespace telvoro
