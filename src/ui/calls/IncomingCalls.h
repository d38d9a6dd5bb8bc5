#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace telvoro {

class DesktopNotifier;
class TfrmIncomingCall;

// What the main window shows of a call that rings and is not answered by itself: its own
// incoming-call window, a desktop notice while it rings, and a missed-call notice when it
// stops ringing with nobody having answered it. Everything belongs to one call, named by the
// call control's call id: a window answers, rejects and closes for its own call only.
class IncomingCalls : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Answers the call if it still rings on the line (as the Call button would).
        std::function<void(int lineId, quint64 callId)> answer;
        // Rejects the call if it still rings on the line (as the Hang button would).
        std::function<void(int lineId, quint64 callId)> hang;
        // Brings the main window up when it is hidden or minimised.
        std::function<void()> bringUpMainWindow;
    };

    // The status of a call cleared because the user rejected it here; and because it was
    // answered on another device. Neither is a missed call.
    static constexpr int DeclinedHere = 603;
    static constexpr int AnsweredElsewhere = 200;

    // `notifier` may be null: no desktop notices.
    IncomingCalls(QWidget* mainWindow, Hooks hooks, DesktopNotifier* notifier,
                  QObject* parent = nullptr);
    ~IncomingCalls() override;

    // A new window for the call ringing on the line, shown at once.
    void Open(const QString& caller, int lineId, quint64 callId);
    // The user answered the call: its window closes, it is no missed call.
    void Answered(quint64 callId);
    // The call is over: its window closes; unanswered (Answer in its window counts as an
    // answer), it is a missed call unless the user rejected it or it was answered elsewhere.
    void Cleared(quint64 callId, int status);
    // The program ends, signs out or restarts: every window and ringing notice goes.
    void CloseAll();

    // The window of the call, if it still has one; the most recent window.
    TfrmIncomingCall* WindowOf(quint64 callId) const;
    TfrmIncomingCall* Newest() const;

private:
    struct Ringing {
        QString caller;
        QDateTime since;
        QPointer<TfrmIncomingCall> window;
        bool answered = false;
    };
    void closeWindow(const Ringing& call);

    QWidget* mainWindow_;
    Hooks hooks_;
    DesktopNotifier* notifier_;
    QPointer<TfrmIncomingCall> newest_;
    // The calls with a window or notice, by call id, until they are over.
    QHash<quint64, Ringing> calls_;
};

} // namespace telvoro
