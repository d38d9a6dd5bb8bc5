#include "telephony/RecordControl.h"

#include "shell/Dialogs.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/NamedTimer.h"
#include "telephony/CallControl.h"
#include "telephony/SipPhone.h"

#include <QTimer>

namespace telvoro {
namespace {

const QString RecordHint = QStringLiteral("Record");

} // namespace

RecordControl::RecordControl(SipPhone& phone, CallControl& calls, GlassButton* btnRec,
                             QObject* parent)
    : QObject(parent), phone_(phone), calls_(calls), btnRec_(btnRec),
      timerExeDlg_(NamedTimer(this, "timerExeDlg", 100)) {
    // Checkable so the pressed look stays; the click itself changes nothing until the
    // action has run.
    btnRec_->setCheckable(true);
    connect(btnRec_, &QAbstractButton::clicked, this, &RecordControl::btnRecClick);
    connect(timerExeDlg_, &QTimer::timeout, this, &RecordControl::timerExeDlgTimer);
    // Connected after the call control, so these see the line table already updated: the
    // button shows the current line's recording, whichever line that is.
    connect(&phone_, &SipPhone::OnClearedCall, this,
            [this](const QString&, int, int lineId) { callCleared(lineId); });
    connect(&phone_, &SipPhone::OnLineSwiched, this, &RecordControl::ShowCurrentLine);
    connect(&phone_, &SipPhone::OnIncomingCall, this, &RecordControl::ShowCurrentLine);
    showIdle();
}

QString RecordControl::ChooseWavFile(QWidget* parent) {
    // Replacing an existing file is confirmed.
    return ChooseSaveFile(parent, QString(), QString(), QStringLiteral("Sound Files (*.wav)"),
                          nullptr, QStringLiteral("wav"));
}

void RecordControl::btnRecClick() {
    btnRec_->setChecked(calls_.CurrentLineRecord().Recording);
    ArmTimer(timerExeDlg_);
}

void RecordControl::timerExeDlgTimer() {
    timerExeDlg_->stop();
    RunAction([this] {
        TLineInfo& shown = calls_.CurrentLineRecord();
        if (shown.Recording) {
            phone_.EndRecording();
            shown.Recording = false;
            recordingTo_.remove(shown.LineId);
            showIdle();
            return;
        }
        const QString path = chooseFile_(btnRec_->window());
        if (path.isEmpty())
            return;
        // The line as it is after the dialog: calls may have come and gone meanwhile.
        TLineInfo& line = calls_.CurrentLineRecord();
        phone_.BeginRecording(path);
        line.Recording = true;
        recordingTo_.insert(line.LineId, path);
        showRecording(path);
    });
}

void RecordControl::ShowCurrentLine() {
    const TLineInfo& line = calls_.CurrentLineRecord();
    const auto path = recordingTo_.constFind(line.LineId);
    if (line.Recording && path != recordingTo_.cend())
        showRecording(*path);
    else
        showIdle();
}

void RecordControl::showRecording(const QString& path) {
    btnRec_->setToolTip(QStringLiteral("Record Stop") + u'\n' +
                        QStringLiteral("Now recording to ") + path);
    btnRec_->setBackColor(ButtonColors::Busy);
    btnRec_->setChecked(true);
}

void RecordControl::showIdle() {
    btnRec_->setToolTip(RecordHint);
    btnRec_->setBackColor(ButtonColors::Idle);
    btnRec_->setChecked(false);
}

void RecordControl::callCleared(int lineId) {
    // The engine closes the file of a recording whose call ends; a button still saying
    // "recording" would be wrong.
    recordingTo_.remove(lineId);
    ShowCurrentLine();
}

} // namespace telvoro
