#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace telvoro {

// "Confirm Exit": continue in the background, close the program, or cancel.
class TmsgConfirmExit : public QDialog {
    Q_OBJECT
public:
    enum Choice { Cancel = 0, ContinueInBackground, CloseProgram };

    explicit TmsgConfirmExit(QWidget* parent = nullptr);

    Choice choice() const { return choice_; }
    // Puts the English texts in place, then translates them into `language`.
    void ApplyLanguage(const QString& language);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(Choice c);

    Choice choice_ = Cancel;
    QLabel* question_;
    QPushButton* btnCiB_;
    QPushButton* btnCP_;
    QPushButton* btnCancel_;
};

} // namespace telvoro
