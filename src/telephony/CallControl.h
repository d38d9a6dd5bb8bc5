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
    // Opens a new incoming-call window for the caller ringing on the line.
    std::function<void(const QString& caller, int lineId)> showIncomingCallWindow;
    std::function<void()> closeIncomingCallWindow;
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

    // Answers the call ringing on the line. The engine acts on its active line, so when it
    // has not yet confirmed the switch to this line the answer waits for that confirmation.
    // Used by auto answer and by the incoming-call window.
    void AnswerIncoming(int lineId);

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

    SipPhone& phone_;
    CallWidgets w_;
    CallHooks hooks_;
    LineTable lines_;
    int currentLine_ = 1;
    // The line the engine last confirmed as its active line.
    int engineLine_ = 1;
    // The line last asked of the engine with SelectLine.
    int requestedLine_ = 1;
    // A ringing line whose answer waits for the engine to confirm the switch to it; 0 none.
    int pendingAnswerLine_ = 0;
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
