#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QTimer;
class QWidget;

namespace telvoro {

class CallControl;
class GlassButton;
class SipPhone;

// Recording of the current line's call into a WAV file the user picks, from the record
// button. The button shows whether a recording runs: its hint, colour and pressed state.
class RecordControl : public QObject {
    Q_OBJECT
public:
    // Asks the user where to save; an empty text means the dialog was cancelled.
    using FileChooser = std::function<QString(QWidget* parent)>;

    RecordControl(SipPhone& phone, CallControl& calls, GlassButton* btnRec,
                  QObject* parent = nullptr);

    // The save dialog: WAV files only, asking before an existing file is replaced.
    static QString ChooseWavFile(QWidget* parent);
    // Tests answer the dialog themselves.
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    QTimer* timerExeDlg() const { return timerExeDlg_; }

    void btnRecClick();
    void timerExeDlgTimer();

private:
    void showRecording(const QString& path, int lineId);
    void showIdle();
    void callCleared(int lineId);

    SipPhone& phone_;
    CallControl& calls_;
    GlassButton* btnRec_;
    QTimer* timerExeDlg_;
    FileChooser chooseFile_ = ChooseWavFile;
    // The line whose running recording the button shows; 0 when it shows none.
    int shownLine_ = 0;
};

} // namespace telvoro
