#pragma once

#include "telephony/LineTable.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QTimer;
class QWidget;

namespace telvoro {

class GlassButton;
class SipPhone;

// The call controls of the CALL page that the line table drives.
struct CallWidgets {
    GlassButton* CallBtn = nullptr;
    GlassButton* HangUpBtn = nullptr;
    GlassButton* btnHold = nullptr;
    std::array<GlassButton*, LineTable::Count> lineButtons{}; // btnL1 .. btnL6
    QWidget* pnCalling = nullptr;
    QLabel* lblCName = nullptr;  // pnCalling_lblCName
    QLabel* lblStatus = nullptr; // pnCalling_lblStatus
    QLineEdit* edtNum = nullptr;
};

// What the calls need from the rest of the program. Every hook may be left empty.
struct CallHooks {
    std::function<void(const QString&)> showStatus;
    // Re-evaluates the Call button from the number field.
    std::function<void()> edtNumChange;
    // The contact's name with its number-type suffix, when the phone book knows the number.
    std::function<std::optional<QString>(const QString&)> lookupCallerName;
    // Writes a finished call to the history (it may fill CallDuration).
    std::function<void(TLineInfo&)> recordFinishedCall;
    std::function<void()> armCreditRefresh;
    // Opens a new incoming-call window for the call ringing on the line.
    std::function<void(const QString& caller, int lineId, quint64 callId)> showIncomingCallWindow;
    // The user answered the ringing call: its window closes.
    std::function<void(int lineId, quint64 callId)> incomingCallAnswered;
    // The call is over (status as the engine gave it): its window, if any, closes.
    std::function<void(int lineId, quint64 callId, int status)> callCleared;
    std::function<void()> hideAutofill;
    // Moves the dial keys still waiting in the key-tone queue into the number field.
    std::function<void()> flushDialKeys;
};

// One entry of the connection list.
struct ConnectionEntry {
    QString text;
    int id = 0;
};

// The six-line table, the user's call actions and the engine's call events. Lives as long as
// the main window; connects itself to the engine's signals and to the buttons it is given.
class CallControl : public QObject {
    Q_OBJECT
public:
    CallControl(SipPhone& phone, const CallWidgets& widgets, CallHooks hooks,
                QObject* parent = nullptr);

    // Line table.
    TLineInfo* LineRecord(int lineId) { return lines_.find(lineId); }
    TLineInfo& CurrentLineRecord() { return *lines_.find(currentLine_); }
    const LineTable& Lines() const { return lines_; }
    int CurrentLine() const { return currentLine_; }
    bool AutoAnswer() const { return autoAnswer_; }
    // No call placed, answered, connected or ringing on the current line.
    bool CurrentLineIdle() const { return lines_.find(currentLine_)->Idle(); }
    void setAutoAnswer(bool on) { autoAnswer_ = on; }

    // Connection list (the hidden ConnectionsListBox).
    const QVector<ConnectionEntry>& ConnectionList() const { return connections_; }
    int SelectedConnectionIndex() const { return selectedConnection_; }
    void AddConnection(int id, const QString& text);
    // None when the list is empty; else the selected entry's id, or the last one's.
    std::optional<int> SelectedConnectionId() const;

    // View operations.
    void SwitchLine(int lineId);
    void HighlightLineButton(int lineId);
    void ShowLineBusy(const TLineInfo& line);
    void ShowLineState(TLineInfo& line);
    // Enables or disables the Call or the Hang button with its colours; other buttons are
    // left alone.
    void SetCallButtonState(GlassButton* button, bool enabled);
    void CentreCallLabel(QLabel* label);

    // The call on the line, as a number no other call of the run gets; 0 while the line has
    // none. Windows and answers that belong to one call carry it, so they never act on a
    // later call that takes the same line.
    quint64 CallId(int lineId) const;

    // Answers or rejects the call, if it still rings on the line. The engine acts on its
    // active line, so the line is made current first and the action waits for the engine's
    // confirmation of the switch. Used by auto answer and by the incoming-call window.
    void AnswerIncoming(int lineId, quint64 callId);
    void RejectIncoming(int lineId, quint64 callId);

    QTimer* CallDTimer() const { return callDTimer_; }
    QTimer* timerPnCalling() const { return timerPnCalling_; }
    QTimer* timerHangUp() const { return timerHangUp_; }

public slots:
    // User actions.
    void CallBtnClick();
    void HangUpBtnClick();
    void btnHoldClick();
    void btnL1Click(int tag);
    void CallDTimerTimer();
    void timerHangUpTimer();
    void timerPnCallingTimer();

    // Engine events.
    void PhoneIncomingCall(const QString& addrFrom, int lineId);
    void PhoneEstablishedCall(const QString& msg, int lineId);
    void PhoneClearedCall(const QString& msg, int status, int lineId);
    void PhoneLineSwiched(int lineId);
    void PhoneEstablishedConnection(const QString& addrFrom, const QString& addrTo,
                                    int connectionId, int lineId);
    void PhoneClearedConnection(int connectionId, int lineId);
    void PhoneRemoteAlerting(int connectionId, int responseCode, const QString& reasonMsg);
    void PhoneToneReceived(const QString& tone, int connectionId, int lineId);

private:
    void connectSignals();
    void setUpView();
    void restorePanel(TLineInfo& line);
    void saveShownView(TLineInfo& line) const;
    void showHoldButton(bool onHold);
    QString callerName(const QString& text) const;
    void stopTalkTimeWhenNoCall();
    void selectEngineLine(int lineId);
    void dropEngineLine(int lineId);
    enum class PendingKind { Answer, Reject };
    void actOnRingingCall(int lineId, quint64 callId, PendingKind kind);
    bool stillRinging(int lineId, quint64 callId);

    SipPhone& phone_;
    CallWidgets w_;
    CallHooks hooks_;
    LineTable lines_;
    int currentLine_ = 1;
    // The line the engine last confirmed as its active line.
    int engineLine_ = 1;
    // The line last asked of the engine with SelectLine.
    int requestedLine_ = 1;
    // A ringing call whose answer or rejection waits for the engine to confirm the switch
    // to its line; line 0 for none.
    struct PendingAction {
        int lineId = 0;
        quint64 callId = 0;
        PendingKind kind = PendingKind::Answer;
    } pending_;
    std::array<quint64, LineTable::Count> callIds_{};
    quint64 lastCallId_ = 0;
    // The line the last hang-up was for: the repeat timer ends only its call.
    int hangUpLine_ = 0;
    bool autoAnswer_ = false;
    QVector<ConnectionEntry> connections_;
    int selectedConnection_ = -1;
    QTimer* callDTimer_;
    QTimer* timerPnCalling_;
    QTimer* timerHangUp_;
};

} // namespace telvoro
