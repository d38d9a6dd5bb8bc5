/*
 * Drives a fixed table of lines between the SIP engine and the call buttons, with one shared panel
 * that shows only the current line. User actions call into phone_, and the engine's signals update
 * the line records and repaint the view. Three line numbers are kept apart: currentLine_ is what
 * the view shows, requestedLine_ is what was last asked of the engine, and engineLine_ is what the
 * engine last confirmed. Answering or rejecting a call on a line the engine has not confirmed is
 * stored in pending_ and replayed from PhoneLineSwiched. Each call on a line gets a run-unique id
 * in callIds_, and windows and answers quote it so they never touch a later call on the same line.
 */
#include "telephony/CallControl.h"

#include "data/CallHistory.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/GlassButton.h"
#include "shell/NamedTimer.h"
#include "telephony/CallerText.h"
#include "telephony/SipPhone.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <utility>

namespace telvoro {
namespace {

// Compared by value in restorePanel, so only this exact text set by CallBtnClick is cleared when a
// line's view comes back.
const QString CallAnswered = QStringLiteral("Call answered");

void notePendingCallTime(PendingCall& call) {
    // One clock reading for time and date: a call at midnight keeps its day.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    // Time and date texts both follow the system locale; CallDay keeps the QDate itself beside
    // them.
    call.CallTime = locale.toString(now.time(), HistoryText::TimeFormatWithSeconds(locale));
    call.CallDate = locale.toString(now.date(), QLocale::ShortFormat);
    call.CallDay = now.date();
}

} // namespace

CallControl::CallControl(SipPhone& phone, const CallWidgets& widgets, CallHooks hooks,
                         QObject* parent)
    : QObject(parent), phone_(phone), w_(widgets), hooks_(std::move(hooks)),
      callDTimer_(NamedTimer(this, "CallDTimer", 1000, false)),
      timerPnCalling_(NamedTimer(this, "timerPnCalling", 1000)),
      timerHangUp_(NamedTimer(this, "timerHangUp", 1000)) {
    setUpView();
    connectSignals();
}

void CallControl::setUpView() {
    // Caller names come from outside: never let them render as rich text.
    w_.lblCName->setTextFormat(Qt::PlainText);
    w_.lblStatus->setTextFormat(Qt::PlainText);
    for (int i = 0; i < LineTable::Count; ++i) {
        GlassButton* b = w_.lineButtons[static_cast<size_t>(i)];
        b->setCheckable(true);
        // Tags run 1..Count and btnL1Click passes the tag on as the line id; for example the third
        // button (i = 2) carries tag 3.
        b->setTag(i + 1);
        b->setToolTip(QStringLiteral("Line %1").arg(i + 1));
    }
    HighlightLineButton(1);
    SetCallButtonState(w_.CallBtn, false);
    SetCallButtonState(w_.HangUpBtn, false);
    w_.btnHold->setEnabled(false);
    showHoldButton(false);
}

void CallControl::connectSignals() {
    connect(&phone_, &SipPhone::OnIncomingCall, this, &CallControl::PhoneIncomingCall);
    connect(&phone_, &SipPhone::OnEstablishedCall, this, &CallControl::PhoneEstablishedCall);
    connect(&phone_, &SipPhone::OnClearedCall, this, &CallControl::PhoneClearedCall);
    connect(&phone_, &SipPhone::OnLineSwiched, this, &CallControl::PhoneLineSwiched);
    connect(&phone_, &SipPhone::OnEstablishedConnection, this,
            &CallControl::PhoneEstablishedConnection);
    connect(&phone_, &SipPhone::OnClearedConnection, this, &CallControl::PhoneClearedConnection);
    connect(&phone_, &SipPhone::OnRemoteAlerting, this, &CallControl::PhoneRemoteAlerting);
    connect(&phone_, &SipPhone::OnToneReceived, this, &CallControl::PhoneToneReceived);

    connect(w_.CallBtn, &QPushButton::clicked, this, &CallControl::CallBtnClick);
    connect(w_.HangUpBtn, &QPushButton::clicked, this, &CallControl::HangUpBtnClick);
    connect(w_.btnHold, &QPushButton::clicked, this, &CallControl::btnHoldClick);
    for (GlassButton* b : w_.lineButtons)
        connect(b, &QPushButton::clicked, this, [this, b] { btnL1Click(b->tag()); });

    connect(callDTimer_, &QTimer::timeout, this, &CallControl::CallDTimerTimer);
    connect(timerPnCalling_, &QTimer::timeout, this, &CallControl::timerPnCallingTimer);
    connect(timerHangUp_, &QTimer::timeout, this, &CallControl::timerHangUpTimer);
}

// ---- Connection list ----

void CallControl::AddConnection(int id, const QString& text) {
    connections_.append({text, id});
    // Each new entry becomes the selected one.
    selectedConnection_ = static_cast<int>(connections_.size()) - 1;
}

std::optional<int> CallControl::SelectedConnectionId() const {
    if (connections_.isEmpty())
        return std::nullopt;
    // An index outside the list falls back to the last entry; for example with three entries and
    // index 5, the third entry's id is returned.
    if (selectedConnection_ >= 0 && selectedConnection_ < connections_.size())
        return connections_[selectedConnection_].id;
    return connections_.last().id;
}

// ---- View operations ----

void CallControl::SwitchLine(int lineId) {
    if (!LineTable::IsLine(lineId))
        return;
    // The view and currentLine_ change at once, even if the engine refuses; engineLine_ changes
    // only when PhoneLineSwiched confirms the switch.
    HighlightLineButton(lineId);
    currentLine_ = lineId;
    try {
        selectEngineLine(lineId);
    } catch (const Failure& f) {
        ShowFailure(f.text());
    }
}

void CallControl::selectEngineLine(int lineId) {
    // Set before the engine is asked, so it holds the line even when SelectLine throws;
    // actOnRingingCall relies on it to avoid asking twice.
    requestedLine_ = lineId;
    phone_.SelectLine(lineId);
}

void CallControl::HighlightLineButton(int lineId) {
    if (!LineTable::IsLine(lineId))
        return;
    // Every button is reset first, so exactly one stays checked and bold.
    for (GlassButton* b : w_.lineButtons) {
        QFont f = b->font();
        f.setBold(false);
        b->setFont(f);
        b->setChecked(false);
        b->setColors(ButtonColors::Idle, ButtonColors::Glow);
    }
    GlassButton* b = w_.lineButtons[static_cast<size_t>(lineId - 1)];
    b->setChecked(true);
    b->setGlowColor(ButtonColors::SelectedLineGlow);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
}

void CallControl::ShowLineBusy(const TLineInfo& line) {
    if (!LineTable::IsLine(line.LineId))
        return;
    // Only a connected line turns busy; a line that is ringing or still dialling keeps the idle
    // colour.
    w_.lineButtons[static_cast<size_t>(line.LineId - 1)]->setBackColor(
        line.Connected ? ButtonColors::Busy : ButtonColors::Idle);
}

void CallControl::restorePanel(TLineInfo& line) {
    w_.pnCalling->setVisible(line.PanelShown);
    // The saved status is cleared in the record itself, so the next restore shows it empty too.
    w_.lblCName->setText(line.ShownName);
    // "Call answered" is news only once.
    if (line.ShownStatus == CallAnswered)
        line.ShownStatus.clear();
    w_.lblStatus->setText(line.ShownStatus);
    CentreCallLabel(w_.lblCName);
    CentreCallLabel(w_.lblStatus);
}

// The checks are not exclusive and run in order: a line that is both Ringing and Active ends with
// Call disabled and Hang enabled, because the Active block comes last.
void CallControl::ShowLineState(TLineInfo& line) {
    ShowLineBusy(line);
    if (line.Connected || line.Ringing) {
        SetCallButtonState(w_.CallBtn, true);
        SetCallButtonState(w_.HangUpBtn, true);
        restorePanel(line);
    }
    if (line.Active) {
        SetCallButtonState(w_.CallBtn, false);
        SetCallButtonState(w_.HangUpBtn, true);
        restorePanel(line);
    }
    if (line.Idle()) {
        SetCallButtonState(w_.CallBtn, false);
        SetCallButtonState(w_.HangUpBtn, false);
        // On an idle line the number field decides the Call button, rather than leaving it
        // disabled.
        if (hooks_.edtNumChange)
            hooks_.edtNumChange();
    }
    // Hold is offered only on a connected line.
    w_.btnHold->setEnabled(line.Connected);
    showHoldButton(line.OnHold);
}

void CallControl::showHoldButton(bool onHold) {
    w_.btnHold->setToolTip(onHold ? QStringLiteral("Retrieve") : QStringLiteral("Hold"));
    w_.btnHold->setBackColor(onHold ? ButtonColors::Busy : ButtonColors::Idle);
}

void CallControl::SetCallButtonState(GlassButton* button, bool enabled) {
    QColor on;
    if (button == w_.CallBtn)
        on = ButtonColors::Call;
    else if (button == w_.HangUpBtn)
        on = ButtonColors::Hang;
    else
        return;
    button->setEnabled(enabled);
    // Background and glow both take the button's own colour while it is enabled, and both take the
    // idle colour while it is disabled.
    button->setColors(enabled ? on : ButtonColors::Idle, enabled ? on : ButtonColors::Idle);
}

void CallControl::CentreCallLabel(QLabel* label) {
    // adjustSize comes first so the width fits the new text; for example a panel 300 wide and a
    // label 120 wide give x = 150 - 60 = 90, with y kept.
    label->adjustSize();
    label->move(w_.pnCalling->width() / 2 - label->width() / 2, label->y());
}

void CallControl::saveShownView(TLineInfo& line) const {
    // isHidden reports only an explicit hide, so the panel still counts as shown while a parent
    // widget is hidden.
    line.PanelShown = !w_.pnCalling->isHidden();
    line.ShownName = w_.lblCName->text();
    line.ShownStatus = w_.lblStatus->text();
}

QString CallControl::callerName(const QString& text) const {
    // Without the hook, or when it finds no name, the text itself is shown.
    if (hooks_.lookupCallerName)
        if (std::optional<QString> name = hooks_.lookupCallerName(text))
            return *name;
    return text;
}

// ---- User actions ----

void CallControl::CallBtnClick() {
    TLineInfo& line = CurrentLineRecord();
    // Failures are swallowed: the user sees the call not starting, and the engine's own
    // events tell the rest.
    try {
        if (line.Ringing) {
            // The line's state and status are saved so a refused answer can put both back.
            const bool wasActive = line.Active;
            const QString statusBefore = w_.lblStatus->text();
            line.Active = true;
            // Shown before the engine is asked: it may report the call established while
            // it answers, and that report keeps the status it finds.
            w_.lblStatus->setText(CallAnswered);
            CentreCallLabel(w_.lblStatus);
            try {
                phone_.AcceptIncoming();
            } catch (const Failure&) {
                line.Active = wasActive;
                w_.lblStatus->setText(statusBefore);
                CentreCallLabel(w_.lblStatus);
                return;
            }
            // Set only after the engine accepts, so a refused answer leaves the Missed kind that
            // PhoneIncomingCall recorded.
            line.PendingCall.CallKind = PendingCall::Incoming;
            if (hooks_.incomingCallAnswered)
                hooks_.incomingCallAnswered(line.LineId, CallId(line.LineId));
            return;
        }

        // Every key typed belongs to the number, also those still waiting for their tone.
        if (hooks_.flushDialKeys)
            hooks_.flushDialKeys();
        const QString number = w_.edtNum->text();
        const bool wasActive = line.Active;
        // The pending call, the active flag and the call id are all saved before the dial, because
        // a refused dial restores all three.
        const PendingCall before = line.PendingCall;
        line.Active = true;
        line.PendingCall.RemoteNumber = number;
        notePendingCallTime(line.PendingCall);
        line.PendingCall.CallKind = PendingCall::Outgoing;
        quint64& callId = callIds_[static_cast<size_t>(line.LineId - 1)];
        const quint64 idBefore = callId;
        // Ids count up from 1, so 0 keeps meaning "no call" in CallId and stillRinging.
        callId = ++lastCallId_;
        try {
            phone_.DialNumber(number);
        } catch (const Failure&) {
            // No call was placed: a line left marked active could never be used again.
            line.Active = wasActive;
            line.PendingCall = before;
            callId = idBefore;
            return;
        }
        if (hooks_.hideAutofill)
            hooks_.hideAutofill();
        w_.lblCName->setText(callerName(number));
        CentreCallLabel(w_.lblCName);
        w_.lblStatus->setText(QStringLiteral("Calling..."));
        CentreCallLabel(w_.lblStatus);
        // The panel appears only after the blink interval.
        w_.pnCalling->hide();
        ArmTimer(timerPnCalling_);
        // Saved after the panel is hidden, so the record holds PanelShown false together with the
        // new name and status.
        saveShownView(line);
        ShowLineState(line);
    } catch (const Failure&) {
    }
}

void CallControl::HangUpBtnClick() {
    TLineInfo& line = CurrentLineRecord();
    // Neither connected nor placed or answered: the only thing to end is a ringing call, which is
    // declined.
    if (!line.Connected && !line.Active) {
        try {
            phone_.DeclineIncoming();
        } catch (const Failure& f) {
            ShowFailure(f.text());
        }
        return;
    }

    // Only this line's own call ends: the connection list holds every line's connections,
    // and its last entry may well be a call held on another line.
    hangUpLine_ = line.LineId;
    std::optional<QString> failure;
    try {
        // A known connection is dropped by its id; otherwise the engine line is dropped, and only
        // if it is this line.
        if (line.ConnectionId != 0)
            phone_.DropConnection(line.ConnectionId);
        else
            dropEngineLine(line.LineId);
    } catch (const Failure& f) {
        failure = f.text();
    }
    // The Hang button turns disabled when the engine reports the call cleared; until then,
    // keep asking.
    if (w_.HangUpBtn->isEnabled()) {
        try {
            dropEngineLine(line.LineId);
        } catch (const Failure& f) {
            // The first failure is the one reported.
            if (!failure)
                failure = f.text();
        }
        // The repeat timer is armed only while the button is still enabled after the second
        // request.
        if (w_.HangUpBtn->isEnabled())
            ArmTimer(timerHangUp_);
    }
    if (failure)
        ShowFailure(*failure);
}

void CallControl::dropEngineLine(int lineId) {
    // The engine drops the call of its active line: never while that is another line.
    if (engineLine_ == lineId)
        phone_.DropActiveLine();
}

void CallControl::timerHangUpTimer() {
    // Stopped first, so each arming gives at most one retry.
    timerHangUp_->stop();
    const TLineInfo* line = LineRecord(hangUpLine_);
    // After a switch the Hang button speaks for another line, whose call stays.
    if (!line || hangUpLine_ != currentLine_ || !w_.HangUpBtn->isEnabled() ||
        !(line->Connected || line->Active))
        return;
    try {
        dropEngineLine(hangUpLine_);
    } catch (const Failure& f) {
        ShowFailure(f.text());
    }
}

void CallControl::btnHoldClick() {
    TLineInfo& line = CurrentLineRecord();
    try {
        // The local flag flips only after the engine accepts; showHoldButton gets the new value
        // before the flag is stored.
        phone_.ToggleHold();
    } catch (const Failure& f) {
        ShowFailure(f.text());
        return;
    }
    showHoldButton(!line.OnHold);
    line.OnHold = !line.OnHold;
}

void CallControl::btnL1Click(int tag) {
    SwitchLine(tag);
}

void CallControl::CallDTimerTimer() {
    // Every Active line counts, not only the current one. For example 0:59:59 becomes seconds 60 →
    // 0, minutes 60 → 0, hours 1.
    for (TLineInfo& line : lines_) {
        if (!line.Active)
            continue;
        if (++line.Seconds == 60) {
            line.Seconds = 0;
            ++line.Minutes;
        }
        if (line.Minutes == 60) {
            line.Minutes = 0;
            ++line.Hours;
        }
    }
    // The status label is rewritten on each tick from the current line's record.
    w_.lblStatus->setText(TalkTimeText(CurrentLineRecord()));
    CentreCallLabel(w_.lblStatus);
}

void CallControl::timerPnCallingTimer() {
    // Each tick flips the panel and sets the next interval: 1000 ms after hiding and 3000 ms after
    // showing.
    timerPnCalling_->stop();
    if (!w_.pnCalling->isHidden()) {
        w_.pnCalling->hide();
        timerPnCalling_->setInterval(1000);
    } else {
        w_.pnCalling->show();
        timerPnCalling_->setInterval(3000);
    }
}

quint64 CallControl::CallId(int lineId) const {
    // Line ids outside the table give 0.
    return LineTable::IsLine(lineId) ? callIds_[static_cast<size_t>(lineId - 1)] : 0;
}

bool CallControl::stillRinging(int lineId, quint64 callId) {
    const TLineInfo* line = LineRecord(lineId);
    // An id of 0 never matches, because 0 stands for no call.
    return line && line->Ringing && callId != 0 && CallId(lineId) == callId;
}

void CallControl::AnswerIncoming(int lineId, quint64 callId) {
    actOnRingingCall(lineId, callId, PendingKind::Answer);
}

void CallControl::RejectIncoming(int lineId, quint64 callId) {
    actOnRingingCall(lineId, callId, PendingKind::Reject);
}

void CallControl::actOnRingingCall(int lineId, quint64 callId, PendingKind kind) {
    // The call the user saw may be gone, and another call may have taken its line since.
    if (!stillRinging(lineId, callId))
        return;
    // The action runs at once only when both the view and the engine are on the line, because the
    // click handlers act on the current line and the engine acts on its own active line.
    if (currentLine_ == lineId && engineLine_ == lineId) {
        // Cleared before the click handler runs, so no replay of this action follows.
        pending_ = {};
        if (kind == PendingKind::Answer)
            CallBtnClick();
        else
            HangUpBtnClick();
        return;
    }
    pending_ = {lineId, callId, kind};
    // The user moved to another line since the call arrived: go back to the ringing one.
    if (requestedLine_ != lineId)
        SwitchLine(lineId);
}

// ---- Engine events ----

void CallControl::PhoneIncomingCall(const QString& addrFrom, int lineId) {
    TLineInfo* line = LineRecord(lineId);
    if (!line)
        return;
    line->Ringing = true;
    // Every incoming call gets a fresh id, even on a line that already had one, so an older
    // window's id stops matching.
    const quint64 callId = callIds_[static_cast<size_t>(lineId - 1)] = ++lastCallId_;
    try {
        // A failed switch is left alone: answering waits until PhoneLineSwiched confirms the line.
        selectEngineLine(lineId);
    } catch (const Failure&) {
        // The call is still shown; answering waits for a confirmed switch.
    }

    const QString caller = CallerText(addrFrom);
    // Stays Missed unless CallBtnClick answers the call.
    line->PendingCall.CallKind = PendingCall::Missed;
    notePendingCallTime(line->PendingCall);

    w_.pnCalling->show();
    const QString name = callerName(caller);
    const QString shown = ShownCallerOrUnknown(name);
    // The raw caller text is stored when the name was shown; if ShownCallerOrUnknown replaced it,
    // the replacement is stored.
    line->PendingCall.RemoteNumber = shown == name ? caller : shown;
    w_.lblCName->setText(shown);
    CentreCallLabel(w_.lblCName);

    // On a line that already has a call placed or answered, the buttons and status are left as
    // they are.
    if (!line->Active) {
        SetCallButtonState(w_.CallBtn, true);
        SetCallButtonState(w_.HangUpBtn, true);
        w_.btnHold->setEnabled(true);
        w_.lblStatus->setText(QStringLiteral("Incoming..."));
        CentreCallLabel(w_.lblStatus);
        saveShownView(*line);
    }

    // Auto answer goes through the same id check and line switch as the window, and no window is
    // opened.
    if (autoAnswer_) {
        AnswerIncoming(lineId, callId);
        return;
    }
    if (hooks_.showIncomingCallWindow)
        hooks_.showIncomingCallWindow(name, lineId, callId);
}

void CallControl::PhoneEstablishedCall(const QString& msg, int lineId) {
    TLineInfo* line = LineRecord(lineId);
    if (!line)
        return;
    // The engine's text says whether the call is encrypted.
    if (hooks_.showStatus)
        hooks_.showStatus(msg);
    line->Connected = true;
    // Talk time starts from zero when the call is established.
    line->Seconds = line->Minutes = line->Hours = 0;
    if (lineId == currentLine_) {
        // The panel shows the current line only; another line keeps its own saved view.
        saveShownView(*line);
        ShowLineState(*line);
        CentreCallLabel(w_.lblStatus);
    } else {
        ShowLineBusy(*line);
    }
    // Armed for a call on any line, since CallDTimerTimer counts every Active line.
    ArmTimer(callDTimer_);
}

void CallControl::PhoneClearedCall(const QString& msg, int status, int lineId) {
    TLineInfo* line = LineRecord(lineId);
    if (!line)
        return;
    line->Connected = line->Active = line->Ringing = line->Recording = false;
    line->ConnectionId = 0;
    line->OnHold = false;
    line->PanelShown = false;
    line->ShownName.clear();
    line->ShownStatus.clear();
    // The old id is taken for callCleared, and the line's id becomes 0 so stale windows and
    // answers stop matching.
    const quint64 callId = std::exchange(callIds_[static_cast<size_t>(lineId - 1)], 0);
    // A waiting answer or rejection for this line is dropped with its call.
    if (pending_.lineId == lineId)
        pending_ = {};

    if (lineId == currentLine_) {
        ShowLineState(*line);
        w_.lblStatus->setText(QStringLiteral("Call has disconnected"));
        CentreCallLabel(w_.lblStatus);
        timerPnCalling_->stop();
        // Restarting the timer makes the panel flip only after a full interval.
        timerPnCalling_->start();
    } else {
        ShowLineBusy(*line);
    }
    if (hooks_.showStatus)
        hooks_.showStatus(msg);

    std::optional<QString> failure;
    if (hooks_.recordFinishedCall) {
        try {
            // The counters and PendingCall are reset only after this hook, so the record sees the
            // finished call's time and details.
            hooks_.recordFinishedCall(*line);
        } catch (const Failure& f) {
            failure = f.text();
        }
    }
    line->Minutes = line->Seconds = line->Hours = 0;
    line->PendingCall = PendingCall{};
    stopTalkTimeWhenNoCall();
    if (hooks_.armCreditRefresh)
        hooks_.armCreditRefresh();
    if (hooks_.callCleared)
        hooks_.callCleared(lineId, callId, status);
    // The failure is shown last, so the cleanup above always completes first.
    if (failure)
        ShowFailure(*failure);
}

void CallControl::stopTalkTimeWhenNoCall() {
    // The talk time of a call still running on another line keeps counting.
    for (const TLineInfo& line : lines_)
        if (line.Active || line.Connected)
            return;
    callDTimer_->stop();
}

void CallControl::PhoneLineSwiched(int lineId) {
    if (!LineTable::IsLine(lineId))
        return;
    // This is the engine's confirmation; engineLine_ changes only here.
    engineLine_ = lineId;
    w_.pnCalling->hide();
    w_.lblCName->clear();
    w_.lblStatus->clear();
    currentLine_ = lineId;
    // The panel was cleared first, and ShowLineState brings it back only for a line with a call.
    ShowLineState(CurrentLineRecord());
    if (pending_.lineId == lineId) {
        // Taken out before the replay, so actOnRingingCall may store a new action.
        const PendingAction action = std::exchange(pending_, {});
        actOnRingingCall(action.lineId, action.callId, action.kind);
    }
}

void CallControl::PhoneEstablishedConnection(const QString& addrFrom, const QString& addrTo,
                                             int connectionId, int lineId) {
    TLineInfo* line = LineRecord(lineId);
    if (!line)
        return;
    // The connection id is stored for every line, but only the current line adds a list entry: the
    // called address for a line marked Active, otherwise the caller's.
    line->ConnectionId = connectionId;
    if (lineId == currentLine_)
        AddConnection(connectionId, line->Active ? addrTo : addrFrom);
}

void CallControl::PhoneClearedConnection(int, int lineId) {
    // The connection list keeps its entry.
    if (TLineInfo* line = LineRecord(lineId))
        line->ConnectionId = 0;
}

// The connection id is not used; only the code and reason reach the status.
void CallControl::PhoneRemoteAlerting(int, int responseCode, const QString& reasonMsg) {
    if (hooks_.showStatus)
        hooks_.showStatus(QStringLiteral("Remote alerting: ") + QString::number(responseCode) +
                          u' ' + reasonMsg);
}

// Received tones are ignored.
void CallControl::PhoneToneReceived(const QString&, int, int) {}

} // namespace telvoro
