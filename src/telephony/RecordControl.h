#pragma once

#include <QHash>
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
// button. The button shows whether the current line's call is being recorded, and where to:
// its hint, colour and pressed state follow the line the user is on.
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
    // Shows the current line's recording, or the idle button.
    void ShowCurrentLine();

private:
    void showRecording(const QString& path);
    void showIdle();
    void callCleared(int lineId);

    SipPhone& phone_;
    CallControl& calls_;
    GlassButton* btnRec_;
    QTimer* timerExeDlg_;
    FileChooser chooseFile_ = ChooseWavFile;
    // The file each line's running recording goes to, by line id.
    QHash<int, QString> recordingTo_;
};

} // namespace telvoro
