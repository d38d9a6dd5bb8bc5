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
    connect(&phone_, &SipPhone::OnClearedCall, this,
            [this](const QString&, int, int lineId) { callCleared(lineId); });
    showIdle();
}

QString RecordControl::ChooseWavFile(QWidget* parent) {
    // Replacing an existing file is confirmed.
    return ChooseSaveFile(parent, QString(), QString(), QStringLiteral("Sound Files (*.wav)"),
                          nullptr, QStringLiteral("wav"));
}

void RecordControl::btnRecClick() {
    btnRec_->setChecked(shownLine_ != 0);
    ArmTimer(timerExeDlg_);
}

void RecordControl::timerExeDlgTimer() {
    timerExeDlg_->stop();
    RunAction([this] {
        TLineInfo& line = calls_.CurrentLineRecord();
        if (line.Recording) {
            phone_.EndRecording();
            showIdle();
        } else {
            const QString path = chooseFile_(btnRec_->window());
            if (path.isEmpty())
                return;
            phone_.BeginRecording(path);
            showRecording(path, line.LineId);
        }
        line.Recording = !line.Recording;
    });
}

void RecordControl::showRecording(const QString& path, int lineId) {
    shownLine_ = lineId;
    btnRec_->setToolTip(QStringLiteral("Record Stop") + u'\n' +
                        QStringLiteral("Now recording to ") + path);
    btnRec_->setBackColor(ButtonColors::Busy);
    btnRec_->setChecked(true);
}

void RecordControl::showIdle() {
    shownLine_ = 0;
    btnRec_->setToolTip(RecordHint);
    btnRec_->setBackColor(ButtonColors::Idle);
    btnRec_->setChecked(false);
}

void RecordControl::callCleared(int lineId) {
    // The engine closes the file of a recording whose call ends; a button still saying
    // "recording" would be wrong.
    if (lineId == shownLine_)
        showIdle();
}

} // namespace telvoro
